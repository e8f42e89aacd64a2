// tessaly-cli import: a CSV file into a table, all or nothing, with the same
// detection and rules as the Import dialog. Ctrl+C (SIGINT) and SIGTERM stop
// the import and roll it back.
#include "Commands.h"

#include "import/CsvDetect.h"
#include "import/CsvReader.h"
#include "import/ImportError.h"
#include "import/Importer.h"
#include "import/TextDecoder.h"
#include "platform/data/DBConnection.h"
#include "platform/vcl/Exception.h"

#include <QFile>
#include <QTextStream>

#include <atomic>
#include <csignal>

namespace tessaly::cli {

namespace {

struct TUsage {
    QString Message;
};

struct TImportCliOptions {
    QString Connection;
    QString Table;
    QString File;
    bool Create = false;
    QString Delimiter;
    QString Encoding;
    int Header = -1; // -1: detect
};

// The importer a signal stops; a lock-free atomic store is safe in a handler.
std::atomic<TImporter*> gRunning{nullptr};

void OnStopSignal(int) {
    if (TImporter* importer = gRunning.load())
        importer->Stop();
}

class TStopSignals {
public:
    explicit TStopSignals(TImporter& importer) {
        gRunning.store(&importer);
        struct sigaction action = {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &oldInt_);
        sigaction(SIGTERM, &action, &oldTerm_);
    }
    ~TStopSignals() {
        sigaction(SIGINT, &oldInt_, nullptr);
        sigaction(SIGTERM, &oldTerm_, nullptr);
        gRunning.store(nullptr);
    }
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;

private:
    struct sigaction oldInt_ = {};
    struct sigaction oldTerm_ = {};
};

char DelimiterFrom(const QString& text) {
    const QString t = text.toLower();
    if (t == QLatin1String("tab") || t == QLatin1String("\\t") || t == QLatin1String("\t"))
        return '\t';
    if (t == QLatin1String("comma"))
        return ',';
    if (t == QLatin1String("semicolon"))
        return ';';
    if (t == QLatin1String("pipe"))
        return '|';
    if (t.size() == 1 && t[0].unicode() < 0x80 && t[0] != u'"' && t[0] != u'\r' && t[0] != u'\n')
        return static_cast<char>(t[0].unicode());
    throw TUsage{QStringLiteral("--delimiter takes one character or tab, comma, semicolon, "
                                "pipe, not \"%1\"")
                     .arg(text)};
}

TImportCliOptions ParseImportOptions(const QStringList& args) {
    TImportCliOptions o;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        auto value = [&]() -> QString {
            if (i + 1 >= args.size())
                throw TUsage{QStringLiteral("%1 needs a value").arg(a)};
            return args[++i];
        };
        if (a == QLatin1String("--connection"))
            o.Connection = value();
        else if (a == QLatin1String("--table"))
            o.Table = value();
        else if (a == QLatin1String("--file"))
            o.File = value();
        else if (a == QLatin1String("--create"))
            o.Create = true;
        else if (a == QLatin1String("--delimiter"))
            o.Delimiter = value();
        else if (a == QLatin1String("--encoding"))
            o.Encoding = value();
        else if (a == QLatin1String("--header"))
            o.Header = 1;
        else if (a == QLatin1String("--no-header"))
            o.Header = 0;
        else
            throw TUsage{QStringLiteral("unknown option \"%1\"").arg(a)};
    }
    if (o.Connection.isEmpty())
        throw TUsage{QStringLiteral("--connection is missing")};
    if (o.Table.isEmpty())
        throw TUsage{QStringLiteral("--table is missing")};
    if (o.File.isEmpty())
        throw TUsage{QStringLiteral("--file is missing")};
    if (!o.Delimiter.isEmpty())
        DelimiterFrom(o.Delimiter);
    if (!o.Encoding.isEmpty() && !TTextDecoder::IsKnown(o.Encoding.toLatin1()))
        throw TUsage{QStringLiteral("the encoding \"%1\" is not known").arg(o.Encoding)};
    return o;
}

} // namespace

int RunImport(const QStringList& args) {
    TImportCliOptions o;
    try {
        o = ParseImportOptions(args);
    } catch (const TUsage& e) {
        PrintError(e.Message);
        return 2;
    }
    try {
        QFile file(o.File);
        if (!file.open(QIODevice::ReadOnly))
            throw Exception(
                QStringLiteral("cannot read \"%1\": %2").arg(o.File, file.errorString()));
        TImportOptions options;
        options.FilePath = o.File;
        options.Table = o.Table;
        options.Create = o.Create;
        // What is given is taken; the rest is detected, the layout with the
        // encoding given.
        options.Format = TCsvDetect::Detect(file);
        if (!o.Encoding.isEmpty() && o.Encoding.toLatin1() != options.Format.Encoding) {
            options.Format.Encoding = o.Encoding.toLatin1();
            file.seek(0);
            bool whole = false;
            const QByteArray text =
                TCsvReader::Sample(file, options.Format.Encoding, TCsvDetect::kSampleBytes, &whole);
            TCsvDetect::DetectLayout(text, whole, options.Format);
        }
        if (!o.Delimiter.isEmpty())
            options.Format.Delimiter = DelimiterFrom(o.Delimiter);
        if (o.Header >= 0)
            options.Format.Header = o.Header == 1;
        file.close();

        TDBConnection connection;
        connection.SetConnectionString(o.Connection);
        connection.Open();
        TDBConnection::TUse use(connection);
        TImporter importer(*connection.Provider(), options);
        qint64 rows = 0;
        {
            TStopSignals stopSignals(importer);
            importer.Scan();
            rows = importer.Load();
        }
        QTextStream(stdout) << QStringLiteral("%1 rows imported into %2").arg(rows).arg(o.Table)
                            << Qt::endl;
        return 0;
    } catch (const EImportCancelled& e) {
        PrintError(e.Message());
        return 1;
    } catch (const Exception& e) {
        PrintError(e.Message());
        return 1;
    }
}

} // namespace tessaly::cli
