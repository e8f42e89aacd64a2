#include "platform/editor/FindBar.h"

#include "platform/vcl/Exception.h"

#include <Qsci/qsciscintilla.h>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tessaly {

TFindBar::TFindBar(QsciScintilla* editor, QWidget* parent)
    : QWidget(parent), editor_(editor), search_(editor) {
    setObjectName(QStringLiteral("FindBar"));
    auto button = [this](const QString& text, const QString& name) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setAutoDefault(false);
        b->setFocusPolicy(Qt::TabFocus);
        return b;
    };
    EFind = new QLineEdit(this);
    EFind->setObjectName(QStringLiteral("EFind"));
    EFind->setPlaceholderText(QStringLiteral("Find"));
    EFind->setClearButtonEnabled(true);
    EReplace = new QLineEdit(this);
    EReplace->setObjectName(QStringLiteral("EReplace"));
    EReplace->setPlaceholderText(QStringLiteral("Replace with"));
    ChBMatchCase = new QCheckBox(QStringLiteral("Match case"), this);
    ChBMatchCase->setObjectName(QStringLiteral("ChBMatchCase"));
    ChBWholeWord = new QCheckBox(QStringLiteral("Whole word"), this);
    ChBWholeWord->setObjectName(QStringLiteral("ChBWholeWord"));
    ChBRegExp = new QCheckBox(QStringLiteral("Regular expression"), this);
    ChBRegExp->setObjectName(QStringLiteral("ChBRegExp"));
    BtnNext = button(QStringLiteral("Next"), QStringLiteral("BtnNext"));
    BtnPrevious = button(QStringLiteral("Previous"), QStringLiteral("BtnPrevious"));
    BtnReplace = button(QStringLiteral("Replace"), QStringLiteral("BtnReplace"));
    BtnReplaceAll = button(QStringLiteral("Replace All"), QStringLiteral("BtnReplaceAll"));
    LStatus = new QLabel(this);
    LStatus->setObjectName(QStringLiteral("LStatus"));

    auto* findRow = new QHBoxLayout;
    findRow->addWidget(EFind, 1);
    findRow->addWidget(BtnPrevious);
    findRow->addWidget(BtnNext);
    findRow->addWidget(ChBMatchCase);
    findRow->addWidget(ChBWholeWord);
    findRow->addWidget(ChBRegExp);
    findRow->addWidget(LStatus, 1);
    replaceRow_ = new QWidget(this);
    auto* replaceLayout = new QHBoxLayout(replaceRow_);
    replaceLayout->setContentsMargins(0, 0, 0, 0);
    replaceLayout->addWidget(EReplace, 1);
    replaceLayout->addWidget(BtnReplace);
    replaceLayout->addWidget(BtnReplaceAll);
    replaceLayout->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(2);
    layout->addLayout(findRow);
    layout->addWidget(replaceRow_);

    connect(BtnNext, &QPushButton::clicked, this, [this] { FindNext(); });
    connect(BtnPrevious, &QPushButton::clicked, this, [this] { FindPrevious(); });
    connect(BtnReplace, &QPushButton::clicked, this, [this] { Replace(); });
    connect(BtnReplaceAll, &QPushButton::clicked, this, [this] { ReplaceAll(); });
    connect(EFind, &QLineEdit::textChanged, this, [this] { Report({}, false); });
    EFind->installEventFilter(this);
    EReplace->installEventFilter(this);
    hide();
}

TSearchOptions TFindBar::Options() const {
    TSearchOptions options;
    options.Text = EFind->text();
    options.MatchCase = ChBMatchCase->isChecked();
    options.WholeWord = ChBWholeWord->isChecked();
    options.RegularExpression = ChBRegExp->isChecked();
    return options;
}

void TFindBar::ShowFind() {
    Open(false);
}

void TFindBar::ShowReplace() {
    Open(true);
}

void TFindBar::Open(bool replace) {
    const QString selected = editor_->selectedText();
    if (!selected.isEmpty() && !selected.contains(u'\n'))
        EFind->setText(selected);
    replaceRow_->setVisible(replace && !editor_->isReadOnly());
    show();
    EFind->setFocus();
    EFind->selectAll();
}

void TFindBar::Report(const QString& text, bool error) {
    QPalette palette = LStatus->palette();
    palette.setColor(QPalette::WindowText,
                     error ? QColor(Qt::red) : this->palette().color(QPalette::WindowText));
    LStatus->setPalette(palette);
    LStatus->setText(text);
}

template <class F> auto TFindBar::Step(F&& step) -> decltype(step()) {
    if (EFind->text().isEmpty()) {
        Open(replaceRow_->isVisible());
        return {};
    }
    try {
        return step();
    } catch (const EAbort&) {
        throw;
    } catch (const Exception& e) {
        Report(e.Message(), true);
        return {};
    }
}

bool TFindBar::FindNext() {
    return Step([this] {
        const bool found = search_.FindNext(Options());
        Report(found ? QString() : QStringLiteral("Not found"), false);
        return found;
    });
}

bool TFindBar::FindPrevious() {
    return Step([this] {
        const bool found = search_.FindPrevious(Options());
        Report(found ? QString() : QStringLiteral("Not found"), false);
        return found;
    });
}

bool TFindBar::Replace() {
    if (editor_->isReadOnly())
        return false;
    return Step([this] {
        const bool found = search_.ReplaceNext(Options(), EReplace->text());
        Report(found ? QString() : QStringLiteral("Not found"), false);
        return found;
    });
}

int TFindBar::ReplaceAll() {
    if (editor_->isReadOnly())
        return 0;
    return Step([this] {
        const int count = search_.ReplaceAll(Options(), EReplace->text());
        Report(count == 0 ? QStringLiteral("Not found") : QStringLiteral("%1 replaced").arg(count),
               false);
        return count;
    });
}

bool TFindBar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            hide();
            editor_->setFocus();
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (watched == EReplace)
                Replace();
            else if (key->modifiers() & Qt::ShiftModifier)
                FindPrevious();
            else
                FindNext();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tessaly
