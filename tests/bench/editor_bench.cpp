// What one key press costs the mark of the statement under the caret in a
// 10,000-line script: the locator alone (a character typed in the middle, a
// quote that opens a literal reaching to the end), and the editor's whole
// update (text, locator, lines, caret, the bar) after a real key event.

#include "console/StatementMark.h"
#include "platform/data/StatementLocator.h"
#include "platform/editor/TextEditor.h"

#include <QApplication>
#include <QKeyEvent>

#include <benchmark/benchmark.h>

using namespace tessaly;

namespace {

// Statements of three to five lines, with strings, comments and a
// dollar-quoted body now and then: 10,000 lines in all.
QString Script() {
    QString script;
    int lines = 0;
    for (int i = 0; lines < 10000; ++i) {
        switch (i % 4) {
        case 0:
            script += QStringLiteral("select a, b, 'x;y' as s\nfrom t%1\nwhere id = %1;\n").arg(i);
            lines += 3;
            break;
        case 1:
            script += QStringLiteral("-- change row %1; carefully\nupdate t set a = 1\n\nwhere "
                                     "id = %1;\n")
                          .arg(i);
            lines += 4;
            break;
        case 2:
            script += QStringLiteral("create function f%1() returns int as $$\n  select 1;\n$$ "
                                     "language sql;\n")
                          .arg(i);
            lines += 3;
            break;
        default:
            script += QStringLiteral("/* a; b */ insert into t values (%1, 'é€');\n").arg(i);
            lines += 1;
            break;
        }
    }
    return script;
}

void BM_LocatorTypeInTheMiddle(benchmark::State& state) {
    QString text = Script();
    TStatementLocator locator;
    locator.SetText(text);
    const qsizetype at = text.indexOf(u'\n', text.size() / 2);
    bool insert = true;
    for (auto _ : state) {
        if (insert)
            text.insert(at, u'x');
        else
            text.remove(at, 1);
        insert = !insert;
        locator.SetText(text);
        benchmark::DoNotOptimize(locator.StatementAt(at));
    }
    state.counters["rescanned"] = static_cast<double>(locator.LastRescanned());
}
BENCHMARK(BM_LocatorTypeInTheMiddle)->Unit(benchmark::kMicrosecond);

// The worst case: a quote typed in the middle turns the rest into a literal.
void BM_LocatorOpenQuoteInTheMiddle(benchmark::State& state) {
    QString text = Script();
    TStatementLocator locator;
    locator.SetText(text);
    const qsizetype at = text.indexOf(u'\n', text.size() / 2);
    bool insert = true;
    for (auto _ : state) {
        if (insert)
            text.insert(at, u'\'');
        else
            text.remove(at, 1);
        insert = !insert;
        locator.SetText(text);
        benchmark::DoNotOptimize(locator.StatementAt(at));
    }
}
BENCHMARK(BM_LocatorOpenQuoteInTheMiddle)->Unit(benchmark::kMicrosecond);

void BM_SplitWholeScript(benchmark::State& state) {
    const QString text = Script();
    for (auto _ : state)
        benchmark::DoNotOptimize(SplitSqlStatements(text));
}
BENCHMARK(BM_SplitWholeScript)->Unit(benchmark::kMicrosecond);

// A key typed in the editor and the mark brought up to date, as the console
// does it after the key's events.
void BM_EditorKeyPress(benchmark::State& state) {
    TTextEditor editor;
    editor.setText(Script());
    TStatementMark mark(&editor, {});
    editor.setCursorPosition(5000, 0);
    mark.Update();
    bool type = true;
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, type ? Qt::Key_X : Qt::Key_Backspace, Qt::NoModifier,
                        type ? QStringLiteral("x") : QString());
        type = !type;
        QApplication::sendEvent(&editor, &press);
        mark.Update();
    }
    benchmark::DoNotOptimize(mark.FirstLine());
}
BENCHMARK(BM_EditorKeyPress)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
