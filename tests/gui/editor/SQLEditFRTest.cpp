// The SQL editor frame: the look it takes from the editor settings, the
// table names it marks, its lines and its read-only mode.
#include "console/SQLEditFR.h"

#include "platform/editor/CompletionProposal.h"
#include "platform/editor/NameList.h"
#include "platform/editor/SQLHighlighter.h"
#include "platform/editor/TextEditor.h"
#include "platform/vcl/QtColors.h"
#include "platform/vcl/QtFont.h"
#include "settings/EditorSettings.h"
#include "settings/Settings.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

#include <QFontMetricsF>

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using Sci = QsciScintillaBase;

QColor FromBgr(long bgr) {
    return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                  static_cast<int>((bgr >> 16) & 0xFF));
}

QColor StyleFore(TTextEditor* editor, int style) {
    return FromBgr(editor->SendScintilla(Sci::SCI_STYLEGETFORE, style));
}
QColor StyleBack(TTextEditor* editor, int style) {
    return FromBgr(editor->SendScintilla(Sci::SCI_STYLEGETBACK, style));
}
bool StyleBold(TTextEditor* editor, int style) {
    // The Qt weight travels negated through the style's weight.
    return std::abs(editor->SendScintilla(Sci::SCI_STYLEGETWEIGHT, style)) >= QFont::DemiBold;
}
bool StyleItalic(TTextEditor* editor, int style) {
    return editor->SendScintilla(Sci::SCI_STYLEGETITALIC, style) != 0;
}
bool StyleUnderline(TTextEditor* editor, int style) {
    return editor->SendScintilla(Sci::SCI_STYLEGETUNDERLINE, style) != 0;
}
int StyleAt(TTextEditor* editor, long pos) {
    return static_cast<int>(editor->SendScintilla(Sci::SCI_GETSTYLEAT, pos));
}
QColor Rgb(const QColor& c) {
    return QColor(c.red(), c.green(), c.blue());
}

class SQLEditFRTest : public ::testing::Test {
protected:
    void SetUp() override { CreateAppSettings(); }
    void TearDown() override { FreeAppSettings(); }

    test::ConfigHomeGuard configHome_;
};

TEST_F(SQLEditFRTest, DefaultSettingsGiveNoHighlightingColours) {
    TFRSQLEdit frame;
    frame.GetTableNameList()->Add(QStringLiteral("Orders"));
    frame.GetLines()->SetText(QStringLiteral("select name, 'x', 12 from Orders -- all\n"));
    frame.SynESQL->recolor();

    const QColor text = Rgb(ColorToQColor(clWindowText));
    const QColor navy(0, 0, 0x80);
    for (int style = 0; style < SQLTokenClassCount; ++style) {
        SCOPED_TRACE(SQLTokenAttriName(style).toStdString());
        EXPECT_EQ(StyleFore(frame.SynESQL, style), text);
        EXPECT_EQ(StyleBack(frame.SynESQL, style), navy);
        EXPECT_FALSE(StyleBold(frame.SynESQL, style));
        EXPECT_FALSE(StyleItalic(frame.SynESQL, style));
        EXPECT_FALSE(StyleUnderline(frame.SynESQL, style));
    }
    // The table name is found, yet drawn like everything else.
    EXPECT_EQ(StyleAt(frame.SynESQL, 26), tcTableName);
    EXPECT_EQ(StyleBack(frame.SynESQL, Sci::STYLE_DEFAULT), navy);

    EXPECT_EQ(frame.SynESQL->edgeMode(), QsciScintilla::EdgeLine);
    EXPECT_EQ(frame.SynESQL->RightMarginCharacters(), 80);
    // Counted in the editor font's average characters, not in blanks.
    const QFontMetricsF metrics(frame.SynSQLSyn->defaultFont(), frame.SynESQL);
    const qreal blank = metrics.horizontalAdvance(u' ');
    EXPECT_NEAR(frame.SynESQL->edgeColumn() * blank, 80 * metrics.averageCharWidth(),
                blank / 2 + 0.01);
    EXPECT_EQ(Rgb(frame.SynESQL->edgeColor()), QColor(0xC0, 0xC0, 0xC0));
    EXPECT_EQ(frame.SynESQL->marginWidth(0), 30);
    EXPECT_TRUE(frame.SynESQL->marginLineNumbers(0));
}

TEST_F(SQLEditFRTest, GutterNumbersUseTheEditorFontAndColour) {
    AppEditorSettings->EditorFont.SetColor(clYellow);
    AppEditorSettings->EditorFont.SetSize(11);
    TFRSQLEdit frame;
    EXPECT_EQ(StyleFore(frame.SynESQL, Sci::STYLE_LINENUMBER), QColor(0xFF, 0xFF, 0));
    EXPECT_EQ(StyleBack(frame.SynESQL, Sci::STYLE_LINENUMBER), Rgb(ColorToQColor(clBtnFace)));
    QByteArray face(128, '\0');
    frame.SynESQL->SendScintilla(Sci::SCI_STYLEGETFONT, Sci::STYLE_LINENUMBER, face.data());
    EXPECT_EQ(QString::fromLatin1(face.constData()),
              ToQFont(AppEditorSettings->EditorFont).family());
    EXPECT_EQ(frame.SynESQL->SendScintilla(Sci::SCI_STYLEGETSIZE, Sci::STYLE_LINENUMBER), 11);
    // The text itself is in the same font.
    EXPECT_EQ(frame.SynSQLSyn->font(tcKey).pointSize(), 11);
    EXPECT_EQ(StyleFore(frame.SynESQL, tcKey), QColor(0xFF, 0xFF, 0));
}

TEST_F(SQLEditFRTest, EachTokenClassGetsItsOwnAttribute) {
    for (int i = 0; i < TokenClassCount; ++i) {
        TAttributes& a = AppEditorSettings->Attri(i);
        a.Foreground = static_cast<TColor>(0x000010 * (i + 1) | 0x000200 * i | 0x030000 * i);
        a.Background = static_cast<TColor>(0x0F0000 * (i + 1) | 0x000100 * (255 - i));
        a.Style = static_cast<TFontStyles>(i % 8);
    }
    TFRSQLEdit frame;
    for (int i = 0; i < TokenClassCount; ++i) {
        SCOPED_TRACE(TEditorSettings::AttriName(i).toStdString());
        const int style = SQLTokenClassOfAttriName(TEditorSettings::AttriName(i));
        ASSERT_GE(style, 0);
        const TAttributes& a = AppEditorSettings->Attri(i);
        EXPECT_EQ(StyleFore(frame.SynESQL, style), ColorToQColor(a.Foreground));
        EXPECT_EQ(StyleBack(frame.SynESQL, style), ColorToQColor(a.Background));
        EXPECT_EQ(StyleBold(frame.SynESQL, style), (a.Style & fsBold) != 0);
        EXPECT_EQ(StyleItalic(frame.SynESQL, style), (a.Style & fsItalic) != 0);
        EXPECT_EQ(StyleUnderline(frame.SynESQL, style), (a.Style & fsUnderline) != 0);
    }
}

TEST_F(SQLEditFRTest, NoneLetsTheFontColourOrTheEditorColourShow) {
    AppEditorSettings->EditorColor = clTeal;
    AppEditorSettings->EditorFont.SetColor(clLime);
    AppEditorSettings->KeyAttri.Foreground = clNone;
    AppEditorSettings->KeyAttri.Background = clRed;
    AppEditorSettings->StringAttri.Foreground = clBlue;
    AppEditorSettings->StringAttri.Background = clNone;
    AppEditorSettings->CommentAttri.Foreground = clHighlight; // a system colour
    TFRSQLEdit frame;
    EXPECT_EQ(StyleFore(frame.SynESQL, tcKey), QColor(0, 0xFF, 0));
    EXPECT_EQ(StyleBack(frame.SynESQL, tcKey), QColor(0xFF, 0, 0));
    EXPECT_EQ(StyleFore(frame.SynESQL, tcString), QColor(0, 0, 0xFF));
    EXPECT_EQ(StyleBack(frame.SynESQL, tcString), QColor(0, 0x80, 0x80));
    EXPECT_EQ(StyleFore(frame.SynESQL, tcComment), Rgb(ColorToQColor(clHighlight)));
}

TEST_F(SQLEditFRTest, HiddenMarginIsInvisibleAtAnyColumn) {
    AppEditorSettings->EditorColor = clMaroon;
    AppEditorSettings->VisibleRightMargin = false;
    for (int column : {-5, 0, 1, 80, 1000}) {
        SCOPED_TRACE(column);
        AppEditorSettings->RightMargin = column;
        TFRSQLEdit frame;
        EXPECT_EQ(frame.SynESQL->RightMarginCharacters(), column);
        EXPECT_EQ(Rgb(frame.SynESQL->edgeColor()), QColor(0x80, 0, 0));
    }
}

TEST_F(SQLEditFRTest, GutterWidthAndVisibility) {
    struct TCase {
        bool Visible;
        int Width;
        int Shown;
    };
    for (const TCase& c : {TCase{true, 50, 50}, TCase{false, 50, 0}, TCase{false, 30, 0},
                           TCase{true, 0, 0}, TCase{true, -7, 0}}) {
        SCOPED_TRACE(testing::Message() << c.Visible << " " << c.Width);
        AppEditorSettings->VisibleGutter = c.Visible;
        AppEditorSettings->GutterWidth = c.Width;
        TFRSQLEdit frame;
        EXPECT_EQ(frame.SynESQL->marginWidth(0), c.Shown);
        for (int margin = 1; margin < 5; ++margin)
            EXPECT_EQ(frame.SynESQL->marginWidth(margin), 0);
    }
}

TEST_F(SQLEditFRTest, SettingsAreReadOnlyOnce) {
    TFRSQLEdit frame;
    AppEditorSettings->EditorColor = clRed;
    AppEditorSettings->GutterWidth = 55;
    EXPECT_EQ(StyleBack(frame.SynESQL, tcKey), QColor(0, 0, 0x80));
    EXPECT_EQ(frame.SynESQL->marginWidth(0), 30);
}

TEST_F(SQLEditFRTest, TableNameListChangesShowAtOnce) {
    TFRSQLEdit frame;
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    frame.GetLines()->SetText(QStringLiteral("select * from orders\nselect 1 from Items\n"));
    frame.SynESQL->recolor();
    const long orders = 14;
    const long items = 35;
    EXPECT_EQ(StyleAt(frame.SynESQL, orders), tcIdentifier);

    frame.GetTableNameList()->Add(QStringLiteral("Orders"));
    EXPECT_EQ(StyleAt(frame.SynESQL, orders), tcTableName);
    EXPECT_EQ(StyleAt(frame.SynESQL, items), tcIdentifier);

    // Filled in a batch, the list shows its names when the batch is over.
    TNameList* names = frame.GetTableNameList();
    names->BeginUpdate();
    names->Clear();
    names->Add(QStringLiteral("items"));
    EXPECT_EQ(StyleAt(frame.SynESQL, orders), tcTableName);
    names->EndUpdate();
    EXPECT_EQ(StyleAt(frame.SynESQL, orders), tcIdentifier);
    EXPECT_EQ(StyleAt(frame.SynESQL, items), tcTableName);

    // Another frame's list assigned to this one (the console's log).
    TFRSQLEdit other;
    other.GetTableNameList()->SetText(QStringLiteral("ORDERS\r\nITEMS\r\n"));
    names->Assign(*other.GetTableNameList());
    EXPECT_EQ(StyleAt(frame.SynESQL, orders), tcTableName);
    EXPECT_EQ(StyleAt(frame.SynESQL, items), tcTableName);
    names->Clear();
    EXPECT_EQ(StyleAt(frame.SynESQL, orders), tcIdentifier);
}

TEST_F(SQLEditFRTest, TypedTableNameIsDrawnInTableNameColours) {
    AppEditorSettings->TableNameAttri.Foreground = clFuchsia;
    AppEditorSettings->TableNameAttri.Style = fsBold;
    TFRSQLEdit frame;
    frame.GetTableNameList()->Add(QStringLiteral("Customers"));
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    QTest::keyClicks(frame.SynESQL, QStringLiteral("from Customers "));
    frame.SynESQL->recolor();
    EXPECT_EQ(StyleAt(frame.SynESQL, 5), tcTableName);
    EXPECT_EQ(StyleFore(frame.SynESQL, tcTableName), QColor(0xFF, 0, 0xFF));
    EXPECT_TRUE(StyleBold(frame.SynESQL, tcTableName));
}

TEST_F(SQLEditFRTest, LongScriptIsStyledOnlyWhereShown) {
    TFRSQLEdit frame;
    frame.GetTableNameList()->Add(QStringLiteral("Orders"));
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    QString script;
    for (int i = 0; i < 10000; ++i)
        script += QStringLiteral("select c%1 from Orders where x = 'a' -- c\n").arg(i);
    frame.GetLines()->SetText(script);
    QTest::qWait(50);
    const long length = frame.SynESQL->SendScintilla(Sci::SCI_GETLENGTH);
    EXPECT_LT(frame.SynESQL->SendScintilla(Sci::SCI_GETENDSTYLED), length / 20);
    EXPECT_EQ(StyleAt(frame.SynESQL, 0), tcKey);

    // Opening a comment at the top reaches the last line once it is shown.
    frame.SynESQL->setCursorPosition(0, 0);
    QTest::keyClicks(frame.SynESQL, QStringLiteral("/*"));
    QTest::qWait(50);
    EXPECT_EQ(StyleAt(frame.SynESQL, 3), tcComment);
    EXPECT_LT(frame.SynESQL->SendScintilla(Sci::SCI_GETENDSTYLED), length / 20);
    QTest::keyClick(frame.SynESQL, Qt::Key_End, Qt::ControlModifier);
    QTest::qWait(50);
    const long lastLine = frame.SynESQL->SendScintilla(Sci::SCI_POSITIONFROMLINE, 9999);
    EXPECT_EQ(StyleAt(frame.SynESQL, lastLine), tcComment);

    // Closing it restores the classes.
    frame.SynESQL->setCursorPosition(0, 2);
    QTest::keyClick(frame.SynESQL, Qt::Key_Backspace);
    QTest::keyClick(frame.SynESQL, Qt::Key_End, Qt::ControlModifier);
    QTest::qWait(50);
    EXPECT_EQ(StyleAt(frame.SynESQL, lastLine - 1), tcKey);
}

TEST_F(SQLEditFRTest, LinesReadAndReplaceTheText) {
    TFRSQLEdit frame;
    TEditorLines* lines = frame.GetLines();
    EXPECT_EQ(lines->Count(), 0);
    EXPECT_EQ(lines->Text(), QString());

    lines->SetText(QStringLiteral("select 1\r\nfrom dual\r\n"));
    EXPECT_EQ(lines->Count(), 2);
    EXPECT_EQ(lines->Strings(1), QStringLiteral("from dual"));
    EXPECT_EQ(lines->Text(), QStringLiteral("select 1\r\nfrom dual\r\n"));
    EXPECT_EQ(frame.SynESQL->text(), QStringLiteral("select 1\nfrom dual\n"));

    lines->SetText(QStringLiteral("a\n\nb"));
    EXPECT_EQ(lines->Items(), (QStringList{"a", "", "b"}));
    EXPECT_EQ(lines->Text(), QStringLiteral("a\r\n\r\nb\r\n"));

    lines->Clear();
    EXPECT_EQ(lines->Count(), 0);
    lines->Add(QStringLiteral("first"));
    lines->Add(QStringLiteral("second"));
    EXPECT_EQ(lines->Text(), QStringLiteral("first\r\nsecond\r\n"));
    lines->SetText(QStringLiteral("no break"));
    lines->Add(QStringLiteral("next"));
    EXPECT_EQ(lines->Items(), (QStringList{"no break", "next"}));
    lines->Clear();

    // The read-only log is still written through its lines.
    frame.SetReadOnly(true);
    lines->SetText(QStringLiteral("-- 2024\r\nselect 2\r\n"));
    EXPECT_EQ(lines->Count(), 2);
}

TEST_F(SQLEditFRTest, ReadOnlyBlocksTypingAndTheListButAllowsCopy) {
    TFRSQLEdit frame;
    frame.GetItemList()->SetText(QStringLiteral("Name\r\nNumber\r\n"));
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    frame.GetLines()->SetText(QStringLiteral("select 1"));
    frame.SetReadOnly(true);
    EXPECT_EQ(frame.SynCPTableFields->Editor(), nullptr);

    frame.SynESQL->setCursorPosition(0, 8);
    QTest::keyClicks(frame.SynESQL, QStringLiteral("x."));
    QTest::keyClick(frame.SynESQL, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(frame.SynESQL->text(), QStringLiteral("select 1"));
    EXPECT_FALSE(frame.SynCPTableFields->IsTimerActive());
    QTest::keyClick(frame.SynESQL, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_FALSE(frame.SynCPTableFields->IsOpen());

    frame.SynESQL->setCursorPosition(0, 0);
    for (int i = 0; i < 6; ++i)
        QTest::keyClick(frame.SynESQL, Qt::Key_Right, Qt::ShiftModifier);
    QApplication::clipboard()->clear();
    QTest::keyClick(frame.SynESQL, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("select"));

    frame.SetReadOnly(false);
    EXPECT_EQ(frame.SynCPTableFields->Editor(), frame.SynESQL);
    QTest::keyClick(frame.SynESQL, Qt::Key_End);
    QTest::keyClicks(frame.SynESQL, QStringLiteral("0"));
    EXPECT_EQ(frame.SynESQL->text(), QStringLiteral("select 10"));
}

TEST_F(SQLEditFRTest, SetFocusPutsTheCursorInTheText) {
    QWidget window;
    auto* other = new QLineEdit(&window);
    auto* frame = new TFRSQLEdit(&window);
    frame->move(0, 40);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    other->setFocus();
    QTest::qWait(10);
    frame->SetFocus();
    QTest::qWait(10);
    EXPECT_EQ(QApplication::focusWidget(), frame->SynESQL);
}

} // namespace
} // namespace tessaly
