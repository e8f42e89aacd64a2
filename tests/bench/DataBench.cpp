// In-process benchmarks of the data-access layer: filling and reading the
// result storage, and gathering the names a console needs on a database with
// 2,000 tables of 20 columns.
#include "platform/data/DBConnection.h"
#include "platform/data/DBQuery.h"
#include "platform/data/ResultStorage.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace tessaly;

namespace {

QList<TColumnInfo> BenchColumns() {
    return {{QStringLiteral("id"), ftInteger},       {QStringLiteral("name"), ftString, 20},
            {QStringLiteral("price"), ftFloat},      {QStringLiteral("amount"), ftBCD, 2},
            {QStringLiteral("created"), ftDateTime}, {QStringLiteral("flag"), ftBoolean},
            {QStringLiteral("note"), ftMemo}};
}

void Fill(TResultStorage& s, qint64 rows) {
    s.Reset(BenchColumns());
    const QByteArray note(100, 'n');
    char name[32];
    for (qint64 r = 0; r < rows; ++r) {
        s.AppendInt(0, r);
        const int n = std::snprintf(name, sizeof name, "name_%lld", static_cast<long long>(r));
        s.AppendText(1, name, static_cast<std::size_t>(n));
        s.AppendDouble(2, r * 0.5);
        s.AppendText(3, "1234.56", 7);
        s.AppendDateTime(4, r * 1000000);
        if (r % 10 == 0)
            s.AppendNull(5);
        else
            s.AppendBool(5, r % 2);
        s.AppendText(6, note.constData(), 100);
        s.FinishRow();
    }
}

void BM_StorageFill(benchmark::State& state) {
    for (auto _ : state) {
        TResultStorage s;
        Fill(s, state.range(0));
        benchmark::DoNotOptimize(s.RowCount());
        state.counters["bytes_per_row"] =
            static_cast<double>(s.MemoryUsed()) / static_cast<double>(state.range(0));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StorageFill)->Arg(1000000)->Unit(benchmark::kMillisecond);

// What the grid model does for the visible cells, here for every cell.
void BM_StorageReadAllCellsAsText(benchmark::State& state) {
    TResultStorage s;
    Fill(s, state.range(0));
    for (auto _ : state) {
        qsizetype total = 0;
        for (qint64 r = 0; r < s.RowCount(); ++r)
            for (int c = 0; c < s.ColumnCount(); ++c)
                total += s.Text(r, c).size();
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * 7);
}
BENCHMARK(BM_StorageReadAllCellsAsText)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_StorageReadTypedCells(benchmark::State& state) {
    TResultStorage s;
    Fill(s, state.range(0));
    for (auto _ : state) {
        double total = 0;
        for (qint64 r = 0; r < s.RowCount(); ++r) {
            total += static_cast<double>(s.Int(r, 0)) + s.Float(r, 2);
            total += s.IsNull(r, 5) ? 0 : s.Bool(r, 5);
            total += static_cast<double>(s.Bytes(r, 6).size());
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StorageReadTypedCells)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The console's start: table names, then the union of all column names.
void BM_ConsoleNamesSqlite2000Tables(benchmark::State& state) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("names.db"));
    TDBConnection c;
    c.SetConnectionString(QStringLiteral("Provider=SQLite;Data Source=%1;Create=true").arg(file));
    {
        TDBQuery q;
        q.SetConnection(&c);
        QString ddl = QStringLiteral("begin;");
        for (int t = 0; t < 2000; ++t) {
            QStringList cols;
            for (int k = 0; k < 20; ++k)
                cols.append(QStringLiteral("c%1_%2 int").arg(k).arg(t % 50));
            ddl += QStringLiteral("create table t%1(%2);").arg(t).arg(cols.join(u','));
        }
        ddl += QStringLiteral("commit;");
        q.SetSQL(ddl);
        q.ExecSQL();
    }
    for (auto _ : state) {
        c.Close();
        c.Open();
        const QStringList tables = c.GetTableNames();
        const QStringList fields = c.GetAllFieldNames();
        benchmark::DoNotOptimize(tables.size() + fields.size());
        state.counters["tables"] = static_cast<double>(tables.size());
        state.counters["names"] = static_cast<double>(fields.size());
    }
}
BENCHMARK(BM_ConsoleNamesSqlite2000Tables)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same on PostgreSQL (TESSALY_TEST_PG_*), in a database of its own.
void BM_ConsoleNamesPostgres2000Tables(benchmark::State& state) {
    const QString host = qEnvironmentVariable("TESSALY_TEST_PG_HOST");
    if (host.isEmpty()) {
        state.SkipWithError("TESSALY_TEST_PG_* is not set");
        return;
    }
    const QString base = QStringLiteral("Provider=PostgreSQL;Host=%1;Port=%2;User ID=%3")
                             .arg(host, qEnvironmentVariable("TESSALY_TEST_PG_PORT"),
                                  qEnvironmentVariable("TESSALY_TEST_PG_USER"));
    TDBConnection admin;
    admin.SetConnectionString(
        base +
        QStringLiteral(";Database=%1").arg(qEnvironmentVariable("TESSALY_TEST_PG_DATABASE")));
    auto run = [](TDBConnection& c, const QString& sql) {
        TDBQuery q;
        q.SetConnection(&c);
        q.SetSQL(sql);
        q.ExecSQL();
    };
    run(admin, QStringLiteral("drop database if exists tessaly_bench_names"));
    run(admin, QStringLiteral("create database tessaly_bench_names"));
    TDBConnection c;
    c.SetConnectionString(base + QStringLiteral(";Database=tessaly_bench_names"));
    run(c, QStringLiteral("do $$ begin for t in 0..1999 loop execute format("
                          "'create table t%s(%s)', t, (select string_agg(format('c%s_%s int', k, "
                          "t % 50), ',') from generate_series(0, 19) k)); end loop; end $$"));
    for (auto _ : state) {
        c.Close();
        c.Open();
        const QStringList tables = c.GetTableNames();
        const QStringList fields = c.GetAllFieldNames();
        benchmark::DoNotOptimize(tables.size() + fields.size());
        state.counters["tables"] = static_cast<double>(tables.size());
        state.counters["names"] = static_cast<double>(fields.size());
    }
    c.Close();
    run(admin, QStringLiteral("drop database tessaly_bench_names"));
}
BENCHMARK(BM_ConsoleNamesPostgres2000Tables)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
