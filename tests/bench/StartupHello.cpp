// The floor for tessaly-cli's start-up: a QtCore program that does what
// `tessaly-cli --version` does around its own work (an application object,
// its arguments, one line on standard output) and nothing else.
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream(stdout) << "hello " << QCoreApplication::arguments().size() << Qt::endl;
    return 0;
}
