#include "platform/editor/CompletionProposal.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace tessaly {

namespace {

bool IsWordByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || c == '#' || c >= 0x80;
}

bool IsWordChar(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$') ||
           c == QLatin1Char('#');
}

// Where an item keeps the text that goes in for it.
constexpr int kInsertRole = Qt::UserRole;
// The most items the list shows at once.
constexpr qsizetype kMaxLines = 2000;

bool IsModifierKey(int key) {
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt ||
           key == Qt::Key_Meta || key == Qt::Key_AltGr || key == Qt::Key_CapsLock ||
           key == Qt::Key_unknown || key == 0;
}

} // namespace

TCompletionProposal::TCompletionProposal(QObject* parent)
    : QObject(parent), items_(new TNameList(this)),
      popup_(new QFrame(nullptr, Qt::ToolTip | Qt::FramelessWindowHint)),
      title_(new QLabel(popup_)), list_(new QListWidget(popup_)),
      shortCut_(QKeySequence(Qt::CTRL | Qt::Key_Space)), triggerChars_(QStringLiteral(".")),
      endOfTokenChars_(QStringLiteral("()[]. ")) {
    popup_->setObjectName(QStringLiteral("CompletionPopup"));
    popup_->setFrameStyle(QFrame::Box | QFrame::Plain);
    popup_->setLineWidth(1);
    popup_->setFocusPolicy(Qt::NoFocus);
    popup_->setAttribute(Qt::WA_ShowWithoutActivating);
    auto* layout = new QVBoxLayout(popup_);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    title_->setAutoFillBackground(true);
    title_->setContentsMargins(2, 1, 2, 1);
    title_->setFocusPolicy(Qt::NoFocus);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setFrameStyle(QFrame::NoFrame);
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(title_);
    layout->addWidget(list_);

    timer_.setSingleShot(true);
    // The delay is one the user waits for: no early firing.
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &TCompletionProposal::Execute);
    connect(items_, &TNameList::Changed, this, [this] {
        if (IsOpen())
            RefilterOrClose();
    });
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { TakeSelected(); });
}

TCompletionProposal::~TCompletionProposal() {
    SetEditor(nullptr);
    delete popup_;
}

void TCompletionProposal::SetEditor(QsciScintilla* editor) {
    if (editor_ == editor)
        return;
    Close();
    timer_.stop();
    if (editor_) {
        editor_->removeEventFilter(this);
        editor_->viewport()->removeEventFilter(this);
        disconnect(editor_, nullptr, this, nullptr);
    }
    editor_ = editor;
    if (editor_) {
        editor_->installEventFilter(this);
        editor_->viewport()->installEventFilter(this);
        connect(editor_, &QsciScintillaBase::SCN_CHARADDED, this, &TCompletionProposal::CharAdded);
    }
}

QString TCompletionProposal::Title() const {
    return title_->text();
}

void TCompletionProposal::SetTitle(const QString& title) {
    title_->setText(title);
}

void TCompletionProposal::SetLinesInWindow(int lines) {
    linesInWindow_ = std::max(1, lines);
}

void TCompletionProposal::SetWidth(int pixels) {
    width_ = std::max(1, pixels);
}

void TCompletionProposal::SetTitleFont(const QFont& font) {
    title_->setFont(font);
}

void TCompletionProposal::SetItemFont(const QFont& font) {
    list_->setFont(font);
}

void TCompletionProposal::SetColors(const QColor& titleBackground, const QColor& titleText,
                                    const QColor& background, const QColor& text,
                                    const QColor& selected, const QColor& selectedText) {
    QPalette titlePalette = title_->palette();
    titlePalette.setColor(QPalette::Window, titleBackground);
    titlePalette.setColor(QPalette::WindowText, titleText);
    title_->setPalette(titlePalette);
    // The pop-up never becomes the active window: every colour group alike.
    QPalette listPalette = list_->palette();
    listPalette.setColor(QPalette::Base, background);
    listPalette.setColor(QPalette::Text, text);
    listPalette.setColor(QPalette::Highlight, selected);
    listPalette.setColor(QPalette::HighlightedText, selectedText);
    list_->setPalette(listPalette);
}

bool TCompletionProposal::IsOpen() const {
    return popup_->isVisible();
}

QStringList TCompletionProposal::ShownItems() const {
    QStringList shown;
    for (int i = 0; i < list_->count(); ++i)
        shown.append(list_->item(i)->text());
    return shown;
}

QString TCompletionProposal::SelectedItem() const {
    const QListWidgetItem* item = list_->currentItem();
    return item ? item->text() : QString();
}

void TCompletionProposal::SetItems(QList<TCompletionItem> items) {
    offered_ = std::move(items);
}

void TCompletionProposal::ItemsReady() {
    if (!waiting_)
        return;
    waiting_ = false;
    if (!IsOpen() || !RefilterOrClose())
        return;
    UpdateSize();
    Place();
}

void TCompletionProposal::ItemsFailed(const QString& message) {
    if (!waiting_)
        return;
    waiting_ = false;
    note_ = message;
    if (IsOpen())
        ShowNote(note_);
}

void TCompletionProposal::ShowNote(const QString& note) {
    list_->clear();
    auto* line = new QListWidgetItem(note);
    line->setFlags(Qt::NoItemFlags);
    line->setToolTip(note);
    list_->addItem(line);
}

void TCompletionProposal::Execute() {
    timer_.stop();
    if (!editor_)
        return;
    wordStart_ = WordStart();
    offered_.reset();
    waiting_ = false;
    note_.clear();
    if (source_ && source_() == TItemAnswer::Later) {
        waiting_ = true;
    } else if (offered_ && offered_->isEmpty()) {
        Close(); // nothing fits here (inside a literal, a comment)
        return;
    }
    if (!RefilterOrClose())
        return;
    UpdateSize();
    Place();
    popup_->show();
    popup_->raise();
}

void TCompletionProposal::Close() {
    popup_->hide();
    waiting_ = false;
    note_.clear();
}

long TCompletionProposal::CaretPos() const {
    return editor_ ? editor_->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS) : 0;
}

long TCompletionProposal::WordStart() const {
    const long caret = CaretPos();
    const long line = editor_->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, caret);
    const long lineStart = editor_->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line);
    if (caret <= lineStart)
        return caret;
    const QByteArray text = editor_->bytes(static_cast<int>(lineStart), static_cast<int>(caret));
    long start = caret;
    while (start > lineStart &&
           IsWordByte(static_cast<unsigned char>(text.at(static_cast<int>(start - 1 - lineStart)))))
        --start;
    return start;
}

bool TCompletionProposal::RefilterOrClose() {
    if (Refilter())
        return true;
    Close();
    return false;
}

bool TCompletionProposal::Refilter() {
    if (!editor_)
        return false;
    const long caret = CaretPos();
    if (caret < wordStart_)
        return false;
    const QByteArray bytes = editor_->bytes(static_cast<int>(wordStart_), static_cast<int>(caret));
    const QString prefix =
        QString::fromUtf8(bytes.constData(), static_cast<qsizetype>(caret - wordStart_));
    if (waiting_ || !note_.isEmpty()) {
        ShowNote(waiting_ ? QStringLiteral("Reading ...") : note_);
        return true;
    }
    const QString previous = SelectedItem();
    list_->clear();
    // A catalog of many thousand tables would make every key rebuild a list
    // nobody scrolls through: the first lines, and how many more there are.
    qsizetype fitting = 0;
    auto add = [&](const QString& caption, const QString& insert) {
        if (!caption.startsWith(prefix, Qt::CaseInsensitive) || ++fitting > kMaxLines)
            return;
        auto* line = new QListWidgetItem(caption, list_);
        if (insert != caption)
            line->setData(kInsertRole, insert);
    };
    list_->setUpdatesEnabled(false);
    if (offered_) {
        for (const TCompletionItem& item : *offered_)
            add(item.Caption, item.Insert);
    } else {
        for (const QString& item : items_->Items())
            add(item, item);
    }
    if (fitting > kMaxLines) {
        auto* more = new QListWidgetItem(
            QStringLiteral("%1 more, type to narrow").arg(fitting - kMaxLines), list_);
        more->setFlags(Qt::NoItemFlags);
    }
    list_->setUpdatesEnabled(true);
    if (list_->count() == 0)
        return false;
    int row = 0;
    if (!previous.isEmpty()) {
        const auto found = list_->findItems(previous, Qt::MatchExactly);
        if (!found.isEmpty())
            row = list_->row(found.first());
    }
    list_->setCurrentRow(row);
    return true;
}

void TCompletionProposal::TakeSelected() {
    const QListWidgetItem* line = list_->currentItem();
    const bool offers = line && (line->flags() & Qt::ItemIsEnabled) && !waiting_ && note_.isEmpty();
    const QVariant insert = line ? line->data(kInsertRole) : QVariant();
    const QString item = !offers ? QString() : insert.isValid() ? insert.toString() : line->text();
    Close();
    if (!editor_ || item.isEmpty() || editor_->isReadOnly())
        return;
    const long caret = CaretPos();
    editor_->SendScintilla(QsciScintillaBase::SCI_SETSEL, wordStart_, caret);
    editor_->replaceSelectedText(item);
}

void TCompletionProposal::UpdateSize() {
    const int rowHeight =
        list_->count() > 0 ? list_->sizeHintForRow(0) : list_->fontMetrics().height() + 2;
    list_->setFixedHeight(rowHeight * linesInWindow_ + 2 * list_->frameWidth());
    popup_->setFixedWidth(width_);
    popup_->adjustSize();
}

void TCompletionProposal::Place() {
    const long line = editor_->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, wordStart_);
    const int x = static_cast<int>(
        editor_->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, wordStart_));
    const int y = static_cast<int>(
        editor_->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, wordStart_));
    const int height =
        static_cast<int>(editor_->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, line));
    QPoint at = editor_->viewport()->mapToGlobal(QPoint(x, y + height));
    if (const QScreen* screen = editor_->screen()) {
        const QRect area = screen->availableGeometry();
        if (at.y() + popup_->height() > area.bottom())
            at.setY(at.y() - height - popup_->height());
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - width_)));
        at.setY(std::max(at.y(), area.top()));
    }
    popup_->move(at);
}

void TCompletionProposal::CharAdded(int ch) {
    if (!editor_ || editor_->isReadOnly() || ch <= 0 || ch > 0xFFFF)
        return;
    if (triggerChars_.contains(QChar(ch)))
        timer_.start();
}

void TCompletionProposal::ForwardKey(QKeyEvent* event) {
    forwarding_ = true;
    QCoreApplication::sendEvent(editor_, event);
    forwarding_ = false;
}

bool TCompletionProposal::HandleKey(QKeyEvent* event) {
    if (IsModifierKey(event->key()))
        return false;
    // Any key but the trigger itself (typed again below) stops the timer.
    timer_.stop();
    if (!shortCut_.isEmpty() && QKeySequence(event->keyCombination()) == shortCut_) {
        Execute();
        return true;
    }
    if (!IsOpen())
        return false;

    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (mods == Qt::NoModifier) {
        const int row = list_->currentRow();
        const int page = std::max(1, linesInWindow_ - 1);
        switch (event->key()) {
        case Qt::Key_Up:
            list_->setCurrentRow(std::max(0, row - 1));
            return true;
        case Qt::Key_Down:
            list_->setCurrentRow(std::min(list_->count() - 1, row + 1));
            return true;
        case Qt::Key_PageUp:
            list_->setCurrentRow(std::max(0, row - page));
            return true;
        case Qt::Key_PageDown:
            list_->setCurrentRow(std::min(list_->count() - 1, row + page));
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Tab:
            if (waiting_ || !note_.isEmpty()) {
                Close(); // nothing to take: the key is the editor's
                return false;
            }
            TakeSelected();
            return true;
        case Qt::Key_Escape:
            Close();
            return true;
        case Qt::Key_Backspace:
            ForwardKey(event);
            RefilterOrClose();
            return true;
        default:
            break;
        }
        const QString text = event->text();
        if (text.size() == 1) {
            const QChar ch = text.at(0);
            if (endOfTokenChars_.contains(ch)) {
                // Take the item, then let the editor type the character.
                TakeSelected();
                return false;
            }
            if (IsWordChar(ch)) {
                ForwardKey(event);
                RefilterOrClose();
                return true;
            }
        }
    }
    Close();
    return false;
}

bool TCompletionProposal::eventFilter(QObject* watched, QEvent* event) {
    if (!editor_)
        return false;
    if (watched == editor_) {
        switch (event->type()) {
        case QEvent::ShortcutOverride: {
            auto* ke = static_cast<QKeyEvent*>(event);
            const bool ours = QKeySequence(ke->keyCombination()) == shortCut_ ||
                              (IsOpen() && ke->key() == Qt::Key_Escape);
            if (ours) {
                ke->accept();
                return true;
            }
            break;
        }
        case QEvent::KeyPress:
            if (!forwarding_)
                return HandleKey(static_cast<QKeyEvent*>(event));
            break;
        case QEvent::FocusOut:
        case QEvent::Hide:
            timer_.stop();
            Close();
            break;
        case QEvent::Resize:
        case QEvent::Move:
            // A pane shown beside the editor (by a shortcut, which the
            // editor never sees as a key) moves the text under the list.
            if (IsOpen())
                Place();
            break;
        default:
            break;
        }
    } else if (watched == editor_->viewport()) {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::Wheel) {
            timer_.stop();
            Close();
        }
    }
    return false;
}

} // namespace tessaly
