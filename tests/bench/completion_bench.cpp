// completion_bench: how long the editor's completion list takes to open
// once the catalog has read what it needs.
//
//   completion_bench [TABLES]   SQLite in a temporary folder (default 10,000
//                               tables beside a 1,000-column one); with
//                               TESSALY_TEST_PG_* also PostgreSQL
//
// Prints, per engine, for "select w.| from wide w" with Ctrl+Space: the first
// opening (the columns read on the connection's worker, the list saying it
// is reading meanwhile) and then, with the columns cached, the median and
// worst of 50 openings from the key press to 1,000 names in the list; a key
// typed into the open list; and Ctrl+Space elsewhere in the statement, which
// offers the wide table's columns and every table name (the list shows the
// first 2,000 and how many more).
#include "BenchSupport.h"

#include "catalog/Catalog.h"
#include "console/ColumnCompletion.h"
#include "console/SQLEditFR.h"
#include "platform/data/DBConnection.h"
#include "platform/data/DBQuery.h"
#include "platform/data/Field.h"
#include "platform/editor/CompletionProposal.h"
#include "platform/editor/EditorLines.h"
#include "platform/editor/TextEditor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tessaly;
using namespace tessaly::bench;

namespace {

void Key(QWidget* editor, int key, Qt::KeyboardModifiers modifiers, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(editor, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(editor, &release);
}

// Puts the text in the editor with the caret after `caretAfter`.
void Start(TFRSQLEdit& edit, const QString& text, const QString& caretAfter) {
    edit.SynCPTableFields->Close();
    edit.GetLines()->SetText(text);
    const qsizetype at = text.indexOf(caretAfter) + caretAfter.size();
    edit.SynESQL->SendScintilla(QsciScintillaBase::SCI_GOTOPOS,
                                static_cast<unsigned long>(text.left(at).toUtf8().size()));
}

// Ctrl+Space until the list shows `items` names (or 60 s pass); answers the time.
double Open(TFRSQLEdit& edit, qsizetype items) {
    QElapsedTimer t;
    t.start();
    Key(edit.SynESQL, Qt::Key_Space, Qt::ControlModifier);
    while ((!edit.SynCPTableFields->IsOpen() || edit.SynCPTableFields->IsWaiting() ||
            edit.SynCPTableFields->ShownItems().size() < items) &&
           t.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return Ms(t);
}

void Measure(const char* engine, TDBConnection& connection, qsizetype tables) {
    auto catalog = std::make_shared<TCatalog>(connection);
    TFRSQLEdit edit;
    edit.resize(600, 400);
    edit.SetReadOnly(false);
    new TColumnCompletion(&edit, &connection, catalog);
    edit.show();
    edit.SetFocus();
    QCoreApplication::processEvents();

    const QString sql = QStringLiteral("select w. from wide w");
    Start(edit, sql, QStringLiteral("w."));
    std::printf("%s: first opening after \"w.\" (columns read) %.1f ms\n", engine,
                Open(edit, 1000));
    std::vector<double> times;
    for (int i = 0; i < 50; ++i) {
        Start(edit, sql, QStringLiteral("w."));
        times.push_back(Open(edit, 1000));
    }
    std::sort(times.begin(), times.end());
    std::printf("%s: list after \"w.\" with the columns cached, %lld names: median %.2f ms, "
                "worst %.2f ms\n",
                engine, (long long)edit.SynCPTableFields->ShownItems().size(), times[25],
                times.back());
    QElapsedTimer t;
    t.start();
    Key(edit.SynESQL, Qt::Key_C, Qt::NoModifier, QStringLiteral("c"));
    Key(edit.SynESQL, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"));
    std::printf("%s: two keys typed into the open list (-> %lld names) %.2f ms\n", engine,
                (long long)edit.SynCPTableFields->ShownItems().size(), Ms(t));

    Start(edit, sql, QStringLiteral("select "));
    std::printf("%s: first Ctrl+Space elsewhere (every table's name read) %.1f ms\n", engine,
                Open(edit, std::min<qsizetype>(1000 + tables, 2001)));
    times.clear();
    for (int i = 0; i < 10; ++i) {
        Start(edit, sql, QStringLiteral("select "));
        times.push_back(Open(edit, std::min<qsizetype>(1000 + tables, 2001)));
    }
    std::sort(times.begin(), times.end());
    std::printf("%s: Ctrl+Space elsewhere, cached, %lld names: median %.2f ms, worst %.2f ms\n",
                engine, (long long)edit.SynCPTableFields->ShownItems().size(), times[5],
                times.back());
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int tables = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;

    QTemporaryDir dir;
    {
        TDBConnection sqlite;
        sqlite.SetConnectionString(QStringLiteral("Provider=SQLite;Data Source=%1;Create=true")
                                       .arg(dir.filePath(QStringLiteral("bench.db"))));
        sqlite.Open();
        Run(sqlite, QStringLiteral("begin"));
        for (int i = 0; i < tables; ++i)
            Run(sqlite, QStringLiteral("create table t%1(id int, name text)").arg(i));
        Run(sqlite, WideTableSql(QStringLiteral("wide")));
        Run(sqlite, QStringLiteral("commit"));
        Measure("SQLite", sqlite, tables + 1);
    }
    if (!PgConnectionString().isEmpty()) {
        TDBConnection pg;
        pg.SetConnectionString(PgConnectionString());
        pg.Open();
        DropBenchSchema(pg, QStringLiteral("completion_bench"));
        Run(pg, QStringLiteral("create schema completion_bench"));
        // Views cost the server no files; the catalog lists them as it lists
        // tables. A few hundred a transaction stay within the server's locks.
        for (int from = 0; from < tables; from += 200)
            Run(pg, QStringLiteral("do $$ begin for i in %1..%2 loop execute format("
                                   "'create view completion_bench.t%s as select 1 as id', i); "
                                   "end loop; end $$")
                        .arg(from)
                        .arg(std::min(tables - 1, from + 199)));
        Run(pg, WideTableSql(QStringLiteral("completion_bench.wide")));
        Measure("PostgreSQL", pg, tables + 1);
        DropBenchSchema(pg, QStringLiteral("completion_bench"));
    }
    return 0;
}
