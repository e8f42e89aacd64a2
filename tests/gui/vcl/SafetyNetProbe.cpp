// A program whose event handlers throw without a guard: the application
// object must catch what escapes, show it in the default error box, and keep
// running. Prints each box it sees, then "alive".
#include "platform/vcl/ErrorBox.h"

#include <QMessageBox>
#include <QTest>
#include <QTextStream>
#include <QTimer>

namespace {

class Thrower : public QObject {
public:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User)
            throw tessaly::Exception(QStringLiteral("Escaped handler"));
        if (e->type() == QEvent::Type(QEvent::User + 1))
            throw 7;
        if (e->type() == QEvent::Type(QEvent::User + 2))
            throw tessaly::EAbort();
        return QObject::event(e);
    }
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    tessaly::TApplication app(argc, argv);
    // There is no main window here; closing the last box must not end the run.
    app.setQuitOnLastWindowClosed(false);
    tessaly::SetApplicationTitle(QStringLiteral("Probe title"));
    QTextStream out(stdout);
    int seen = 0;

    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible())
            return;
        out << "box: " << box->windowTitle() << " | " << box->text() << Qt::endl;
        ++seen;
        QTest::keyClick(box, Qt::Key_Escape);
    });
    poll.start(20);

    Thrower thrower;
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::Type(QEvent::User + 2)));
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::Type(QEvent::User + 1)));
    QTimer::singleShot(1500, [&] {
        out << "alive" << Qt::endl;
        app.exit(seen == 2 ? 0 : 1);
    });
    QTimer::singleShot(30000, [&] { app.exit(3); });
    return app.exec();
}
