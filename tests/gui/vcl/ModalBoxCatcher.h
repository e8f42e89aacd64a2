#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>

namespace tessaly::test {

// What a message box looked like when it came up.
struct SeenBox {
    QString Caption;
    QString Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QStringList Buttons;
    QString DefaultButton;
};

// Watches for modal message boxes while it lives. Each box that comes up is
// recorded and then answered by `answer` (given the box; it presses a button
// or sends a key). Without an answer the box is closed with Esc.
class ModalBoxCatcher {
public:
    explicit ModalBoxCatcher(std::function<void(QMessageBox*)> answer = {});
    ~ModalBoxCatcher();
    ModalBoxCatcher(const ModalBoxCatcher&) = delete;
    ModalBoxCatcher& operator=(const ModalBoxCatcher&) = delete;

    const QList<SeenBox>& Seen() const { return seen_; }

private:
    void Poll();

    std::function<void(QMessageBox*)> answer_;
    QList<SeenBox> seen_;
    class QTimer* timer_;
};

} // namespace tessaly::test
