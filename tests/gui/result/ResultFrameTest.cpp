#include "console/MemoViewFM.h"
#include "console/ResultFR.h"
#include "platform/grid/DBGrid.h"
#include "platform/grid/GridHeader.h"
#include "platform/grid/GridModel.h"
#include "platform/grid/GridPrintPreview.h"
#include "platform/vcl/ActionUpdater.h"
#include "platform/vcl/Exception.h"
#include "settings/GridSettings.h"
#include "settings/Settings.h"

#include "../grid/SqliteFixture.h"
#include "support/ModalHelper.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

class ResultFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        CreateAppSettings();
        db_.Exec(QStringLiteral("CREATE TABLE t (a INTEGER, b VARCHAR(10), c INTEGER, "
                                "memo TEXT, flag BOOLEAN)"));
        db_.Exec(QStringLiteral(
            "INSERT INTO t VALUES (1, 'pear', 20, 'one', 1), (2, 'apple', 10, "
            "'first line' || char(13, 10) || 'second line' || char(13, 10) || 'third line', 0), "
            "(3, 'fig', 20, NULL, NULL), (4, 'apple', 30, 'four', 1)"));
    }
    void TearDown() override { FreeAppSettings(); }

    // A frame made the way a console makes it: constructor, then SetQuery.
    std::unique_ptr<TFRResult> MakeFrame() {
        auto frame = std::make_unique<TFRResult>();
        frame->SetQuery(&db_.query);
        frame->resize(700, 400);
        frame->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
        return frame;
    }
    static bool Enabled(TFRResult& frame, QAction* action) {
        frame.ALResult->UpdateNow();
        return action->isEnabled();
    }
    static void ClickTitle(TFRResult& frame, int column, Qt::KeyboardModifiers modifiers = {}) {
        QHeaderView* header = frame.DBGResult->horizontalHeader();
        const QPoint pos(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                         header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, modifiers, pos);
    }

    test::ConfigHomeGuard home_;
    test::SqliteDatabase db_;
};

TEST_F(ResultFrameTest, ExportAndPrintNeedAnOpenQueryWithRows) {
    auto frame = MakeFrame();
    EXPECT_FALSE(Enabled(*frame, frame->acExport)) << "before the first execution";
    EXPECT_FALSE(Enabled(*frame, frame->acPrint));

    db_.Open(QStringLiteral("SELECT * FROM t WHERE a > 100"));
    EXPECT_FALSE(Enabled(*frame, frame->acExport)) << "no rows";
    EXPECT_FALSE(Enabled(*frame, frame->acPrint));
    EXPECT_EQ(frame->StatusPanelText(1), QStringLiteral("0"));

    db_.Open(QStringLiteral("SELECT * FROM t WHERE a = 1"));
    EXPECT_TRUE(Enabled(*frame, frame->acExport)) << "one row";
    EXPECT_TRUE(Enabled(*frame, frame->acPrint));

    db_.query.SetSQL(QStringLiteral("SELECT * FROM nowhere"));
    EXPECT_THROW(db_.query.Open(), Exception);
    EXPECT_FALSE(Enabled(*frame, frame->acExport)) << "after a failed execution";
    EXPECT_FALSE(Enabled(*frame, frame->acPrint));
}

TEST_F(ResultFrameTest, StatusBarShowsTheRecordCount) {
    auto frame = MakeFrame();
    EXPECT_EQ(frame->StatusPanelText(0), QStringLiteral("Records Fetched"));
    EXPECT_EQ(frame->StatusPanelText(1), QString());
    db_.Open(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                            "WHERE i < 12345) SELECT i FROM n"));
    EXPECT_EQ(frame->StatusPanelText(1), QStringLiteral("12345"));
    EXPECT_EQ(frame->DBGResult->GridModel()->rowCount(), 12345);
    EXPECT_EQ(frame->StatusPanelText(2), QString());
}

TEST_F(ResultFrameTest, AfterOpenPreparesTheColumns) {
    auto frame = MakeFrame();
    db_.Open(QStringLiteral("SELECT * FROM t"));
    TDBGrid* grid = frame->DBGResult;
    ASSERT_EQ(grid->ColumnCount(), 5);
    for (int i = 0; i < grid->ColumnCount(); ++i) {
        EXPECT_EQ(grid->Column(i).TitleAlignment, Qt::AlignCenter);
        EXPECT_TRUE(grid->Column(i).TitleButton);
        EXPECT_EQ(grid->Column(i).SortMarker, TSortMarker::None);
    }
    EXPECT_EQ(grid->Column(3).ButtonStyle, TEditButtonStyle::Ellipsis) << "TEXT is a memo";
    EXPECT_TRUE(grid->Column(3).AlwaysShowEditButton);
    EXPECT_TRUE(grid->Column(3).EndEllipsis);
    EXPECT_EQ(grid->Column(1).ButtonStyle, TEditButtonStyle::None);
    EXPECT_TRUE(grid->Column(4).Checkboxes);
    EXPECT_FALSE(grid->Column(0).Checkboxes);
    TGridModel* model = grid->GridModel();
    EXPECT_EQ(model->data(model->index(0, 4), Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(model->data(model->index(1, 4), Qt::CheckStateRole).toInt(), Qt::Unchecked);

    const QList<TExportColumn> columns = frame->ExportColumns();
    ASSERT_EQ(columns.size(), 5);
    EXPECT_EQ(columns[3].Field, 3);
    EXPECT_EQ(columns[3].Title, QStringLiteral("memo"));
    grid->horizontalHeader()->moveSection(3, 0);
    grid->setColumnHidden(1, true);
    const QList<TExportColumn> shown = frame->ExportColumns();
    ASSERT_EQ(shown.size(), 4);
    EXPECT_EQ(shown[0].Title, QStringLiteral("memo")) << "grid order";
    EXPECT_EQ(shown[1].Title, QStringLiteral("a"));
}

TEST_F(ResultFrameTest, MemoButtonOpensTheRowsTextAsLines) {
    auto frame = MakeFrame();
    db_.Open(QStringLiteral("SELECT * FROM t"));
    TDBGrid* grid = frame->DBGResult;
    QString title;
    QStringList lines;
    bool wraps = true;
    bool readOnly = false;
    test::ModalWatcher watcher([&](QWidget* modal) {
        auto* view = qobject_cast<TFMMemoView*>(modal);
        ASSERT_NE(view, nullptr);
        title = view->windowTitle();
        for (QTextBlock b = view->REMemo->document()->begin(); b.isValid(); b = b.next())
            lines.append(b.text());
        wraps = view->REMemo->lineWrapMode() != QPlainTextEdit::NoWrap;
        readOnly = view->REMemo->isReadOnly();
        QTest::keyClick(view->REMemo, Qt::Key_X); // cannot change the text
        QTest::keyClick(view->REMemo, Qt::Key_Escape);
    });
    const QRect cell = grid->visualRect(grid->GridModel()->index(1, 3));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, TDBGrid::EditButtonRect(cell).center());
    ASSERT_TRUE(watcher.ModalSeen());
    EXPECT_EQ(title, QStringLiteral("Memo View"));
    EXPECT_EQ(lines, (QStringList{"first line", "second line", "third line"}));
    EXPECT_FALSE(wraps);
    EXPECT_TRUE(readOnly);
    EXPECT_EQ(db_.query.RecNo(), 2) << "the clicked row became the current one";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "Escape closed the viewer";
}

TEST(MemoViewTest, EscapeClosesWithCancelAndOtherKeysStayInTheText) {
    QString after;
    test::ModalWatcher watcher([&](QWidget* modal) {
        auto* view = static_cast<TFMMemoView*>(modal);
        QTest::keyClick(view->REMemo, Qt::Key_A);
        QTest::keyClick(view->REMemo, Qt::Key_End, Qt::ControlModifier);
        after = view->REMemo->toPlainText();
        EXPECT_TRUE(view->isVisible());
        QTest::keyClick(view->REMemo, Qt::Key_Escape);
    });
    const QString longLine(500, u'x');
    EXPECT_EQ(ShowMemoView(QStringLiteral("Memo View"), QStringLiteral("a\rb\n") + longLine),
              mrCancel);
    EXPECT_EQ(after, QStringLiteral("a\nb\n") + longLine);
}

TEST_F(ResultFrameTest, SettingsApplyOnceWhenTheFrameIsMade) {
    AppGridSettings->UseDichromaticColor = false;
    AppGridSettings->DichromaticColor = clRed;
    AppGridSettings->FlatStyle = true;
    AppGridSettings->IncSearch = false;
    AppGridSettings->PreferIncSearch = true;
    TFRResult plain;
    EXPECT_EQ(plain.DBGResult->EvenRowColor(), clWindow) << "all rows in the grid's colour";
    EXPECT_TRUE(plain.DBGResult->Flat());
    EXPECT_FALSE(plain.DBGResult->HasOption(dghIncSearch));
    EXPECT_TRUE(plain.DBGResult->HasOption(dghPreferIncSearch));
    const QColor base = plain.DBGResult->palette().color(QPalette::Base);
    EXPECT_EQ(plain.DBGResult->CellBackground(1, 0, false), base);

    AppGridSettings->UseDichromaticColor = true;
    TFRResult twoColour;
    EXPECT_EQ(twoColour.DBGResult->EvenRowColor(), clRed);
    EXPECT_EQ(twoColour.DBGResult->CellBackground(1, 0, false), QColor(Qt::red));
    EXPECT_EQ(twoColour.DBGResult->CellBackground(2, 0, false), base);
    EXPECT_EQ(plain.DBGResult->EvenRowColor(), clWindow) << "a made frame keeps its look";
}

struct TitleClickCase {
    const char* name;
    const char* sql;
    int clicks;        // plain clicks on the second title
    const char* shown; // the second column top to bottom afterwards
};

const TitleClickCase kTitleClickCases[] = {
    {"PlainStatement", "SELECT a, b, c FROM t", 1, "apple apple fig pear"},
    {"SecondClickDescends", "SELECT a, b, c FROM t", 2, "pear fig apple apple"},
    {"SemicolonAndComment", "SELECT a, b FROM t; -- every row", 1, "apple apple fig pear"},
    {"OrderByLine", "SELECT a, b FROM t\nORDER BY 1 DESC", 1, "apple apple fig pear"},
    {"OrderByInsideALine", "SELECT a, b FROM t ORDER BY 1", 1, "apple apple fig pear"},
    {"Parameters", "SELECT a, b FROM t WHERE c = :c", 1, "fig pear"},
};

class TitleClickTest : public ResultFrameTest,
                       public ::testing::WithParamInterface<TitleClickCase> {};

TEST_P(TitleClickTest, OrdersTheRowsHeldWithoutRunningAnything) {
    const TitleClickCase& c = GetParam();
    auto frame = MakeFrame();
    const QString sql = QString::fromUtf8(c.sql);
    db_.query.SetSQL(sql);
    if (db_.query.Parameters().Count() > 0)
        db_.query.Parameters().ParamByName(QStringLiteral("c")).SetValue(20);
    db_.query.Open();
    const QStringList asGiven = db_.ColumnValues(1);
    test::ModalWatcher watcher(
        [](QWidget* box) { test::PressMessageBoxButton(box, QStringLiteral("OK")); }, 500);
    for (int i = 0; i < c.clicks; ++i) {
        ClickTitle(*frame, 1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->DBGResult->Sorting(); }, 5000));
    }
    QStringList shown;
    TGridModel* model = frame->DBGResult->GridModel();
    for (int row = 0; row < model->rowCount(); ++row)
        shown.append(model->CellText(row, 1));
    EXPECT_EQ(shown.join(u' '), QString::fromUtf8(c.shown));
    EXPECT_EQ(frame->DBGResult->Column(1).SortMarker,
              c.clicks % 2 ? TSortMarker::Ascending : TSortMarker::Descending)
        << "the marker stays";
    EXPECT_EQ(db_.query.SQL(), sql) << "the statement is not touched";
    EXPECT_TRUE(db_.query.Active());
    EXPECT_EQ(db_.ColumnValues(1), asGiven) << "the data set keeps its rows as they came";
    EXPECT_EQ(frame->StatusPanelText(1), QString::number(model->rowCount()));
    QTest::qWait(20);
    EXPECT_FALSE(watcher.ModalSeen()) << watcher.SeenText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Statements, TitleClickTest, ::testing::ValuesIn(kTitleClickCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(ResultFrameTest, ExportRunsTheInstalledHandlerOrSaysItIsMissing) {
    auto frame = MakeFrame();
    db_.Open(QStringLiteral("SELECT * FROM t"));
    TFRResult::TExportHandler saved = TFRResult::ExportHandler();
    TFRResult::ExportHandler() = nullptr;
    ASSERT_TRUE(Enabled(*frame, frame->acExport));
    test::ModalWatcher watcher(
        [](QWidget* box) { test::PressMessageBoxButton(box, QStringLiteral("OK")); });
    frame->acExport->trigger();
    ASSERT_TRUE(watcher.ModalSeen());
    EXPECT_EQ(watcher.SeenText(), QStringLiteral("Export is not available in this build."));

    TFRResult* called = nullptr;
    TFRResult::ExportHandler() = [&](TFRResult& f) { called = &f; };
    frame->acExport->trigger();
    EXPECT_EQ(called, frame.get());
    TFRResult::ExportHandler() = saved;
}

TEST_F(ResultFrameTest, PrintOpensThePreviewOfTheGrid) {
    auto frame = MakeFrame();
    db_.Open(QStringLiteral("SELECT * FROM t"));
    bool preview = false;
    test::ModalWatcher watcher([&](QWidget* modal) {
        preview = qobject_cast<TGridPrintPreview*>(modal) != nullptr;
        modal->close();
    });
    ASSERT_TRUE(Enabled(*frame, frame->acPrint));
    frame->acPrint->trigger();
    ASSERT_TRUE(watcher.ModalSeen());
    EXPECT_TRUE(preview);
}

} // namespace
