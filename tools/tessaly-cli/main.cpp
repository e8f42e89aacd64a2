// tessaly-cli: what users script, without windows, on the program's own code.
#include "CliOutput.h"
#include "Commands.h"

#include <QCoreApplication>
#include <QTextStream>

#include <csignal>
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
    "                         [--format FORMAT] [--output FILE] [--history]\n"
    "                         [--single-transaction] [--max-memory SIZE]\n"
    "       tessaly-cli settings export FILE\n"
    "       tessaly-cli settings import FILE\n"
    "       tessaly-cli register-demo DBFILE [LOOKFILE]\n"
    "       tessaly-cli import --connection STRING --table T --file F [--create]\n"
    "                          [--delimiter C] [--encoding E] [--header|--no-header]\n"
    "       tessaly-cli schema --connection STRING [--schema S] [--table T]\n"
    "                          [--like PATTERN] [--system] [--format text|json]\n";

} // namespace

int main(int argc, char** argv) {
    // Past a file-size limit (ulimit -f) a write fails with "File too large"
    // instead of killing the process without a word and leaving its
    // temporary file behind.
    std::signal(SIGXFSZ, SIG_IGN);
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const QString command = args.takeFirst();
    int status = 2;
    bool known = true;
    try {
        if (command == QLatin1String("--version"))
            status = tessaly::cli::RunVersion(args);
        else if (command == QLatin1String("query"))
            status = tessaly::cli::RunQuery(args);
        else if (command == QLatin1String("settings"))
            status = tessaly::cli::RunSettings(args);
        else if (command == QLatin1String("register-demo"))
            status = tessaly::cli::RunRegisterDemo(args);
        else if (command == QLatin1String("import"))
            status = tessaly::cli::RunImport(args);
        else if (command == QLatin1String("schema"))
            status = tessaly::cli::RunSchema(args);
        else if (command == QLatin1String("help") || command == QLatin1String("--help")) {
            std::fputs(kUsage, stdout);
            status = 0;
        } else
            known = false;
    } catch (const std::exception& e) {
        tessaly::cli::PrintError(QString::fromUtf8(e.what()));
        status = 1;
    }
    if (!known) {
        tessaly::cli::PrintError(QStringLiteral("unknown command \"%1\"").arg(command));
        std::fputs(kUsage, stderr);
    }
    // Output that did not arrive is a failure, whatever the command thought.
    const QString lost = tessaly::cli::CloseStandardOutput();
    if (!lost.isEmpty()) {
        tessaly::cli::PrintError(lost);
        if (status == 0)
            status = 1;
    }
    return status;
}
