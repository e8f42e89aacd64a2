// From the query's after-open to the grid painted, for large results, and
// the memory the grid takes beyond the result storage. The result storage is
// filled before the timing starts; the timed part is what a console does
// after the rows are fetched.

#include "console/ResultFR.h"
#include "platform/data/DataSet.h"
#include "platform/grid/DBGrid.h"
#include "platform/vcl/QtFont.h"

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>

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
