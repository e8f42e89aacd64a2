// Ordering a console's result by its titles: the rows on screen are put in
// order, and nothing is sent to the database again.
#include "console/ResultFR.h"
#include "console/SQLConsoleFM.h"
#include "console/SQLEditFR.h"
#include "platform/data/DBConnection.h"
#include "platform/data/DBQuery.h"
#include "platform/editor/EditorLines.h"
#include "platform/editor/TextEditor.h"
#include "platform/grid/DBGrid.h"
#include "platform/grid/GridModel.h"
#include "platform/vcl/PostedMessages.h"
#include "settings/Settings.h"
#include "support/DatabaseSupport.h"
#include "support/ModalHelper.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QHeaderView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

using namespace tessaly;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

enum class Engine { SQLite, PostgreSQL };

bool HavePostgres() {
    return !qEnvironmentVariable("TESSALY_TEST_PG_HOST").isEmpty();
}

bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qWait(5);
    }
    return true;
}

struct TitleCase {
    const char* name;
    Engine engine;
    const char* statement;
    // The first column top to bottom: as the statement gives it, after one
    // plain click on the first title, and after a second one.
    const char* asGiven;
    const char* ascending;
    const char* descending;
};

// Failing cases name themselves, not their bytes.
void PrintTo(const TitleCase& c, std::ostream* os) {
    *os << c.name;
}

const TitleCase kTitleCases[] = {
    {"SqliteInsertReturning", Engine::SQLite,
     "insert into t values (5, 'e'), (4, 'd') returning n, s", "5 4", "4 5", "5 4"},
    {"SqliteOrderByInsideALine", Engine::SQLite, "select n, s from t order by s desc", "3 2 1",
     "1 2 3", "3 2 1"},
    {"PostgresDataModifyingWith", Engine::PostgreSQL,
     "with x as (insert into t values (5, 'e'), (4, 'd') returning *) select * from x", "5 4",
     "4 5", "5 4"},
    {"PostgresOrderByInsideALine", Engine::PostgreSQL, "select n, s from t order by s desc",
     "3 2 1", "1 2 3", "3 2 1"},
};

class TitleOrderTest : public ::testing::TestWithParam<TitleCase> {
protected:
    void SetUp() override {
        const TitleCase& c = GetParam();
        if (c.engine == Engine::PostgreSQL && !HavePostgres()) {
            if (test::InCi())
                FAIL() << "TESSALY_TEST_PG_* is not set: no PostgreSQL server to test against";
            GTEST_SKIP() << "no PostgreSQL test server (TESSALY_TEST_PG_*)";
        }
        RegisterPrivateMessages();
        CreateAppSettings();
        if (c.engine == Engine::SQLite) {
            connection_.SetConnectionString(QStringLiteral("Provider=SQLite;Data Source=") +
                                            dir_.filePath(QStringLiteral("order.db")) +
                                            QStringLiteral(";Create=true"));
            connection_.Open();
            Exec(QStringLiteral("create table t (n integer, s varchar(20))"));
        } else {
            connection_.SetConnectionString(test::PgAdminString());
            connection_.Open();
            // Seen by this session alone: cases run side by side on one database.
            Exec(QStringLiteral("create temporary table t (n integer, s varchar(20))"));
        }
        Exec(QStringLiteral("insert into t values (1, 'a'), (2, 'b'), (3, 'c')"));
        console_ = new TFMSQLConsole(nullptr, &connection_, QStringLiteral("SQL Console - [T]"));
        console_->show();
        QApplication::setActiveWindow(console_);
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        delete console_.data();
        QCoreApplication::processEvents();
        if (connection_.Connected() && GetParam().engine == Engine::PostgreSQL)
            Exec(QStringLiteral("drop table if exists t"));
        FreeAppSettings();
    }

    void Exec(const QString& sql) { test::RunSql(connection_, sql); }
    qint64 RowsInT() {
        TDBQuery q;
        q.SetConnection(&connection_);
        q.SetSQL(QStringLiteral("select count(*) from t"));
        q.Open();
        return q.Fields(0)->AsString().toLongLong();
    }
    void Run(const QString& sql) {
        console_->FRSQLMemo->GetLines()->SetText(sql);
        QApplication::setActiveWindow(console_);
        QTest::keyClick(console_->FRSQLMemo->SynESQL, Qt::Key_E, Qt::ControlModifier);
        ASSERT_TRUE(WaitFor([this] { return !console_->Running(); }));
    }
    TDBGrid* Grid() { return console_->FRResult->DBGResult; }
    // A click on a title, with a real mouse, and the wait for the rows.
    void ClickTitle(int column, Qt::KeyboardModifiers modifiers = {}) {
        QSignalSpy applied(Grid(), &TDBGrid::SortApplied);
        QHeaderView* header = Grid()->horizontalHeader();
        const QPoint pos(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                         header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, modifiers, pos);
        if (!(modifiers & Qt::ControlModifier) && applied.isEmpty())
            applied.wait(5000);
    }
    void ReleaseCtrl() {
        QSignalSpy applied(Grid(), &TDBGrid::SortApplied);
        QTest::keyRelease(Grid(), Qt::Key_Control);
        if (applied.isEmpty())
            applied.wait(5000);
    }
    QString FirstColumn() {
        QStringList values;
        for (int row = 0; row < Grid()->GridModel()->rowCount(); ++row)
            values.append(Grid()->GridModel()->CellText(row, 0));
        return values.join(u' ');
    }

    QTemporaryDir dir_;
    TDBConnection connection_;
    QPointer<TFMSQLConsole> console_;
};

TEST_P(TitleOrderTest, TitleClicksOrderTheRowsAndRunNothingAgain) {
    const TitleCase& c = GetParam();
    const QString statement = QString::fromUtf8(c.statement);
    // Every box that shows is counted and closed, however many there are.
    QStringList boxes;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&boxes] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxes.append(box->text());
            test::PressMessageBoxButton(box, QStringLiteral("OK"));
        }
    });
    closer.start(10);
    Run(statement);
    ASSERT_TRUE(console_->ADOQMain->Active()) << console_->MErrorLog->toPlainText().toStdString();
    EXPECT_EQ(FirstColumn(), QString::fromUtf8(c.asGiven));
    const qint64 rows = RowsInT();

    ClickTitle(0);
    EXPECT_EQ(FirstColumn(), QString::fromUtf8(c.ascending));
    ClickTitle(0);
    EXPECT_EQ(FirstColumn(), QString::fromUtf8(c.descending)) << "the second click descends";
    ClickTitle(0, Qt::ControlModifier);
    ClickTitle(1, Qt::ControlModifier);
    ReleaseCtrl();
    EXPECT_EQ(FirstColumn(), QString::fromUtf8(c.ascending));

    EXPECT_EQ(boxes, QStringList()) << "no error box";
    EXPECT_EQ(RowsInT(), rows) << "nothing was run again";
    EXPECT_TRUE(console_->ADOQMain->Active());
    EXPECT_EQ(console_->FRResult->StatusPanelText(1),
              QString::number(Grid()->GridModel()->rowCount()));
}

INSTANTIATE_TEST_SUITE_P(Statements, TitleOrderTest, ::testing::ValuesIn(kTitleCases),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
