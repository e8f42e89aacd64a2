// tessaly-cli records into the history only when asked to.
#include "history/HistoryStore.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace tessaly;

namespace {

class HistoryCliTest : public ::testing::Test {
protected:
    std::unique_ptr<QProcess> Start(const QStringList& extra, const QString& sql) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), data_.path());
        p->setProcessEnvironment(env);
        p->start(test::tessalyCliExe(),
                 QStringList{QStringLiteral("query"), QStringLiteral("--connection"),
                             QStringLiteral("Provider=SQLite;Data Source=") +
                                 dir_.filePath(QStringLiteral("db.sqlite")) +
                                 QStringLiteral(";Create=true;Password=hunter22"),
                             QStringLiteral("--sql"), sql} +
                     extra);
        return p;
    }
    int Run(const QStringList& extra, const QString& sql) {
        auto p = Start(extra, sql);
        EXPECT_TRUE(p->waitForFinished(60000));
        return p->exitCode();
    }
    QString History() const { return data_.filePath(QStringLiteral("Tessaly/history.sqlite")); }

    QTemporaryDir dir_;
    QTemporaryDir data_;
};

TEST_F(HistoryCliTest, NothingIsRecordedWithoutTheOption) {
    EXPECT_EQ(Run({}, QStringLiteral("select 1")), 0);
    EXPECT_FALSE(QFile::exists(History()));
}

TEST_F(HistoryCliTest, WithTheOptionEachStatementIsRecordedWithoutTheConnectionString) {
    EXPECT_NE(Run({QStringLiteral("--history")},
                  QStringLiteral("create table t (n int); insert into t values (1); select x")),
              0);
    THistoryStore store(History());
    const QList<THistoryEntry> entries = store.Find({});
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].Sql, QStringLiteral("select x"));
    EXPECT_EQ(entries[0].Outcome, THistoryOutcome::Failed);
    EXPECT_EQ(entries[1].Outcome, THistoryOutcome::Done);
    EXPECT_EQ(entries[1].Rows, 1);
    for (const THistoryEntry& e : entries) {
        EXPECT_EQ(e.Alias, QStringLiteral("tessaly-cli"));
        EXPECT_FALSE(e.Sql.contains(QStringLiteral("hunter22")));
    }
}

TEST_F(HistoryCliTest, TwoProgramsRecordingAtOnceLoseNothing) {
    Run({}, QStringLiteral("create table t (n int)"));
    QStringList statements;
    for (int i = 0; i < 40; ++i)
        statements.append(QStringLiteral("insert into t values (%1)").arg(i));
    const QString script = statements.join(QStringLiteral(";\n"));
    std::vector<std::unique_ptr<QProcess>> runs;
    for (int k = 0; k < 3; ++k)
        runs.push_back(Start({QStringLiteral("--history")}, script));
    for (auto& p : runs) {
        ASSERT_TRUE(p->waitForFinished(120000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    }
    THistoryStore store(History());
    EXPECT_EQ(store.Count(), 3 * 40);
    THistoryFilter unfinished;
    unfinished.AnyOutcome = false;
    unfinished.Outcome = THistoryOutcome::Running;
    EXPECT_TRUE(store.Find(unfinished).isEmpty());
}

} // namespace
