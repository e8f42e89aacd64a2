// Ordering the rows a grid holds by clicks on its titles: the markers, the
// order of numbers, dates, text and NULLs, and the engines' NULL placement.
#include "console/ResultFR.h"
#include "platform/data/DBConnection.h"
#include "platform/data/DBQuery.h"
#include "platform/data/OdbcCatalog.h"
#include "platform/grid/DBGrid.h"
#include "platform/grid/GridModel.h"
#include "platform/grid/RowSorter.h"
#include "settings/Settings.h"

#include "SqliteFixture.h"
#include "support/DatabaseSupport.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCollator>
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <ostream>

using namespace tessaly;

namespace {

// --- markers -----------------------------------------------------------------------

// Rows of t: a counts them, b and c repeat values so that ties show.
//   a  b      c
//   1  pear   20
//   2  apple  10
//   3  fig    20
//   4  apple  30
struct MarkerCase {
    const char* name;
    // "p1" a plain click on the second title, "c0" a Ctrl-click on the
    // first, "R" Ctrl released, "F" the grid loses the focus.
    const char* steps;
    const char* markers; // per column: "-" none, "A" ascending, "D" descending
    const char* rows;    // column a top to bottom
    bool pending = false;
};

void PrintTo(const MarkerCase& c, std::ostream* os) {
    *os << c.name;
}

const MarkerCase kMarkerCases[] = {
    {"PlainClickAscends", "p1", "-A-", "2 4 3 1"},
    {"SecondPlainClickDescends", "p1 p1", "-D-", "1 3 2 4"},
    {"ThirdPlainClickAscendsAgain", "p1 p1 p1", "-A-", "2 4 3 1"},
    {"PlainClickClearsTheOthers", "p0 p0 p2", "--A", "2 1 3 4"},
    {"PlainClickAfterCtrlMarksClearsThem", "c2 c1 R p0", "A--", "1 2 3 4"},
    {"CtrlClicksWaitForCtrlRelease", "c1", "-A-", "1 2 3 4", true},
    {"CtrlClicksOrderInMarkingOrder", "c2 c1 R", "-AA", "2 3 1 4"},
    {"CtrlClicksOtherMarkingOrder", "c1 c2 R", "-AA", "2 4 3 1"},
    {"CtrlStepsDescendingThenFirst", "c2 c2 c0 R", "A-D", "4 1 3 2"},
    {"CtrlThirdStepRemovesTheMarker", "c2 c2 c2 c0 R", "A--", "1 2 3 4"},
    {"CtrlRemovingEveryMarkerGivesTheResultsOrder", "p1 c1 c1 R", "---", "1 2 3 4"},
    {"FocusLossAppliesCtrlMarks", "c1 c0 F", "AA-", "2 4 3 1"},
    {"MarkersStayAfterOrdering", "p2 c0 R", "A-A", "2 1 3 4"},
};

class MarkerTest : public ::testing::TestWithParam<MarkerCase> {
protected:
    void SetUp() override {
        CreateAppSettings();
        db_.Exec(QStringLiteral("CREATE TABLE t (a INTEGER, b VARCHAR(10), c INTEGER)"));
        db_.Exec(QStringLiteral("INSERT INTO t VALUES (1, 'pear', 20), (2, 'apple', 10), "
                                "(3, 'fig', 20), (4, 'apple', 30)"));
        frame_ = std::make_unique<TFRResult>();
        frame_->SetQuery(&db_.query);
        frame_->resize(600, 300);
        elsewhere_ = new QLineEdit(frame_.get());
        frame_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame_.get()));
        db_.Open(QStringLiteral("SELECT a, b, c FROM t"));
    }
    void TearDown() override {
        frame_.reset();
        FreeAppSettings();
    }
    TDBGrid* Grid() { return frame_->DBGResult; }
    void WaitSorted() {
        ASSERT_TRUE(QTest::qWaitFor([this] { return !Grid()->Sorting(); }, 5000));
    }
    void Step(const QString& step) {
        if (step == u'R') {
            QTest::keyRelease(Grid(), Qt::Key_Control);
        } else if (step == u'F') {
            QApplication::setActiveWindow(frame_.get());
            elsewhere_->setFocus(Qt::TabFocusReason);
            if (Grid()->SortPending()) { // the window had no focus to lose: say it directly
                QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
                QApplication::sendEvent(Grid(), &out);
            }
        } else {
            const int column = step.mid(1).toInt();
            QHeaderView* header = Grid()->horizontalHeader();
            const QPoint pos(header->sectionViewportPosition(column) +
                                 header->sectionSize(column) / 2,
                             header->height() / 2);
            QTest::mouseClick(header->viewport(), Qt::LeftButton,
                              step[0] == u'c' ? Qt::ControlModifier : Qt::NoModifier, pos);
        }
        WaitSorted();
    }
    QString Markers() {
        QString markers;
        for (int i = 0; i < Grid()->ColumnCount(); ++i) {
            switch (Grid()->Column(i).SortMarker) {
            case TSortMarker::None:
                markers += u'-';
                break;
            case TSortMarker::Ascending:
                markers += u'A';
                break;
            case TSortMarker::Descending:
                markers += u'D';
                break;
            }
        }
        return markers;
    }
    QString Rows() {
        QStringList rows;
        for (int row = 0; row < Grid()->GridModel()->rowCount(); ++row)
            rows.append(Grid()->GridModel()->CellText(row, 0));
        return rows.join(u' ');
    }

    test::ConfigHomeGuard home_;
    test::SqliteDatabase db_;
    std::unique_ptr<TFRResult> frame_;
    QLineEdit* elsewhere_ = nullptr;
};

TEST_P(MarkerTest, ClicksStepTheMarkersAndOrderTheRows) {
    const MarkerCase& c = GetParam();
    const QString sql = db_.query.SQL();
    for (const QString& step : QString::fromUtf8(c.steps).split(u' '))
        Step(step);
    EXPECT_EQ(Markers(), QString::fromUtf8(c.markers));
    EXPECT_EQ(Rows(), QString::fromUtf8(c.rows));
    EXPECT_EQ(Grid()->SortPending(), c.pending);
    EXPECT_EQ(db_.query.SQL(), sql) << "the statement is never touched";
    EXPECT_EQ(db_.ColumnValues(0), (QStringList{"1", "2", "3", "4"}))
        << "the data set keeps the rows as they came";
}

INSTANTIATE_TEST_SUITE_P(Clicks, MarkerTest, ::testing::ValuesIn(kMarkerCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(MarkerTest, TheCurrentRowAndTheMemoFollowTheShownOrder) {
    Step(QStringLiteral("p1"));
    // Row 0 shows "apple" of record 2: the data set's current row is record 2.
    Grid()->SetCurrentCell(3, 1);
    EXPECT_EQ(db_.query.RecNo(), 1) << "pear, the last shown, is the first record";
    EXPECT_EQ(db_.query.Fields(1)->AsString(), QStringLiteral("pear"));
    db_.query.SetRecNo(3);
    EXPECT_EQ(Grid()->currentIndex().row(), 2) << "fig is shown third";
}

TEST_F(MarkerTest, TitlesShowArrowsForTheMarkers) {
    Grid()->SetFlat(true);
    QHeaderView* header = Grid()->horizontalHeader();
    const QImage before = header->grab().toImage();
    Step(QStringLiteral("p1"));
    const QImage ascending = header->grab().toImage();
    Step(QStringLiteral("p1"));
    const QImage descending = header->grab().toImage();
    EXPECT_NE(before, ascending);
    EXPECT_NE(ascending, descending) << "the arrow turns";
}

TEST_F(MarkerTest, ANewResultStartsWithoutMarkersAndAnOrderingInFlightIsDropped) {
    Step(QStringLiteral("p1"));
    QTest::mouseClick(Grid()->horizontalHeader()->viewport(), Qt::LeftButton, {},
                      QPoint(Grid()->horizontalHeader()->sectionViewportPosition(2) + 5, 5));
    db_.Open(QStringLiteral("SELECT c, a FROM t"));
    WaitSorted();
    QTest::qWait(50);
    EXPECT_EQ(Markers(), QStringLiteral("--"));
    EXPECT_EQ(Rows(), QStringLiteral("20 10 20 30"));
}

// --- values ------------------------------------------------------------------------

TResultStorage OneColumn(TFieldType type, const QList<QVariant>& values) {
    TResultStorage storage;
    storage.Reset({{QStringLiteral("v"), type}});
    for (const QVariant& value : values) {
        storage.AppendVariant(0, value);
        storage.FinishRow();
    }
    return storage;
}

QList<int> Sorted(const TResultStorage& storage, bool descending = false,
                  TNullOrder nulls = TNullOrder::Low, const QLocale& locale = QLocale::c()) {
    const std::vector<int> order = TRowSortInput(storage, {{1, descending}}, nulls, locale).Sort();
    return QList<int>(order.begin(), order.end());
}

struct ValueCase {
    const char* name;
    TFieldType type;
    QList<QVariant> values;
    QList<int> ascending; // rows of the storage, top to bottom
    QList<int> descending;
};

void PrintTo(const ValueCase& c, std::ostream* os) {
    *os << c.name;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

const ValueCase kValueCases[] = {
    {"Integers", ftLargeint, {10, -3, 9000000000LL, 0, 2}, {1, 3, 4, 0, 2}, {2, 0, 4, 3, 1}},
    {"FloatsWithInfinityAndNaN",
     ftFloat,
     {1.5, kNaN, -kInf, 0.25, kInf},
     {2, 3, 0, 4, 1},
     {1, 4, 0, 3, 2}},
    {"DecimalsByValueNotByText",
     ftFMTBcd,
     {"10", "9.5", "-2", "100.25", "-10", "0.0", "-0.5", "9.50000000000000000001"},
     {4, 2, 6, 5, 1, 7, 0, 3},
     {3, 0, 7, 1, 5, 6, 2, 4}},
    {"DecimalsBeyondDoublePrecision",
     ftBCD,
     {"12345678901234567890.2", "12345678901234567890.1", "NaN", "-Infinity", "Infinity"},
     {3, 1, 0, 4, 2},
     {2, 4, 0, 1, 3}},
    {"Dates",
     ftDate,
     {QDate(2024, 1, 2), QDate(1999, 12, 31), QDate(2024, 1, 1)},
     {1, 2, 0},
     {0, 2, 1}},
    {"DateTimes",
     ftDateTime,
     {QDateTime(QDate(2024, 1, 1), QTime(12, 0)), QDateTime(QDate(2024, 1, 1), QTime(9, 30))},
     {1, 0},
     {0, 1}},
    {"Booleans", ftBoolean, {true, false, true}, {1, 0, 2}, {0, 2, 1}},
    {"Bytes",
     ftBlob,
     {QByteArray("\x02"), QByteArray("\x01\xff"), QByteArray("\x01")},
     {2, 1, 0},
     {0, 1, 2}},
    {"BytesSharingLongPrefixes",
     ftBlob,
     {QByteArray("xxxxxxxxxxxxxxxxxxxxB"), QByteArray("xxxxxxxxxxxxxxxxxxxxA"),
      QByteArray("xxxxxxxxxxxxxxxxxxxx"), QByteArray("xxxxxxxxxxxxxxxxxxxxA\0", 22)},
     {2, 1, 3, 0},
     {0, 3, 1, 2}},
    {"TextSharingLongPrefixesInTheCLocale",
     ftString,
     {"customer 10", "customer 9", "Customer 10", "customer 10 and more than sixteen bytes",
      "customer 10"},
     {2, 0, 4, 3, 1},
     {1, 3, 0, 4, 2}},
    {"TextKeepsTiesInTheResultsOrder", ftString, {"b", "a", "b", "a"}, {1, 3, 0, 2}, {0, 2, 1, 3}},
};

class ValueOrderTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ValueOrderTest, AscendingAndDescending) {
    const ValueCase& c = GetParam();
    const TResultStorage storage = OneColumn(c.type, c.values);
    EXPECT_EQ(Sorted(storage), c.ascending);
    // Equal values keep their order both ways.
    EXPECT_EQ(Sorted(storage, true), c.descending);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ValueOrderTest, ::testing::ValuesIn(kValueCases),
                         [](const auto& p) { return std::string(p.param.name); });

struct NullCase {
    const char* name;
    TNullOrder nulls;
    QList<int> ascending;
    QList<int> descending;
};

// Values 2, NULL, 1: rows 0, 1, 2.
void PrintTo(const NullCase& c, std::ostream* os) {
    *os << c.name;
}

const NullCase kNullCases[] = {
    {"LowFirstAscendingLastDescending", TNullOrder::Low, {1, 2, 0}, {0, 2, 1}},
    {"HighLastAscendingFirstDescending", TNullOrder::High, {2, 0, 1}, {1, 0, 2}},
    {"AlwaysFirst", TNullOrder::AlwaysFirst, {1, 2, 0}, {1, 0, 2}},
    {"AlwaysLast", TNullOrder::AlwaysLast, {2, 0, 1}, {0, 2, 1}},
};

class NullOrderTest : public ::testing::TestWithParam<NullCase> {};

TEST_P(NullOrderTest, NullsGoWhereTheEngineSays) {
    const NullCase& c = GetParam();
    const TResultStorage storage = OneColumn(ftInteger, {2, QVariant(), 1});
    EXPECT_EQ(Sorted(storage, false, c.nulls), c.ascending);
    EXPECT_EQ(Sorted(storage, true, c.nulls), c.descending);
}

INSTANTIATE_TEST_SUITE_P(Placements, NullOrderTest, ::testing::ValuesIn(kNullCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(RowSortInputTest, SeveralColumnsInPrecedenceAndACancelledSortGivesNothing) {
    TResultStorage storage;
    storage.Reset({{QStringLiteral("a"), ftInteger}, {QStringLiteral("b"), ftString, 10}});
    const QList<std::pair<int, const char*>> rows = {{2, "x"}, {1, "y"}, {2, "a"}, {1, "b"}};
    for (const auto& [a, b] : rows) {
        storage.AppendInt(0, a);
        storage.AppendText(1, b, std::strlen(b));
        storage.FinishRow();
    }
    const TRowSortInput input(storage, {{1, true}, {2, false}}, TNullOrder::Low, QLocale::c());
    EXPECT_EQ(input.Sort(), (std::vector<int>{2, 0, 3, 1}));
    std::atomic<bool> cancel = true;
    EXPECT_TRUE(input.Sort(&cancel).empty());
    const TRowSortInput outOfRange(storage, {{9, false}}, TNullOrder::Low);
    EXPECT_TRUE(outOfRange.Empty());
    EXPECT_EQ(outOfRange.Sort(), (std::vector<int>{0, 1, 2, 3})) << "the result's own order";
}

// Text ordered in memory agrees with the locale's collator, for text of
// plain ASCII (which has a quick way of its own where the locale allows)
// and for text beyond it, in locales with and without letters that join.
class CollatorAgreementTest : public ::testing::TestWithParam<const char*> {};

TEST_P(CollatorAgreementTest, TextComesInTheCollatorsOrder) {
    const QLocale locale(QString::fromLatin1(GetParam()));
    const QString asciiLetters = QStringLiteral("aAbBcChHzZ -_.,'0129");
    const QString allLetters = asciiLetters + QString::fromUtf8("äÄåÅéœ");
    for (const QString& letters : {asciiLetters, allLetters}) {
        SCOPED_TRACE(letters.toStdString());
        QList<QVariant> values;
        quint32 x = 12345;
        for (int i = 0; i < 3000; ++i) {
            QString text;
            x = x * 1103515245 + 12345;
            const int length = static_cast<int>((x >> 16) % 7);
            for (int j = 0; j < length; ++j) {
                x = x * 1103515245 + 12345;
                text += letters[static_cast<int>((x >> 16) % letters.size())];
            }
            values.append(text);
        }
        const TResultStorage storage = OneColumn(ftString, values);
        const QCollator collator(locale);
        for (const bool descending : {false, true}) {
            QList<int> expected(values.size());
            std::iota(expected.begin(), expected.end(), 0);
            std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
                const int c = collator.compare(values[a].toString(), values[b].toString());
                return descending ? c > 0 : c < 0;
            });
            EXPECT_EQ(Sorted(storage, descending, TNullOrder::Low, locale), expected)
                << (descending ? "descending" : "ascending");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Locales, CollatorAgreementTest,
                         ::testing::Values("en_US", "de_DE", "sv_SE", "da_DK", "cs_CZ", "fr_FR"));

// Several columns whose first has many equal values, NULLs among them:
// the same order as comparing row by row with the collator.
TEST(RowSortInputTest, ManyTiesInTheFirstOfSeveralColumns) {
    TResultStorage storage;
    storage.Reset({{QStringLiteral("name"), ftString, 20}, {QStringLiteral("n"), ftInteger}});
    const QStringList names = {QStringLiteral("pear"), QStringLiteral("Apple"),
                               QStringLiteral("apple"), QString(), QStringLiteral("fig")};
    QList<std::pair<QString, int>> rows;
    for (int i = 0; i < 600; ++i) {
        const QString name = names[(i * 7) % names.size()];
        rows.append({name, (i * 37) % 11});
        if (name.isNull())
            storage.AppendNull(0);
        else
            storage.AppendText(0, name);
        storage.AppendInt(1, rows.back().second);
        storage.FinishRow();
    }
    for (const char* name : {"C", "en_US"}) {
        const QLocale locale(QString::fromLatin1(name));
        const QCollator collator(locale);
        QList<int> expected(rows.size());
        std::iota(expected.begin(), expected.end(), 0);
        // Name descending (NULLs last, as SQLite puts them), then n ascending.
        std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
            const QString& x = rows[a].first;
            const QString& y = rows[b].first;
            if (x.isNull() != y.isNull())
                return y.isNull();
            if (!x.isNull()) {
                const int c =
                    locale.language() == QLocale::C ? x.compare(y) : collator.compare(x, y);
                if (c != 0)
                    return c > 0;
            }
            return rows[a].second < rows[b].second;
        });
        const std::vector<int> order =
            TRowSortInput(storage, {{1, true}, {2, false}}, TNullOrder::Low, locale).Sort();
        EXPECT_EQ(QList<int>(order.begin(), order.end()), expected) << name;
    }
}

// --- text by the user's locale ---------------------------------------------------------

struct CollationCase {
    const char* name;
    const char* locale;
    const char* ascending;
};

// The values as they come: "b B a Ä z" (byte order would be "B a b z Ä").
void PrintTo(const CollationCase& c, std::ostream* os) {
    *os << c.name;
}

const CollationCase kCollationCases[] = {
    {"EnglishPutsUmlautsWithTheirLetter", "en_US", "a Ä b B z"},
    {"GermanPutsUmlautsWithTheirLetter", "de_DE", "a Ä b B z"},
    {"SwedishPutsAUmlautAfterZ", "sv_SE", "a b B z Ä"},
};

class CollationTest : public ::testing::TestWithParam<CollationCase> {
protected:
    void SetUp() override {
        CreateAppSettings();
        saved_ = QLocale();
        QLocale::setDefault(QLocale(QString::fromLatin1(GetParam().locale)));
    }
    void TearDown() override {
        QLocale::setDefault(saved_);
        FreeAppSettings();
    }
    test::ConfigHomeGuard home_;
    QLocale saved_;
};

TEST_P(CollationTest, TitleClickOrdersTextByTheUsersLocale) {
    test::SqliteDatabase db;
    db.Exec(QStringLiteral("CREATE TABLE w (v VARCHAR(5))"));
    db.Exec(QString::fromUtf8("INSERT INTO w VALUES ('b'), ('B'), ('a'), ('Ä'), ('z')"));
    TFRResult frame;
    frame.SetQuery(&db.query);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    db.Open(QStringLiteral("SELECT v FROM w"));
    QHeaderView* header = frame.DBGResult->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionSize(0) / 2, header->height() / 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame.DBGResult->Sorting(); }, 5000));
    QStringList shown;
    for (int row = 0; row < frame.DBGResult->GridModel()->rowCount(); ++row)
        shown.append(frame.DBGResult->GridModel()->CellText(row, 0));
    EXPECT_EQ(shown.join(u' '), QString::fromUtf8(GetParam().ascending));
}

INSTANTIATE_TEST_SUITE_P(Locales, CollationTest, ::testing::ValuesIn(kCollationCases),
                         [](const auto& p) { return std::string(p.param.name); });

// --- NULLs where each engine puts them ---------------------------------------------------

enum class Reach { Native, Odbc };

struct EngineCase {
    const char* name;
    bool postgres;
    Reach reach;
    const char* odbcDriver;
    bool nullsFirstAscending;
};

void PrintTo(const EngineCase& c, std::ostream* os) {
    *os << c.name;
}

const EngineCase kEngineCases[] = {
    {"SqliteNative", false, Reach::Native, nullptr, true},
    {"SqliteOdbc", false, Reach::Odbc, "SQLite3", true},
    {"PostgresNative", true, Reach::Native, nullptr, false},
    {"PostgresOdbc", true, Reach::Odbc, "PostgreSQL Unicode", false},
};

class EngineNullTest : public ::testing::TestWithParam<EngineCase> {
protected:
    void SetUp() override {
        const EngineCase& c = GetParam();
        if (c.postgres && qEnvironmentVariable("TESSALY_TEST_PG_HOST").isEmpty()) {
            if (test::InCi())
                FAIL() << "TESSALY_TEST_PG_* is not set: no PostgreSQL server to test against";
            GTEST_SKIP() << "no PostgreSQL test server (TESSALY_TEST_PG_*)";
        }
        if (c.reach == Reach::Odbc &&
            !OdbcDriverNames().contains(QString::fromLatin1(c.odbcDriver))) {
            if (test::InCi())
                FAIL() << "ODBC driver " << c.odbcDriver << " is not installed";
            GTEST_SKIP() << "ODBC driver " << c.odbcDriver << " is not installed";
        }
        CreateAppSettings();
        QString cs;
        if (!c.postgres && c.reach == Reach::Native)
            cs = QStringLiteral("Provider=SQLite;Data Source=%1;Create=true");
        else if (!c.postgres)
            cs = QStringLiteral("Provider=ODBC;Driver=SQLite3;Database=%1");
        if (!c.postgres) {
            cs = cs.arg(dir_.filePath(QStringLiteral("nulls.db")));
        } else if (c.reach == Reach::Native) {
            cs = test::PgAdminString();
        } else {
            cs = QStringLiteral("Provider=ODBC;Driver={%1};Server=%2;Port=%3;Database=%4;Uid=%5")
                     .arg(QString::fromLatin1(c.odbcDriver),
                          qEnvironmentVariable("TESSALY_TEST_PG_HOST"),
                          qEnvironmentVariable("TESSALY_TEST_PG_PORT"),
                          qEnvironmentVariable("TESSALY_TEST_PG_DATABASE"),
                          qEnvironmentVariable("TESSALY_TEST_PG_USER"));
        }
        connection_.SetConnectionString(cs);
        connection_.Open();
        query_.SetConnection(&connection_);
    }
    void TearDown() override { FreeAppSettings(); }

    // The first column of `sql` as the engine gives it.
    QStringList EngineRows(const QString& sql) {
        TDBQuery q;
        q.SetConnection(&connection_);
        q.SetSQL(sql);
        q.Open();
        QStringList rows;
        for (qint64 row = 0; row < q.RecordCount(); ++row)
            rows.append(q.Storage().Text(row, 0));
        return rows;
    }

    test::ConfigHomeGuard home_;
    QTemporaryDir dir_;
    TDBConnection connection_;
    TDBQuery query_;
};

TEST_P(EngineNullTest, TheGridPutsNullsWhereTheEngineDoes) {
    const QString values =
        QStringLiteral("(SELECT 3 AS v UNION ALL SELECT NULL UNION ALL SELECT 1 UNION ALL "
                       "SELECT NULL UNION ALL SELECT 2) AS x");
    TFRResult frame;
    frame.SetQuery(&query_);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    query_.SetSQL(QStringLiteral("SELECT v FROM ") + values);
    query_.Open();
    auto shown = [&] {
        QStringList rows;
        for (int row = 0; row < frame.DBGResult->GridModel()->rowCount(); ++row)
            rows.append(frame.DBGResult->GridModel()->CellText(row, 0));
        return rows;
    };
    auto click = [&] {
        QHeaderView* header = frame.DBGResult->horizontalHeader();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionSize(0) / 2, header->height() / 2));
        return QTest::qWaitFor([&] { return !frame.DBGResult->Sorting(); }, 5000);
    };
    ASSERT_TRUE(click());
    const QStringList ascending = shown();
    EXPECT_EQ(ascending, EngineRows(QStringLiteral("SELECT v FROM ") + values +
                                    QStringLiteral(" ORDER BY v")));
    EXPECT_EQ(ascending.first().isEmpty(), GetParam().nullsFirstAscending);
    ASSERT_TRUE(click());
    EXPECT_EQ(shown(), EngineRows(QStringLiteral("SELECT v FROM ") + values +
                                  QStringLiteral(" ORDER BY v DESC")));
}

INSTANTIATE_TEST_SUITE_P(Engines, EngineNullTest, ::testing::ValuesIn(kEngineCases),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
