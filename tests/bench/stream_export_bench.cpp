// The console's export of every row of a statement, without its window:
// TStatementExport, as "Export all rows…" runs it. Prints the rows and bytes
// written, the time taken, and the process's resident memory while idle
// (connected, nothing running) and at its peak during the export, sampled
// every 10 ms. stream-export-bench.sh sets it beside tessaly-cli.
//
//   stream_export_bench CONNECTION SQL FORMAT FILE
#include "BenchSupport.h"

#include "export/StatementExport.h"
#include "platform/data/DBConnection.h"
#include "platform/vcl/Exception.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>

using namespace tessaly;

namespace {

// VmRSS of /proc/self/status, in KiB; -1 when it cannot be read.
long ResidentKiB() {
    const qint64 bytes = bench::ResidentBytes();
    return bytes > 0 ? static_cast<long>(bytes / 1024) : -1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: stream_export_bench CONNECTION SQL FORMAT FILE\n");
        return 2;
    }
    try {
        TDBConnection connection;
        connection.SetConnectionString(args[1]);
        connection.Open();
        const long idle = ResidentKiB();
        TStatementExportRequest request;
        request.Sql = args[2];
        request.Format = args[3];
        request.FileName = args[4];
        request.MemoryLimit = HeldRowsBudgetBytes();
        TStatementExport run(connection, request);
        QElapsedTimer clock;
        clock.start();
        run.Start();
        long peak = idle;
        while (run.Status() == TStatementExport::TStatus::Running) {
            QThread::msleep(10);
            peak = std::max(peak, ResidentKiB());
        }
        const double seconds = clock.elapsed() / 1000.0;
        if (run.Status() != TStatementExport::TStatus::Done || !run.Written()) {
            std::fprintf(stderr, "export failed: %s\n", qPrintable(run.Message()));
            return 1;
        }
        std::fprintf(stderr,
                     "rows %lld  bytes %lld  seconds %.2f  idle RSS %ld KiB  peak RSS %ld KiB  "
                     "above idle %ld KiB\n",
                     static_cast<long long>(run.Rows()), static_cast<long long>(run.Bytes()),
                     seconds, idle, peak, peak - idle);
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
