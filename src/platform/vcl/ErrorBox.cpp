#include "platform/vcl/ErrorBox.h"

#include "platform/vcl/QtFont.h"

#include <QMessageBox>
#include <QTimer>

#include <exception>

namespace tessaly {

namespace {

QString& StoredTitle() {
    static QString title;
    return title;
}

} // namespace

void SetApplicationTitle(const QString& title) {
    StoredTitle() = title;
}

QString ApplicationTitle() {
    // QApplication::applicationDisplayName is left alone on purpose: Qt would
    // append it to the caption of every top-level window.
    if (!StoredTitle().isEmpty())
        return StoredTitle();
    return QCoreApplication::applicationName();
}

QString ErrorBoxText(const QString& message) {
    if (message.isEmpty())
        return message;
    if (message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void ShowErrorBox(const QString& message) {
    QMessageBox box(QMessageBox::Critical, ApplicationTitle(), ErrorBoxText(message),
                    QMessageBox::Ok, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void ShowCurrentException() {
    try {
        throw;
    } catch (const EAbort&) {
        // the silent abort: the handler has ended, nobody is told
    } catch (const Exception& e) {
        ShowErrorBox(e.Message());
    } catch (const std::exception& e) {
        ShowErrorBox(QString::fromUtf8(e.what()));
    } catch (...) {
        ShowErrorBox(QStringLiteral("Unknown error"));
    }
}

bool RunGuarded(const std::function<void()>& f) {
    try {
        f();
        return true;
    } catch (...) {
        ShowCurrentException();
        return false;
    }
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    InstallScreenFontMetrics();
}

TApplication::~TApplication() = default;

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // Showing a modal box here would run a nested event loop inside the
        // frame that failed; wait until the loop is back in charge.
        std::exception_ptr failure = std::current_exception();
        QTimer::singleShot(0, this, [failure] {
            try {
                std::rethrow_exception(failure);
            } catch (...) {
                ShowCurrentException();
            }
        });
        return false;
    }
}

} // namespace tessaly
