#include "console/MemoViewFM.h"

#include "platform/vcl/Font.h"
#include "platform/vcl/QtFont.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QVBoxLayout>

#include <memory>

namespace tessaly {

TFMMemoView::TFMMemoView(QWidget* owner)
    : QDialog(owner, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("FMMemoView"));
    setWindowTitle(QStringLiteral("FMMemoView"));
    setFont(ToQFont(TFont()));
    REMemo = new QPlainTextEdit(this);
    REMemo->setObjectName(QStringLiteral("REMemo"));
    REMemo->setReadOnly(true);
    // Read-only, yet the keys still move through the text and select it.
    REMemo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    REMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    REMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    REMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    REMemo->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(REMemo);
    resize(443, 356);
}

void TFMMemoView::SetText(const QString& text) {
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(u'\r', u'\n');
    // A line break at the very end ends the last line; it starts no new one.
    if (lines.endsWith(u'\n'))
        lines.chop(1);
    REMemo->setPlainText(lines);
}

bool TFMMemoView::FormKeyDown(int key) {
    if (key != Qt::Key_Escape)
        return false;
    done(mrCancel);
    return true;
}

void TFMMemoView::reject() {
    done(mrCancel);
}

bool TFMMemoView::eventFilter(QObject* watched, QEvent* event) {
    // The window sees the keys before the text does.
    if (watched == REMemo && event->type() == QEvent::KeyPress &&
        FormKeyDown(static_cast<QKeyEvent*>(event)->key()))
        return true;
    return QDialog::eventFilter(watched, event);
}

void TFMMemoView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    REMemo->setFocus();
}

TModalResult ShowMemoView(const QString& caption, const QString& text) {
    auto view = std::make_unique<TFMMemoView>();
    view->setAttribute(Qt::WA_DeleteOnClose, false);
    view->setWindowTitle(caption);
    view->SetText(text);
    return view->exec();
}

} // namespace tessaly
