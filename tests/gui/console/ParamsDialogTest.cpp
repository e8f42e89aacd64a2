// The parameter dialog and the memory table behind its rows.
#include "console/uSQLParams.h"
#include "platform/data/MemTable.h"
#include "platform/data/Parameters.h"
#include "platform/vcl/ModalResult.h"
#include "support/ModalHelper.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

TParameters Params(std::initializer_list<const char*> names) {
    TParameters p;
    for (const char* n : names)
        p.AddParameter(QLatin1String(n));
    return p;
}

// Shows the dialog, lets `fill` act on it, and answers ShowSQLParams' result.
int RunDialog(TParameters& params, const std::function<void(TFRMSQLParams&)>& fill) {
    test::ModalWatcher watcher([&](QWidget* w) {
        auto* dialog = qobject_cast<TFRMSQLParams*>(w);
        ASSERT_NE(dialog, nullptr);
        fill(*dialog);
    });
    const int result = ShowSQLParams(params);
    EXPECT_TRUE(watcher.ModalSeen());
    return result;
}

TEST(ParamsDialog, RowsInQueryOrderAndTypedValuesWrittenBack) {
    TParameters params = Params({"id", "name"});
    const int result = RunDialog(params, [](TFRMSQLParams& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Set SQL Params"));
        ASSERT_EQ(d.RowCount(), 2);
        EXPECT_EQ(d.ParamNameLabel(0)->text(), QStringLiteral("id"));
        EXPECT_EQ(d.ParamNameLabel(1)->text(), QStringLiteral("name"));
        EXPECT_FALSE(d.NullBox(0)->isChecked());
        QTest::keyClicks(d.ValueEdit(0), QStringLiteral("5"));
        QTest::keyClicks(d.ValueEdit(1), QStringLiteral("Smith"));
        QTest::mouseClick(d.BtnOK, Qt::LeftButton);
    });
    EXPECT_EQ(result, mrOk);
    EXPECT_EQ(params[0].AsString(), QStringLiteral("5"));
    EXPECT_EQ(params[1].AsString(), QStringLiteral("Smith"));
    EXPECT_FALSE(params[1].IsNull());
}

TEST(ParamsDialog, EmptyValueIsEmptyTextAndNullBoxMakesNull) {
    TParameters params = Params({"a", "b"});
    params[1].SetAsString(QStringLiteral("was"));
    RunDialog(params, [](TFRMSQLParams& d) {
        EXPECT_EQ(d.ValueEdit(1)->text(), QStringLiteral("was"));
        QTest::mouseClick(d.NullBox(1), Qt::LeftButton);
        QTest::mouseClick(d.BtnOK, Qt::LeftButton);
    });
    EXPECT_TRUE(params[0].IsAssigned());
    EXPECT_FALSE(params[0].IsNull());
    EXPECT_EQ(params[0].AsString(), QString());
    EXPECT_TRUE(params[1].IsNull());
}

TEST(ParamsDialog, NullParameterShowsTickedAndTypingUnticks) {
    TParameters params = Params({"x"});
    params[0].SetNull();
    RunDialog(params, [](TFRMSQLParams& d) {
        EXPECT_TRUE(d.NullBox(0)->isChecked());
        EXPECT_TRUE(d.ValueEdit(0)->text().isEmpty());
        QTest::keyClicks(d.ValueEdit(0), QStringLiteral("7"));
        EXPECT_FALSE(d.NullBox(0)->isChecked());
        QTest::mouseClick(d.BtnOK, Qt::LeftButton);
    });
    EXPECT_FALSE(params[0].IsNull());
    EXPECT_EQ(params[0].AsString(), QStringLiteral("7"));
}

TEST(ParamsDialog, EscapeCancelAndCloseBoxGiveCancelAndWriteNothing) {
    for (int way = 0; way < 3; ++way) {
        TParameters params = Params({"p"});
        params[0].SetAsString(QStringLiteral("kept"));
        const int result = RunDialog(params, [way](TFRMSQLParams& d) {
            QTest::keyClicks(d.ValueEdit(0), QStringLiteral("changed"));
            if (way == 0)
                QTest::keyClick(d.ValueEdit(0), Qt::Key_Escape);
            else if (way == 1)
                QTest::mouseClick(d.BtnCancel, Qt::LeftButton);
            else
                d.close();
        });
        EXPECT_EQ(result, mrCancel) << way;
        EXPECT_EQ(params[0].AsString(), QStringLiteral("kept")) << way;
    }
}

TEST(ParamsDialog, TenParametersShowEightRowsAndScrollToTheLast) {
    TParameters params = Params({"p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8", "p9", "p10"});
    RunDialog(params, [](TFRMSQLParams& d) {
        QTest::qWait(50);
        ASSERT_EQ(d.RowCount(), 10);
        EXPECT_EQ(d.DBCtrlGrid->viewport()->height(), 8 * 30);
        EXPECT_TRUE(d.DBCtrlGrid->verticalScrollBar()->isVisible());
        EXPECT_EQ(d.DBCtrlGrid->verticalScrollBar()->value(),
                  d.DBCtrlGrid->verticalScrollBar()->maximum());
        EXPECT_TRUE(d.ValueEdit(9)->hasFocus());
        EXPECT_EQ(d.MTParams->RecNo(), 10);
        QTest::mouseClick(d.BtnCancel, Qt::LeftButton);
    });
}

// Each row goes back to the occurrence it was loaded from; writing both to
// the first left the second occurrence with a stale value (bound as NULL on
// a first run).
TEST(ParamsDialog, ANameUsedTwiceWritesEachRowToItsOwnOccurrence) {
    TParameters params = Params({"id", "id"});
    params[1].SetAsString(QStringLiteral("old"));
    RunDialog(params, [](TFRMSQLParams& d) {
        ASSERT_EQ(d.RowCount(), 2);
        QTest::keyClicks(d.ValueEdit(0), QStringLiteral("first"));
        d.ValueEdit(1)->clear();
        QTest::keyClicks(d.ValueEdit(1), QStringLiteral("second"));
        QTest::mouseClick(d.BtnOK, Qt::LeftButton);
    });
    EXPECT_EQ(params[0].AsString(), QStringLiteral("first"));
    EXPECT_EQ(params[1].AsString(), QStringLiteral("second"));
}

TEST(ParamsDialog, LongValuesAreCutTo255Characters) {
    TParameters params = Params({"long"});
    params[0].SetAsString(QString(300, QLatin1Char('x')));
    RunDialog(params, [](TFRMSQLParams& d) {
        EXPECT_EQ(d.ValueEdit(0)->text().size(), 255);
        EXPECT_EQ(d.ValueEdit(0)->maxLength(), 255);
        QTest::mouseClick(d.BtnOK, Qt::LeftButton);
    });
    EXPECT_EQ(params[0].AsString().size(), 255);
}

} // namespace
