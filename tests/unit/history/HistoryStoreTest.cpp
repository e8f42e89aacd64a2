// The history store: what a run leaves there, searching and filtering it,
// its size limit, several writers at once and the files' modes.
#include "history/HistoryStore.h"
#include "console/StatementRunner.h"
#include "history/DraftStore.h"
#include "history/HistoryRecorder.h"
#include "platform/data/DBConnection.h"
#include "platform/vcl/Exception.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <vector>

using namespace tessaly;

namespace {

class HistoryStoreTest : public ::testing::Test {
protected:
    QString Path() const { return dir_.filePath(QStringLiteral("data/Tessaly/history.sqlite")); }

    QTemporaryDir dir_;
};

QString Pragma(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    QString value;
    if (sqlite3_step(stmt) == SQLITE_ROW)
        value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return value;
}

int Mode(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return static_cast<int>(st.st_mode & 0777);
}

TEST_F(HistoryStoreTest, FilesAreTheUsersAloneAndInWalMode) {
    {
        THistoryStore store(Path());
        store.Begin(QStringLiteral("a"), QStringLiteral("select 1"));
        EXPECT_EQ(Mode(Path()), 0600);
        EXPECT_EQ(Mode(QFileInfo(Path()).absolutePath()), 0700);
        EXPECT_EQ(Mode(Path() + QStringLiteral("-wal")), 0600);
    }
    EXPECT_EQ(Pragma(Path(), "pragma journal_mode"), QStringLiteral("wal"));
    EXPECT_EQ(Pragma(Path(), "pragma integrity_check"), QStringLiteral("ok"));
}

TEST_F(HistoryStoreTest, DefaultPathFollowsXdgDataHome) {
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", "/somewhere/data");
    EXPECT_EQ(THistoryStore::DefaultPath(),
              QStringLiteral("/somewhere/data/Tessaly/history.sqlite"));
    qunsetenv("XDG_DATA_HOME");
    EXPECT_TRUE(THistoryStore::DefaultPath().endsWith(
        QStringLiteral("/.local/share/Tessaly/history.sqlite")));
    if (!previous.isNull())
        qputenv("XDG_DATA_HOME", previous);
}

TEST_F(HistoryStoreTest, AnUnusableFolderIsAClearError) {
    QFile blocker(dir_.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    try {
        THistoryStore store(dir_.filePath(QStringLiteral("file/history.sqlite")));
        FAIL() << "opened a store below a file";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("file"))) << e.Message().toStdString();
    }
}

TEST_F(HistoryStoreTest, FinishCompletesTheEntryBegunBeforeTheRun) {
    THistoryStore store(Path());
    const QDateTime when =
        QDateTime::fromString(QStringLiteral("2026-03-01T10:00:00Z"), Qt::ISODate);
    const qint64 id = store.Begin(QStringLiteral("Sales"), QStringLiteral("delete from t"), when);
    QList<THistoryEntry> entries = store.Find({});
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].Outcome, THistoryOutcome::Running);
    store.Finish(id, THistoryOutcome::Failed, 12, -1, QStringLiteral("no such table: t"));
    entries = store.Find({});
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].Alias, QStringLiteral("Sales"));
    EXPECT_EQ(entries[0].Sql, QStringLiteral("delete from t"));
    EXPECT_EQ(entries[0].Started, when);
    EXPECT_EQ(entries[0].DurationMs, 12);
    EXPECT_EQ(entries[0].Rows, -1);
    EXPECT_EQ(entries[0].Outcome, THistoryOutcome::Failed);
    EXPECT_EQ(entries[0].Error, QStringLiteral("no such table: t"));
}

struct FilterCase {
    const char* name;
    THistoryFilter filter;
    std::vector<int> expected; // entry numbers, newest first
};

// Entries: 0 select from orders (Sales, Done, March 1), 1 update orders
// (Sales, Failed, March 2), 2 select from customers (Stock, Done, March 3).
class HistoryFilterTest : public ::testing::TestWithParam<FilterCase> {};

QDateTime Day(int day) {
    return QDateTime(QDate(2026, 3, day), QTime(12, 0), Qt::UTC);
}

TEST_P(HistoryFilterTest, FindsTheMatchingEntriesNewestFirst) {
    QTemporaryDir dir;
    THistoryStore store(dir.filePath(QStringLiteral("h.sqlite")));
    const struct {
        const char* alias;
        const char* sql;
        THistoryOutcome outcome;
    } rows[] = {{"Sales", "select * from orders where total > 10", THistoryOutcome::Done},
                {"Sales", "update orders set total = 0", THistoryOutcome::Failed},
                {"Stock", "select name from customers", THistoryOutcome::Done}};
    std::vector<qint64> ids;
    for (int i = 0; i < 3; ++i) {
        ids.push_back(store.Begin(QString::fromUtf8(rows[i].alias), QString::fromUtf8(rows[i].sql),
                                  Day(i + 1)));
        store.Finish(ids.back(), rows[i].outcome, 1, 1, {});
    }
    std::vector<int> found;
    for (const THistoryEntry& e : store.Find(GetParam().filter))
        found.push_back(static_cast<int>(std::find(ids.begin(), ids.end(), e.Id) - ids.begin()));
    EXPECT_EQ(found, GetParam().expected) << GetParam().name;
}

THistoryFilter Search(const char* text) {
    THistoryFilter f;
    f.Search = QString::fromUtf8(text);
    return f;
}
THistoryFilter ByAlias(const char* alias) {
    THistoryFilter f;
    f.Alias = QString::fromUtf8(alias);
    return f;
}
THistoryFilter ByOutcome(THistoryOutcome outcome) {
    THistoryFilter f;
    f.AnyOutcome = false;
    f.Outcome = outcome;
    return f;
}
THistoryFilter Between(int from, int to) {
    THistoryFilter f;
    f.From = Day(from).addSecs(-3600);
    f.To = Day(to).addSecs(-3600);
    return f;
}

INSTANTIATE_TEST_SUITE_P(
    Filters, HistoryFilterTest,
    ::testing::Values(FilterCase{"everything", {}, {2, 1, 0}},
                      FilterCase{"a word", Search("orders"), {1, 0}},
                      FilterCase{"two words", Search("orders total"), {1, 0}},
                      FilterCase{"the start of a word", Search("cust"), {2}},
                      FilterCase{"case", Search("ORDERS Update"), {1}},
                      FilterCase{"a finished word is whole", Search("cust "), {}},
                      FilterCase{"alias", ByAlias("Stock"), {2}},
                      FilterCase{"outcome", ByOutcome(THistoryOutcome::Failed), {1}},
                      FilterCase{"dates", Between(2, 3), {1}},
                      FilterCase{"search within alias",
                                 [] {
                                     THistoryFilter f = Search("select");
                                     f.Alias = QStringLiteral("Sales");
                                     return f;
                                 }(),
                                 {0}}),
    [](const auto& param) {
        std::string name = param.param.name;
        for (char& c : name)
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// What users type into a search box: none of FTS5's own syntax may turn it
// into an error, and the text is looked for as words.
TEST_F(HistoryStoreTest, SearchTakesFtsSpecialCharactersAsText) {
    THistoryStore store(Path());
    store.Begin(QStringLiteral("a"), QStringLiteral("select \"odd\" from t where a-b > 0"));
    store.Begin(QStringLiteral("a"), QStringLiteral("select x from near_t"));
    const struct {
        const char* query;
        int found;
    } cases[] = {{"\"", 0},       {"\"odd", 1},  {"*", 0},   {"a-b", 1}, {"NEAR(", 1},
                 {"near_t", 1},   {"a OR b", 0}, {"NOT", 0}, {"AND", 0}, {"sql:select", 0},
                 {"^select", 2},  {"(", 0},      {")", 0},   {"'", 0},   {"+", 0},
                 {"{sql}: x", 0}, {"odd*", 1},   {"\\", 0},  {"%", 0},   {"select -", 2}};
    for (const auto& c : cases) {
        THistoryFilter filter;
        filter.Search = QString::fromUtf8(c.query);
        try {
            EXPECT_EQ(store.Find(filter).size(), c.found) << c.query;
        } catch (const Exception& e) {
            ADD_FAILURE() << c.query << ": " << e.Message().toStdString();
        }
    }
}

TEST_F(HistoryStoreTest, BeyondTheLimitTheOldestEntriesGo) {
    THistoryStore store(Path(), 5);
    std::vector<qint64> ids;
    for (int i = 0; i < 8; ++i)
        ids.push_back(store.Begin(QStringLiteral("a"), QStringLiteral("select %1").arg(i)));
    EXPECT_EQ(store.Count(), 5);
    QList<THistoryEntry> entries = store.Find({});
    ASSERT_EQ(entries.size(), 5);
    EXPECT_EQ(entries.front().Sql, QStringLiteral("select 7"));
    EXPECT_EQ(entries.back().Sql, QStringLiteral("select 3"));
    // The search index forgets them too.
    THistoryFilter old;
    old.Search = QStringLiteral("0");
    EXPECT_TRUE(store.Find(old).isEmpty());

    store.SetLimit(2);
    entries = store.Find({});
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries.back().Sql, QStringLiteral("select 6"));
}

TEST_F(HistoryStoreTest, RemoveAndClearLeaveTheSearchIndexInStep) {
    THistoryStore store(Path());
    const qint64 a = store.Begin(QStringLiteral("a"), QStringLiteral("select apples"));
    store.Begin(QStringLiteral("a"), QStringLiteral("select pears"));
    store.Remove({a});
    EXPECT_TRUE(store.Find(Search("apples")).isEmpty());
    EXPECT_EQ(store.Find(Search("pears")).size(), 1);
    store.Clear();
    EXPECT_EQ(store.Count(), 0);
    EXPECT_TRUE(store.Find(Search("pears")).isEmpty());
    store.Begin(QStringLiteral("b"), QStringLiteral("select plums"));
    EXPECT_EQ(store.Find(Search("plums")).size(), 1);
    EXPECT_EQ(store.Aliases(), QStringList{QStringLiteral("b")});
    EXPECT_EQ(Pragma(Path(), "pragma integrity_check"), QStringLiteral("ok"));
}

// Every window and tessaly-cli holds a connection of its own to the file.
TEST_F(HistoryStoreTest, SeveralWritersAtOnceLoseNothing) {
    { THistoryStore create(Path()); }
    constexpr int kWriters = 4;
    constexpr int kEach = 150;
    std::vector<std::thread> writers;
    std::atomic<int> failures{0};
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            try {
                THistoryStore store(Path());
                for (int i = 0; i < kEach; ++i) {
                    const qint64 id = store.Begin(QStringLiteral("w%1").arg(w),
                                                  QStringLiteral("select %1").arg(i));
                    store.Finish(id, THistoryOutcome::Done, 0, 1, {});
                }
            } catch (const Exception&) {
                ++failures;
            }
        });
    }
    for (std::thread& t : writers)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    THistoryStore store(Path());
    EXPECT_EQ(store.Count(), kWriters * kEach);
    THistoryFilter unfinished;
    unfinished.AnyOutcome = false;
    unfinished.Outcome = THistoryOutcome::Running;
    EXPECT_TRUE(store.Find(unfinished).isEmpty());
    EXPECT_EQ(Pragma(Path(), "pragma integrity_check"), QStringLiteral("ok"));
}

TEST_F(HistoryStoreTest, DeleteFilesRemovesTheDatabaseAndItsCompanions) {
    {
        THistoryStore store(Path());
        store.Begin(QStringLiteral("a"), QStringLiteral("select 1"));
    }
    ASSERT_TRUE(QFile::exists(Path()));
    THistoryStore::DeleteFiles(Path());
    for (const char* suffix : {"", "-wal", "-shm"})
        EXPECT_FALSE(QFile::exists(Path() + QLatin1String(suffix))) << suffix;
}

// A script through the one statement path: each statement with its outcome,
// the failing one with its error, and nothing after it.
TEST_F(HistoryStoreTest, AScriptIsRecordedStatementByStatement) {
    THistoryRecorder recorder(Path());
    TDBConnection connection;
    connection.SetConnectionString(QStringLiteral("Provider=SQLite;Data Source=") +
                                   dir_.filePath(QStringLiteral("run.db")) +
                                   QStringLiteral(";Create=true"));
    TRunControl control;
    control.Observer = &recorder;
    control.Alias = QStringLiteral("Local");
    TParameters params;
    params.AddParameter(QStringLiteral("v")).SetValue(QStringLiteral("secret value"));
    const TScriptOutcome outcome =
        RunScript(connection,
                  QStringLiteral("create table t (n integer, s text);\n"
                                 "insert into t values (1, :v), (2, 'b');\n"
                                 "select * from t;\n"
                                 "select * from missing;\n"
                                 "select 1"),
                  params, control);
    EXPECT_EQ(outcome.Status, TScriptOutcome::TStatus::Failed);

    const QList<THistoryEntry> entries = recorder.Store()->Find({});
    ASSERT_EQ(entries.size(), 4);
    const struct {
        const char* sql;
        THistoryOutcome outcome;
        qint64 rows; // -2: not looked at
    } expected[] = {{"select * from missing", THistoryOutcome::Failed, -1},
                    {"select * from t", THistoryOutcome::Done, 2},
                    {"insert into t values (1, :v), (2, 'b')", THistoryOutcome::Done, 2},
                    {"create table t (n integer, s text)", THistoryOutcome::Done, -2}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i].Sql, QString::fromUtf8(expected[i].sql));
        EXPECT_EQ(entries[i].Outcome, expected[i].outcome);
        EXPECT_EQ(entries[i].Alias, QStringLiteral("Local"));
        EXPECT_GE(entries[i].DurationMs, 0);
        if (expected[i].rows != -2) {
            EXPECT_EQ(entries[i].Rows, expected[i].rows);
        }
    }
    EXPECT_TRUE(entries[0].Error.contains(QStringLiteral("missing")))
        << entries[0].Error.toStdString();
    EXPECT_TRUE(entries[1].Error.isEmpty());
    // The parameter's value is nowhere in the file.
    QFile file(Path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QFile wal(Path() + QStringLiteral("-wal"));
    wal.open(QIODevice::ReadOnly);
    EXPECT_FALSE((file.readAll() + wal.readAll()).contains("secret value"));
}

// A history that cannot be written costs the statement nothing.
TEST_F(HistoryStoreTest, AnUnwritableHistoryDoesNotStopTheRun) {
    QFile blocker(dir_.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    THistoryRecorder recorder(dir_.filePath(QStringLiteral("file/history.sqlite")));
    TDBConnection connection;
    connection.SetConnectionString(QStringLiteral("Provider=SQLite;Data Source=:memory:"));
    TRunControl control;
    control.Observer = &recorder;
    const TScriptOutcome outcome = RunScript(connection, QStringLiteral("select 1"), {}, control);
    EXPECT_EQ(outcome.Status, TScriptOutcome::TStatus::Done);
    EXPECT_FALSE(recorder.LastError().isEmpty());
}

TEST_F(HistoryStoreTest, WhileOffNothingIsRecorded) {
    THistoryRecorder recorder(Path());
    recorder.SetEnabled(false);
    EXPECT_EQ(recorder.StatementStarting(QStringLiteral("a"), QStringLiteral("select 1"), {}), 0);
    EXPECT_FALSE(QFile::exists(Path()));
    recorder.SetEnabled(true);
    EXPECT_GT(recorder.StatementStarting(QStringLiteral("a"), QStringLiteral("select 1"), {}), 0);
    recorder.DeleteStore();
    EXPECT_FALSE(QFile::exists(Path()));
}

// Drafts: a program that still runs keeps its own; one that ended (a zombie
// not yet reaped included) leaves orphans for the next start.
TEST_F(HistoryStoreTest, DraftsOfEndedProgramsAreOrphans) {
    const QString path = dir_.filePath(QStringLiteral("drafts.sqlite"));
    TDraftStore store(path);
    TDraft own;
    own.Key = TDraftStore::NewKey();
    own.Alias = QStringLiteral("Demo");
    own.Text = QStringLiteral("alter role app password 'Typed-S3cret'");
    store.Save(own);
    EXPECT_TRUE(store.Orphans().isEmpty());
    EXPECT_EQ(Mode(path), 0600);
    // What is typed may hold a password: the file holds it protected.
    QByteArray bytes;
    for (const char* suffix : {"", "-wal"}) {
        QFile f(path + QLatin1String(suffix));
        if (f.open(QIODevice::ReadOnly))
            bytes += f.readAll();
    }
    EXPECT_FALSE(bytes.contains("Typed-S3cret"));
    EXPECT_FALSE(bytes.contains("alter role"));

    // A child that has ended but is not reaped yet: a zombie.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ASSERT_GT(child, 0);
    ::usleep(200000);
    {
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(path).constData(), &db);
        const QByteArray sql = QStringLiteral("insert into drafts values ('%1-1', %1, 'Demo', '', "
                                              "'select 2', 0)")
                                   .arg(child)
                                   .toUtf8();
        sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    QList<TDraft> orphans = store.Orphans();
    ::waitpid(child, nullptr, 0);
    ASSERT_EQ(orphans.size(), 1);
    EXPECT_EQ(orphans[0].Text, QStringLiteral("select 2"));
    EXPECT_EQ(orphans[0].Alias, QStringLiteral("Demo"));

    store.Remove(orphans[0].Key);
    store.RemoveOwn();
    EXPECT_TRUE(store.Orphans().isEmpty());
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "select count(*) from drafts", -1, &stmt, nullptr);
    sqlite3_step(stmt);
    EXPECT_EQ(sqlite3_column_int(stmt, 0), 0);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

} // namespace
