// tessaly-cli query: runs a statement, or a script of several, on a
// connection string, through the same connection, runner and query classes
// as the console, and writes the row set of the last statement that gave
// one; a single statement's csv, text, html, rtf or count is written while
// its rows are fetched (TResultStreamWriter). Ctrl+C (SIGINT) and SIGTERM cancel the
// statement through the engine and end with 130 or 143, leaving no output
// file behind.
#include "CliTransaction.h"
#include "Commands.h"

#include "console/StatementRunner.h"
#include "history/HistoryRecorder.h"

#include "export/ResultFormats.h"
#include "export/ResultOutput.h"
#include "export/ResultStreamWriter.h"
#include "platform/data/DBConnection.h"
#include "platform/data/DBQuery.h"
#include "platform/data/MemoryBudget.h"
#include "platform/gridexport/ExportStream.h"
#include "platform/vcl/Exception.h"

#include <QFile>
#include <QHash>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>

namespace tessaly::cli {

namespace {

// A result writer: walks the open query and writes it to the device.
using TFormatWriter = std::function<void(TDBQuery& query, QIODevice& out)>;

void WriteCount(TDBQuery& query, QIODevice& out) {
    TWriteStream stream(out);
    stream.Write(QByteArray::number(query.RecordCount()) + '\n');
    stream.Flush();
}

// The formats `--format` accepts, by name. A writer of a further format is
// one more entry here.
const std::map<QString, TFormatWriter>& FormatWriters() {
    static const std::map<QString, TFormatWriter> writers = [] {
        std::map<QString, TFormatWriter> w = {{QStringLiteral("count"), WriteCount}};
        for (const QString& name : ResultFormatNames())
            w[name] = [name](TDBQuery& query, QIODevice& out) {
                WriteResultFormat(name, query, out);
            };
        return w;
    }();
    return writers;
}

volatile std::sig_atomic_t gSignal = 0;
volatile std::sig_atomic_t gSignalCount = 0;

void OnSignal(int signal) {
    gSignal = signal;
    gSignalCount = gSignalCount + 1;
}

// The worker could not be brought back after a signal: nothing is left to
// do but end the process.
struct TGivenUp {};

// Catches SIGINT and SIGTERM, so that they cancel the run instead of
// killing the process halfway through. The handler stays in place after the
// run: the command returns straight to exit, and a signal landing in between
// must not kill a process whose output file has already replaced the old one
// (its status would then say "cancelled" about a finished file).
class TSignalGuard {
public:
    TSignalGuard() {
        gSignal = 0;
        gSignalCount = 0;
        struct sigaction action = {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
    }
    TSignalGuard(const TSignalGuard&) = delete;
    TSignalGuard& operator=(const TSignalGuard&) = delete;

    int Signal() const { return gSignal; }
    int Count() const { return gSignalCount; }
    // The exit status of a process ended by the signal, as shells report it.
    int ExitStatus() const { return 128 + gSignal; }
};

// Runs the script on the connection's worker and waits for it here, woken
// the moment it ends; a signal cancels it through the engine, as Cancel does
// in the console. A server that does not answer the cancel in time, or a
// second signal, breaks the link off, so that a signal always ends the run;
// `unanswered` then says so.
TScriptOutcome RunCancellable(TDBConnection& connection, const QString& sql,
                              const TParameters& params, const TSignalGuard& signalGuard,
                              TRowSink* sink, TStatementObserver* observer,
                              TScriptOptions scriptOptions, bool& unanswered) {
    struct TWait {
        std::mutex Lock;
        std::condition_variable Ended;
        bool Done = false;
        TScriptOutcome Outcome;
    };
    // Shared with the worker, which outlives this call when it is given up.
    auto wait = std::make_shared<TWait>();
    auto control = std::make_shared<TRunControl>();
    control->Observer = observer;
    // The connection string may hold a password; the history names the tool.
    control->Alias = QStringLiteral("tessaly-cli");
    connection.Post([&connection, wait, control, sql, params, sink, scriptOptions] {
        TScriptOutcome outcome = RunScript(connection, sql, params, *control,
                                           QStringLiteral("query"), sink, scriptOptions);
        std::lock_guard<std::mutex> lock(wait->Lock);
        wait->Outcome = std::move(outcome);
        wait->Done = true;
        wait->Ended.notify_all();
    });
    unanswered = false;
    int signalsSeen = 0;
    bool brokenOff = false;
    std::chrono::steady_clock::time_point brokenOffAt;
    std::unique_lock<std::mutex> lock(wait->Lock);
    for (;;) {
        // A signal handler cannot wake a condition variable: the signal flag
        // is looked at a few times a second, the end of the run at once.
        wait->Ended.wait_for(lock, std::chrono::milliseconds(50), [&] { return wait->Done; });
        if (wait->Done)
            return std::move(wait->Outcome);
        if (signalGuard.Signal() == 0)
            continue;
        lock.unlock();
        if (signalsSeen == 0)
            control->RequestCancel();
        signalsSeen = std::max(signalsSeen, 1);
        if (signalGuard.Count() > 1)
            signalsSeen = 2;
        // Repeated, so a cancel that comes before the engine started is not lost.
        connection.CancelRun(*control);
        if (!brokenOff && (signalsSeen > 1 || connection.CancelUnanswered(*control))) {
            unanswered = connection.CancelUnanswered(*control);
            connection.Abort();
            brokenOff = true;
            brokenOffAt = std::chrono::steady_clock::now();
        }
        // An engine that cannot be broken off (a driver without a socket of
        // ours) is left to the system: the process ends without it.
        if (brokenOff && std::chrono::steady_clock::now() - brokenOffAt > std::chrono::seconds(2))
            throw TGivenUp{};
        lock.lock();
    }
}

int Cancelled(const TSignalGuard& signalGuard) {
    PrintError(QStringLiteral("cancelled"));
    return signalGuard.ExitStatus();
}

struct TUsageError {
    QString Message;
};

struct TOptions {
    QString Connection;
    QString Sql;
    bool HaveSql = false;
    QString SqlFile;
    QList<QPair<QString, QVariant>> Params; // in the order given; null for --null
    QString Format = QStringLiteral("count");
    QString Output;
    bool History = false; // record the statements in the program's history
    bool SingleTransaction = false;
    // The most memory the rows of a result may take while held whole (the
    // formats that are not written while the rows arrive, and the row set of
    // a script of several statements).
    std::size_t MaxMemory = 0;
};

TOptions ParseOptions(const QStringList& args) {
    TOptions o;
    bool haveConnection = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        auto value = [&]() -> QString {
            if (i + 1 >= args.size())
                throw TUsageError{QStringLiteral("%1 needs a value").arg(a)};
            return args[++i];
        };
        if (a == QLatin1String("--connection")) {
            o.Connection = value();
            haveConnection = true;
        } else if (a == QLatin1String("--sql")) {
            o.Sql = value();
            o.HaveSql = true;
        } else if (a == QLatin1String("--sql-file")) {
            o.SqlFile = value();
        } else if (a == QLatin1String("--param")) {
            const QString p = value();
            const qsizetype eq = p.indexOf(u'=');
            if (eq <= 0)
                throw TUsageError{QStringLiteral("--param takes NAME=VALUE, not \"%1\"").arg(p)};
            o.Params.append({p.left(eq), QVariant(p.mid(eq + 1))});
        } else if (a == QLatin1String("--null")) {
            o.Params.append({value(), QVariant()});
        } else if (a == QLatin1String("--history")) {
            o.History = true;
        } else if (a == QLatin1String("--format")) {
            o.Format = value();
        } else if (a == QLatin1String("--output")) {
            o.Output = value();
        } else if (a == QLatin1String("--single-transaction")) {
            o.SingleTransaction = true;
        } else if (a == QLatin1String("--max-memory")) {
            const QString size = value();
            const std::optional<std::size_t> bytes = TMemoryBudget::ParseSize(size);
            if (!bytes)
                throw TUsageError{QStringLiteral("--max-memory takes a size such as 500M or 2G, "
                                                 "not \"%1\"")
                                      .arg(size)};
            o.MaxMemory = *bytes;
        } else {
            throw TUsageError{QStringLiteral("unknown option \"%1\"").arg(a)};
        }
    }
    if (!haveConnection)
        throw TUsageError{QStringLiteral("--connection is missing")};
    if (o.MaxMemory == 0)
        o.MaxMemory = TMemoryBudget::DefaultBytes();
    if (o.HaveSql == !o.SqlFile.isEmpty())
        throw TUsageError{QStringLiteral("give either --sql or --sql-file")};
    if (!FormatWriters().count(o.Format)) {
        QStringList known;
        for (const auto& entry : FormatWriters())
            known.append(entry.first);
        throw TUsageError{QStringLiteral("unknown format \"%1\"; known formats: %2")
                              .arg(o.Format, known.join(QStringLiteral(", ")))};
    }
    return o;
}

// The k-th value given for a name goes to the k-th marker of that name; a
// marker without a value of its own takes the last one given for its name.
void BindParameters(TParameters& params, const QList<QPair<QString, QVariant>>& given) {
    QHash<QString, QList<QVariant>> byName;
    for (const auto& [name, v] : given) {
        if (!params.FindParam(name))
            throw TUsageError{QStringLiteral("the statement has no parameter :%1").arg(name)};
        byName[name.toCaseFolded()].append(v);
    }
    QHash<QString, int> used;
    for (int i = 0; i < params.Count(); ++i) {
        TParameter& p = params[i];
        const QString key = p.Name().toCaseFolded();
        const QList<QVariant> values = byName.value(key);
        if (values.isEmpty())
            throw TUsageError{QStringLiteral("no value for parameter :%1 (use --param %1=VALUE "
                                             "or --null %1)")
                                  .arg(p.Name())};
        const int k = used[key]++;
        p.SetValue(values[qMin(k, int(values.size()) - 1)]);
    }
}

} // namespace

int RunQuery(const QStringList& args) {
    TOptions options;
    try {
        options = ParseOptions(args);
    } catch (const TUsageError& e) {
        PrintError(e.Message);
        return 2;
    }
    if (!options.HaveSql) {
        QFile f(options.SqlFile);
        if (!f.open(QIODevice::ReadOnly)) {
            PrintError(
                QStringLiteral("cannot read \"%1\": %2").arg(options.SqlFile, f.errorString()));
            return 1;
        }
        options.Sql = QString::fromUtf8(f.readAll());
    }
    try {
        // Held until the connection has closed: a signal after the output was
        // made final is too late to cancel anything and must not end the
        // process as if it had failed. Caught only once connected: until
        // then a signal ends the process at once.
        std::optional<TSignalGuard> signalGuard;
        TDBConnection connection;
        connection.SetConnectionString(options.Connection);
        // Open first: the markers are then read by the engine's own rules
        // (brackets, nested comments), as the console reads them.
        connection.Open();
        TDBQuery query;
        query.SetName(QStringLiteral("query"));
        query.SetConnection(&connection);
        query.SetSQL(options.Sql);
        try {
            BindParameters(query.Parameters(), options.Params);
        } catch (const TUsageError& e) {
            PrintError(e.Message);
            return 2;
        }
        TCliTransaction transaction(connection, options.SingleTransaction);
        transaction.Begin();
        signalGuard.emplace();
        // Formats written row by row go out while the rows are fetched; an
        // error midway leaves a file being replaced untouched, and on
        // standard output the rows written before it.
        std::unique_ptr<TResultStreamWriter> rowWriter;
        if (TResultStreamWriter::Streams(options.Format))
            rowWriter = std::make_unique<TResultStreamWriter>(
                options.Format, options.Output,
                [&signalGuard] { return signalGuard->Signal() != 0; });
        std::unique_ptr<THistoryRecorder> history;
        if (options.History)
            history = std::make_unique<THistoryRecorder>();
        bool unanswered = false;
        TScriptOutcome outcome;
        try {
            TScriptOptions scriptOptions;
            scriptOptions.MemoryLimit = options.MaxMemory;
            outcome = RunCancellable(connection, options.Sql, query.Parameters(), *signalGuard,
                                     rowWriter.get(), history.get(), scriptOptions, unanswered);
        } catch (const TGivenUp&) {
            PrintError(QStringLiteral("cancelled; the statement may still be running on the "
                                      "server"));
            std::fflush(nullptr);
            std::_Exit(signalGuard->ExitStatus());
        }
        if (signalGuard->Signal() != 0) {
            rowWriter.reset();
            PrintError(unanswered ? QStringLiteral("cancelled; the server did not answer the "
                                                   "cancel request; the statement may still be "
                                                   "running there")
                                  : QStringLiteral("cancelled"));
            transaction.FinishAborted();
            return signalGuard->ExitStatus();
        }
        if (outcome.Status != TScriptOutcome::TStatus::Done) {
            rowWriter.reset();
            PrintError(outcome.Message());
            transaction.FinishAborted();
            return 1;
        }
        if (!transaction.FinishDone()) {
            rowWriter.reset(); // what a rolled-back script read is not written
            return 1;
        }
        if (!outcome.HaveRows) {
            // Carried out, but nothing to write: say what it did, make no file.
            PrintError(outcome.Message());
            return 0;
        }
        if (outcome.RowsStreamed) {
            if (!rowWriter->Finish())
                return Cancelled(*signalGuard);
            return 0;
        }
        query.OpenFromRows(std::move(outcome.Rows));
        const TFormatWriter& writer = FormatWriters().at(options.Format);
        TResultOutput out(options.Output);
        try {
            writer(query, out.Device());
            // Interrupted while writing, or before the file replaced the old
            // one: a file being replaced is not made at all.
            if (!out.Finish([&signalGuard] { return signalGuard->Signal() != 0; }))
                return Cancelled(*signalGuard);
        } catch (const Exception& e) {
            if (signalGuard->Signal() != 0) {
                PrintError(QStringLiteral("cancelled"));
                return signalGuard->ExitStatus();
            }
            throw Exception(out.WriteFailure(e.Message()));
        }
    } catch (const Exception& e) {
        PrintError(e.Message());
        return 1;
    } catch (const std::bad_alloc&) {
        PrintError(QStringLiteral("out of memory"));
        return 1;
    }
    return 0;
}

} // namespace tessaly::cli
