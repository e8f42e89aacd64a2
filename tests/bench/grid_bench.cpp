// From the query's after-open to the grid painted, for large results, and
// the memory the grid takes beyond the result storage. The result storage is
// filled before the timing starts; the timed part is what a console does
// after the rows are fetched.

#include "console/ResultFR.h"
#include "platform/data/DataSet.h"
#include "platform/grid/DBGrid.h"
#include "platform/grid/GridModel.h"
#include "platform/grid/GridPrintPreview.h"
#include "platform/grid/GridPrinter.h"
#include "platform/grid/RowSorter.h"
#include "platform/vcl/QtFont.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <malloc.h>

using namespace tessaly;

namespace {

// A data set whose rows are made in memory ahead of the opening.
class TPreparedDataSet : public TDataSet {
public:
    void Prepare(qint64 rows) {
        prepared_.Reset({{QStringLiteral("id"), ftInteger},
                         {QStringLiteral("name"), ftWideString, 40},
                         {QStringLiteral("amount"), ftFloat},
                         {QStringLiteral("flag"), ftBoolean},
                         {QStringLiteral("note"), ftMemo}});
        for (qint64 r = 0; r < rows; ++r) {
            prepared_.AppendInt(0, r);
            const QByteArray name = "customer " + QByteArray::number(r);
            prepared_.AppendText(1, name.constData(), name.size());
            prepared_.AppendDouble(2, r * 0.25);
            prepared_.AppendBool(3, r % 3 == 0);
            prepared_.AppendText(4, "a note\r\nover two lines", 22);
            prepared_.FinishRow();
        }
    }

protected:
    void InternalOpen(TResultStorage& storage) override { storage = std::move(prepared_); }

private:
    TResultStorage prepared_;
};

std::size_t HeapInUse() {
    return mallinfo2().uordblks;
}

void BM_AfterOpenToPainted(benchmark::State& state) {
    TFRResult frame;
    frame.resize(1000, 700);
    frame.show();
    TPreparedDataSet data;
    frame.DBGResult->SetDataSet(&data);
    data.SetAfterOpen([&frame](TDataSet& ds) { frame.QueryAfterOpen(ds); });
    std::size_t extra = 0;
    for (auto _ : state) {
        state.PauseTiming();
        data.Close();
        data.Prepare(state.range(0));
        QApplication::processEvents();
        const std::size_t before = HeapInUse();
        state.ResumeTiming();
        data.Open();
        frame.grab(); // a full paint of the frame, exposed or not
        state.PauseTiming();
        extra = HeapInUse() - before;
        state.ResumeTiming();
    }
    state.counters["grid_heap_bytes"] = static_cast<double>(extra);
}
BENCHMARK(BM_AfterOpenToPainted)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_ScrollToEndAndResizeColumn(benchmark::State& state) {
    TFRResult frame;
    frame.resize(1000, 700);
    frame.show();
    TPreparedDataSet data;
    frame.DBGResult->SetDataSet(&data);
    data.SetAfterOpen([&frame](TDataSet& ds) { frame.QueryAfterOpen(ds); });
    data.Prepare(state.range(0));
    data.Open();
    frame.grab(); // a full paint of the frame, exposed or not
    int width = 80;
    for (auto _ : state) {
        frame.DBGResult->scrollToBottom();
        frame.DBGResult->horizontalHeader()->resizeSection(1, width);
        frame.grab(); // a full paint of the frame, exposed or not
        frame.DBGResult->scrollToTop();
        frame.grab(); // a full paint of the frame, exposed or not
        width = width == 80 ? 120 : 80;
    }
}
BENCHMARK(BM_ScrollToEndAndResizeColumn)->Arg(1000000)->Unit(benchmark::kMillisecond);

// A title click on a million rows in no particular order, to the rows shown
// in the new order: column 0 integers, 1 text of plain ASCII (the locale's
// collation), 2 floats, 3 exact decimals, 4 text with accented letters (the
// collator's own keys); the clicks alternate ascending and descending.
// "max_stall_ms" is the longest the window's event loop went without
// turning meanwhile (a 1 ms timer measures it): what the user feels.
class TShuffledDataSet : public TDataSet {
public:
    void Prepare(qint64 rows) {
        prepared_.Reset({{QStringLiteral("id"), ftInteger},
                         {QStringLiteral("name"), ftWideString, 40},
                         {QStringLiteral("amount"), ftFloat},
                         {QStringLiteral("price"), ftFMTBcd},
                         {QStringLiteral("city"), ftWideString, 40}});
        quint64 x = 88172645463325252ull;
        for (qint64 r = 0; r < rows; ++r) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            const qint64 v = static_cast<qint64>(x % 10000000);
            prepared_.AppendInt(0, v);
            const QByteArray name = (r % 2 ? "Customer " : "customer ") + QByteArray::number(v);
            prepared_.AppendText(1, name.constData(), name.size());
            prepared_.AppendDouble(2, v * 0.25);
            const QByteArray price = QByteArray::number(v / 100) + '.' +
                                     QByteArray::number(v % 100).rightJustified(2, '0');
            prepared_.AppendText(3, price.constData(), price.size());
            const QByteArray city = (r % 2 ? "Zürich " : "Évian ") + QByteArray::number(v);
            prepared_.AppendText(4, city.constData(), city.size());
            prepared_.FinishRow();
        }
    }

protected:
    void InternalOpen(TResultStorage& storage) override { storage = std::move(prepared_); }

private:
    TResultStorage prepared_;
};

void BM_TitleClickOrders(benchmark::State& state) {
    TFRResult frame;
    frame.resize(1000, 700);
    frame.show();
    TShuffledDataSet data;
    frame.DBGResult->SetDataSet(&data);
    data.SetAfterOpen([&frame](TDataSet& ds) { frame.QueryAfterOpen(ds); });
    data.Prepare(state.range(1));
    data.Open();
    frame.grab();
    const int column = static_cast<int>(state.range(0));
    double maxStallMs = 0;
    for (auto _ : state) {
        QElapsedTimer sinceTick;
        sinceTick.start();
        qint64 longest = 0;
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longest = qMax(longest, sinceTick.nsecsElapsed());
            sinceTick.restart();
        });
        QEventLoop loop;
        QObject::connect(frame.DBGResult, &TDBGrid::SortApplied, &loop, &QEventLoop::quit);
        tick.start();
        frame.DBGResult->TitleClick(column, Qt::NoModifier);
        if (frame.DBGResult->Sorting())
            loop.exec();
        frame.grab();
        longest = qMax(longest, sinceTick.nsecsElapsed());
        maxStallMs = qMax(maxStallMs, longest / 1e6);
    }
    state.counters["max_stall_ms"] = maxStallMs;
}
BENCHMARK(BM_TitleClickOrders)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {1000000}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The parts of an ordering on their own: copying the column out of the
// result (on the window's thread) and sorting the copy (on the worker).
void BM_OrderingParts(benchmark::State& state) {
    TShuffledDataSet data;
    data.Prepare(state.range(1));
    data.Open();
    const QList<TSortColumn> columns = {{static_cast<int>(state.range(0)) + 1, false}};
    double copyMs = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const TRowSortInput input(data.Storage(), columns, TNullOrder::Low);
        copyMs = clock.nsecsElapsed() / 1e6;
        benchmark::DoNotOptimize(input.Sort());
    }
    state.counters["copy_ms"] = copyMs;
}
BENCHMARK(BM_OrderingParts)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {1000000}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Two columns, as Ctrl-clicks order them: the text of plain ASCII, then
// the integers (few ties: the general comparison with the prefixes).
void BM_OrderingTwoColumns(benchmark::State& state) {
    TShuffledDataSet data;
    data.Prepare(state.range(0));
    data.Open();
    const QList<TSortColumn> columns = {{2, true}, {1, false}};
    for (auto _ : state) {
        const TRowSortInput input(data.Storage(), columns, TNullOrder::Low);
        benchmark::DoNotOptimize(input.Sort());
    }
}
BENCHMARK(BM_OrderingTwoColumns)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Opening the print preview, from nothing to the first page on screen. The
// preview draws the pages it shows; Qt's own preview dialog, for comparison,
// draws every page first.
void BM_PreviewOnDemand(benchmark::State& state) {
    TFRResult frame;
    frame.resize(1000, 700);
    TPreparedDataSet data;
    frame.DBGResult->SetDataSet(&data);
    data.SetAfterOpen([&frame](TDataSet& ds) { frame.QueryAfterOpen(ds); });
    data.Prepare(state.range(0));
    data.Open();
    TGridPrinter printer(frame.DBGResult);
    std::size_t extra = 0;
    for (auto _ : state) {
        const std::size_t before = HeapInUse();
        QPrinter target(QPrinter::HighResolution);
        printer.SetUpPrinter(target);
        TGridPrintPreview preview(&printer, &target);
        preview.resize(900, 700);
        preview.show();
        preview.grab();
        extra = HeapInUse() - before;
        state.counters["pages"] = preview.PageView()->PageCount();
    }
    state.counters["preview_heap_bytes"] = static_cast<double>(extra);
}
BENCHMARK(BM_PreviewOnDemand)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_PreviewAllPagesUpFront(benchmark::State& state) {
    TFRResult frame;
    frame.resize(1000, 700);
    TPreparedDataSet data;
    frame.DBGResult->SetDataSet(&data);
    data.SetAfterOpen([&frame](TDataSet& ds) { frame.QueryAfterOpen(ds); });
    data.Prepare(state.range(0));
    data.Open();
    TGridPrinter printer(frame.DBGResult);
    std::size_t extra = 0;
    for (auto _ : state) {
        const std::size_t before = HeapInUse();
        QPrinter target(QPrinter::HighResolution);
        printer.SetUpPrinter(target);
        QPrintPreviewDialog preview(&target);
        QObject::connect(&preview, &QPrintPreviewDialog::paintRequested,
                         [&printer](QPrinter* p) { printer.Print(*p); });
        preview.resize(900, 700);
        preview.show();
        preview.grab();
        extra = HeapInUse() - before;
    }
    state.counters["preview_heap_bytes"] = static_cast<double>(extra);
}
BENCHMARK(BM_PreviewAllPagesUpFront)
    ->Arg(1000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Incremental search: one key press, from the key event to the grid on the
// matching row. Typing a whole name ("customer 999999", which the last row
// holds) and a letter that no row has, which looks at every row.
void SendKey(QWidget* target, int key, const QString& text, Qt::KeyboardModifiers mods = {}) {
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(target, &release);
}

void BM_IncSearchTypeName(benchmark::State& state) {
    TFRResult frame;
    frame.resize(1000, 700);
    frame.show();
    TPreparedDataSet data;
    frame.DBGResult->SetDataSet(&data);
    data.SetAfterOpen([&frame](TDataSet& ds) { frame.QueryAfterOpen(ds); });
    data.Prepare(state.range(0));
    data.Open();
    TDBGrid* grid = frame.DBGResult;
    const QString name = QStringLiteral("customer %1").arg(state.range(0) - 1);
    for (auto _ : state) {
        state.PauseTiming();
        SendKey(grid, Qt::Key_Escape, {});
        grid->SetCurrentCell(0, 1);
        SendKey(grid, Qt::Key_F, {}, Qt::ControlModifier);
        state.ResumeTiming();
        for (const QChar c : name)
            SendKey(grid, c.unicode(), QString(c));
    }
    if (grid->currentIndex().row() != state.range(0) - 1)
        state.SkipWithError("the search did not reach the last row");
    state.counters["per_key"] = benchmark::Counter(static_cast<double>(name.size()),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}
BENCHMARK(BM_IncSearchTypeName)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_IncSearchMissKey(benchmark::State& state) {
    TFRResult frame;
    frame.resize(1000, 700);
    frame.show();
    TPreparedDataSet data;
    frame.DBGResult->SetDataSet(&data);
    data.SetAfterOpen([&frame](TDataSet& ds) { frame.QueryAfterOpen(ds); });
    data.Prepare(state.range(0));
    data.Open();
    TDBGrid* grid = frame.DBGResult;
    grid->SetCurrentCell(0, 1);
    SendKey(grid, Qt::Key_F, {}, Qt::ControlModifier);
    SendKey(grid, Qt::Key_C, QStringLiteral("c"));
    for (auto _ : state)
        SendKey(grid, Qt::Key_Z, QStringLiteral("z")); // no name has "cz": every row is read
}
BENCHMARK(BM_IncSearchMissKey)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The same miss the way the search used to look: every row's cell text made
// as a string and compared, for the before-and-after figure.
void BM_IncSearchMissKeyByCellText(benchmark::State& state) {
    TPreparedDataSet data;
    TGridModel model;
    model.SetDataSet(&data);
    data.Prepare(state.range(0));
    data.Open();
    const QString prefix = QStringLiteral("cz");
    for (auto _ : state) {
        qint64 found = -1;
        for (qint64 row = 0; row < model.rowCount() && found < 0; ++row)
            if (model.CellText(row, 1).startsWith(prefix, Qt::CaseInsensitive))
                found = row;
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_IncSearchMissKeyByCellText)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tessaly::InstallScreenFontMetrics();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
