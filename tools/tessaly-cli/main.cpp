// tessaly-cli: what users script, without windows, on the program's own code.
#include "Commands.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <exception>

namespace tessaly::cli {

void PrintError(const QString& message) {
    QTextStream(stderr) << "tessaly-cli: " << message << Qt::endl;
}

} // namespace tessaly::cli

namespace {

const char* const kUsage =
    "usage: tessaly-cli --version\n"
    "       tessaly-cli query --connection STRING (--sql TEXT | --sql-file FILE)\n"
    "                         [--param NAME=VALUE]... [--null NAME]...\n"
    "                         [--format FORMAT] [--output FILE]\n"
    "       tessaly-cli settings export FILE\n"
    "       tessaly-cli settings import FILE\n"
    "       tessaly-cli register-demo DBFILE [LOOKFILE]\n";

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const QString command = args.takeFirst();
    try {
        if (command == QLatin1String("--version"))
            return tessaly::cli::RunVersion(args);
        if (command == QLatin1String("query"))
            return tessaly::cli::RunQuery(args);
        if (command == QLatin1String("settings"))
            return tessaly::cli::RunSettings(args);
        if (command == QLatin1String("register-demo"))
            return tessaly::cli::RunRegisterDemo(args);
        if (command == QLatin1String("help") || command == QLatin1String("--help")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    } catch (const std::exception& e) {
        tessaly::cli::PrintError(QString::fromUtf8(e.what()));
        return 1;
    }
    tessaly::cli::PrintError(QStringLiteral("unknown command \"%1\"").arg(command));
    std::fputs(kUsage, stderr);
    return 2;
}
