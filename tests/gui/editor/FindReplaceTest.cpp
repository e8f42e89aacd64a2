// Find and replace in the SQL editor, driven with the keys a user presses.
#include "console/SQLEditFR.h"
#include "platform/editor/EditorSearch.h"
#include "platform/editor/FindBar.h"
#include "platform/editor/TextEditor.h"
#include "platform/vcl/Exception.h"
#include "settings/Settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

// Each match FindNext selects in turn, as "line:index-index" of the
// selection, starting with the caret at the top; the last one wraps.
struct FindCase {
    const char* name;
    const char* text;
    TSearchOptions options;
    std::vector<const char*> selections;
};

TSearchOptions Opts(const char* text, bool matchCase, bool wholeWord, bool regex) {
    return {QString::fromUtf8(text), matchCase, wholeWord, regex};
}

QString Selection(QsciScintilla& editor) {
    int l1, i1, l2, i2;
    editor.getSelection(&l1, &i1, &l2, &i2);
    return QStringLiteral("%1:%2-%3").arg(l1).arg(i1).arg(i2);
}

class FindTest : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindTest, SelectsEachMatchInTurnAndWraps) {
    TTextEditor editor;
    editor.setText(QString::fromUtf8(GetParam().text));
    TEditorSearch search(&editor);
    for (const char* expected : GetParam().selections) {
        if (!expected) {
            EXPECT_FALSE(search.FindNext(GetParam().options));
            continue;
        }
        ASSERT_TRUE(search.FindNext(GetParam().options)) << expected;
        EXPECT_EQ(Selection(editor).toStdString(), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Options, FindTest,
    ::testing::Values(
        FindCase{"IgnoresCase",
                 "Select id;\nselect ID",
                 Opts("id", false, false, false),
                 {"0:7-9", "1:7-9", "0:7-9"}},
        FindCase{"MatchCase",
                 "Select id;\nselect ID",
                 Opts("ID", true, false, false),
                 {"1:7-9", "1:7-9"}},
        FindCase{"WholeWord", "select idx, id, rid", Opts("id", false, true, false), {"0:12-14"}},
        FindCase{"RegularExpression",
                 "a1 b22 c333",
                 Opts("[a-z]\\d{2,}", false, false, true),
                 {"0:3-6", "0:7-11", "0:3-6"}},
        FindCase{
            "NonAscii", "select 'Grüße', 'grüße'", Opts("GRÜSSE", false, false, false), {nullptr}},
        FindCase{"NonAsciiFound",
                 "select 'Grüße', 'grüße'",
                 Opts("grüße", true, false, false),
                 {"0:17-22"}},
        FindCase{"Missing", "select 1", Opts("nothing", false, false, false), {nullptr}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(EditorSearch, FindPreviousGoesBackAndWraps) {
    TTextEditor editor;
    editor.setText(QStringLiteral("x1 x2 x3"));
    editor.setCursorPosition(0, 4);
    TEditorSearch search(&editor);
    const TSearchOptions options = Opts("x\\d", false, false, true);
    ASSERT_TRUE(search.FindPrevious(options));
    EXPECT_EQ(Selection(editor), QStringLiteral("0:0-2"));
    ASSERT_TRUE(search.FindPrevious(options));
    EXPECT_EQ(Selection(editor), QStringLiteral("0:6-8"));
}

struct ReplaceCase {
    const char* name;
    const char* text;
    TSearchOptions options;
    const char* replacement;
    int count;
    const char* result;
};

class ReplaceAllTest : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceAllTest, ReplacesEveryMatchAndOneUndoTakesThemBack) {
    TTextEditor editor;
    const QString original = QString::fromUtf8(GetParam().text);
    editor.setText(original);
    editor.SendScintilla(QsciScintilla::SCI_EMPTYUNDOBUFFER);
    TEditorSearch search(&editor);
    EXPECT_EQ(search.ReplaceAll(GetParam().options, QString::fromUtf8(GetParam().replacement)),
              GetParam().count);
    EXPECT_EQ(editor.text().toStdString(), GetParam().result);
    editor.undo();
    EXPECT_EQ(editor.text(), original);
    EXPECT_FALSE(editor.isUndoAvailable()) << "one undo step";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceAllTest,
    ::testing::Values(
        ReplaceCase{"Plain", "a.b a.b", Opts("a.b", false, false, false), "c", 2, "c c"},
        ReplaceCase{"ReplacementHoldsTheText", "ab", Opts("a", false, false, false), "aa", 1,
                    "aab"},
        ReplaceCase{"WholeWordKeepsLongerNames", "id idx id", Opts("id", false, true, false), "key",
                    2, "key idx key"},
        ReplaceCase{"Groups", "t1.a, t2.b", Opts("(t\\d)\\.(\\w)", false, false, true), "\\2@\\1",
                    2, "a@t1, b@t2"},
        ReplaceCase{"EmptyMatchesEndTheLoop", "ab\ncd", Opts("^", false, false, true), "-- ", 2,
                    "-- ab\n-- cd"},
        ReplaceCase{"NonAscii", "'Grüße' 'Grüße'", Opts("ü", true, false, false), "ue", 2,
                    "'Grueße' 'Grueße'"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(EditorSearch, ABrokenExpressionIsReportedAndChangesNothing) {
    TTextEditor editor;
    editor.setText(QStringLiteral("select (1)"));
    TEditorSearch search(&editor);
    try {
        search.ReplaceAll(Opts("(1", false, false, true), QStringLiteral("x"));
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Invalid regular expression")))
            << e.Message().toStdString();
    }
    EXPECT_EQ(editor.text(), QStringLiteral("select (1)"));
}

class FindBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        CreateAppSettings();
        frame = std::make_unique<TFRSQLEdit>();
        frame->SetReadOnly(false);
        frame->show();
        QApplication::setActiveWindow(frame.get());
        frame->SynESQL->setText(QStringLiteral("select a from t;\nselect b from t;\nselect A;"));
        frame->SynESQL->setCursorPosition(0, 0);
        frame->SynESQL->setFocus();
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        frame.reset();
        FreeAppSettings();
    }
    void Press(QWidget* to, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(to, static_cast<Qt::Key>(key), modifiers);
    }
    std::unique_ptr<TFRSQLEdit> frame;
};

TEST_F(FindBarTest, CtrlFEnterF3AndShiftF3WalkTheMatches) {
    Press(frame->SynESQL, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(frame->FindBar->isVisible());
    EXPECT_TRUE(frame->FindBar->EFind->hasFocus());
    QTest::keyClicks(frame->FindBar->EFind, QStringLiteral("from t"));
    Press(frame->FindBar->EFind, Qt::Key_Return);
    EXPECT_EQ(Selection(*frame->SynESQL), QStringLiteral("0:9-15"));
    Press(frame->FindBar->EFind, Qt::Key_Escape);
    EXPECT_FALSE(frame->FindBar->isVisible());
    EXPECT_TRUE(frame->SynESQL->hasFocus());
    Press(frame->SynESQL, Qt::Key_F3);
    EXPECT_EQ(Selection(*frame->SynESQL), QStringLiteral("1:9-15"));
    Press(frame->SynESQL, Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(Selection(*frame->SynESQL), QStringLiteral("0:9-15"));

    // Whole word and case: "a" alone, then only "A".
    Press(frame->SynESQL, Qt::Key_F, Qt::ControlModifier);
    frame->FindBar->EFind->setText(QStringLiteral("A"));
    QTest::mouseClick(frame->FindBar->ChBMatchCase, Qt::LeftButton);
    Press(frame->FindBar->EFind, Qt::Key_Return);
    EXPECT_EQ(Selection(*frame->SynESQL), QStringLiteral("2:7-8"));

    frame->FindBar->EFind->setText(QStringLiteral("nowhere"));
    Press(frame->FindBar->EFind, Qt::Key_Return);
    EXPECT_EQ(frame->FindBar->LStatus->text(), QStringLiteral("Not found"));
}

TEST_F(FindBarTest, CtrlHReplaceAllIsUndoneInOneStep) {
    const QString original = frame->SynESQL->text();
    Press(frame->SynESQL, Qt::Key_H, Qt::ControlModifier);
    ASSERT_TRUE(frame->FindBar->EReplace->isVisible());
    QTest::keyClicks(frame->FindBar->EFind, QStringLiteral("select"));
    frame->FindBar->EReplace->setText(QStringLiteral("SELECT"));
    QTest::mouseClick(frame->FindBar->BtnReplaceAll, Qt::LeftButton);
    EXPECT_EQ(frame->FindBar->LStatus->text(), QStringLiteral("3 replaced"));
    EXPECT_EQ(frame->SynESQL->text(),
              QStringLiteral("SELECT a from t;\nSELECT b from t;\nSELECT A;"));
    frame->SynESQL->setFocus();
    Press(frame->SynESQL, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(frame->SynESQL->text(), original);

    // A broken expression is said in the bar, in red, and nothing changes.
    QTest::mouseClick(frame->FindBar->ChBRegExp, Qt::LeftButton);
    frame->FindBar->EFind->setText(QStringLiteral("sel[ect"));
    QTest::mouseClick(frame->FindBar->BtnReplaceAll, Qt::LeftButton);
    EXPECT_TRUE(frame->FindBar->LStatus->text().startsWith(QStringLiteral("Invalid regular")));
    EXPECT_EQ(frame->SynESQL->text(), original);
}

TEST_F(FindBarTest, AReadOnlyEditorFindsButNeverReplaces) {
    frame->SetReadOnly(true);
    Press(frame->SynESQL, Qt::Key_H, Qt::ControlModifier);
    EXPECT_TRUE(frame->FindBar->isVisible());
    EXPECT_FALSE(frame->FindBar->EReplace->isVisible());
    frame->FindBar->EFind->setText(QStringLiteral("select"));
    EXPECT_EQ(frame->FindBar->ReplaceAll(), 0);
    EXPECT_TRUE(frame->FindBar->FindNext());
}

} // namespace
