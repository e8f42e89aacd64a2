// What keeping the history costs: recording one statement (before and after
// it runs, its secrets masked) in a store that already holds 100,000 entries,
// and a search over those entries for each key of a word typed into the
// History window. On a real file in a temporary folder, as the program uses it.
#include "history/HistoryRecorder.h"
#include "history/HistoryStore.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace tessaly;

namespace {

constexpr int kEntries = 100000;

// A store of kEntries varied statements, made once per process.
QString FilledStore() {
    static QTemporaryDir dir;
    static QString path;
    if (path.isEmpty()) {
        path = dir.filePath(QStringLiteral("history.sqlite"));
        THistoryStore store(path, kEntries);
        const char* const tables[] = {"orders", "customers", "invoices", "stock", "payments"};
        const char* const columns[] = {"total", "name", "created", "amount", "vip", "region"};
        for (int i = 0; i < kEntries; ++i) {
            const QString sql =
                QStringLiteral("select %1, %2 from %3 where id = %4 and %5 > :v%6")
                    .arg(QLatin1String(columns[i % 6]), QLatin1String(columns[(i / 6) % 6]),
                         QLatin1String(tables[i % 5]))
                    .arg(i)
                    .arg(QLatin1String(columns[(i / 36) % 6]))
                    .arg(i % 97);
            const qint64 id = store.Begin(QStringLiteral("Alias%1").arg(i % 7), sql);
            store.Finish(id, THistoryOutcome::Done, i % 50, i % 1000, {});
        }
    }
    return path;
}

void BM_RecordStatement(benchmark::State& state) {
    THistoryRecorder recorder(FilledStore(), kEntries);
    const QString sql = QStringLiteral(
        "alter role app password 'not-this-one'; select * from orders where id = :id");
    TStatementEnd end;
    end.Rows = 12;
    for (auto _ : state) {
        const qint64 token = recorder.StatementStarting(QStringLiteral("Sales"), sql, {});
        recorder.StatementEnded(token, end);
        benchmark::DoNotOptimize(token);
    }
    state.counters["entries"] = static_cast<double>(recorder.Store()->Count());
}
BENCHMARK(BM_RecordStatement)->Unit(benchmark::kMicrosecond);

// One search per iteration, each for the next prefix of the words as they
// are typed ("c", "cu", ... "customers region"), so the time per iteration
// is the time per key.
void BM_SearchPerKey(benchmark::State& state) {
    THistoryStore store(FilledStore(), kEntries);
    const QString typed = QStringLiteral("customers region");
    THistoryFilter filter;
    qsizetype n = 0;
    qint64 found = 0;
    for (auto _ : state) {
        n = n % typed.size() + 1;
        filter.Search = typed.left(n);
        found += store.Find(filter).size();
    }
    benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_SearchPerKey)->Unit(benchmark::kMillisecond);

// What the window shows with no search: the newest thousand of them all.
void BM_NewestWithoutSearch(benchmark::State& state) {
    THistoryStore store(FilledStore(), kEntries);
    for (auto _ : state)
        benchmark::DoNotOptimize(store.Find({}).size());
}
BENCHMARK(BM_NewestWithoutSearch)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
