// The editor's key map, driven by real key events.
#include "platform/editor/TextEditor.h"

#include <QAction>
#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using Sci = QsciScintillaBase;

class TextEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        editor_ = new TTextEditor(&window_);
        auto* layout = new QVBoxLayout(&window_);
        layout->addWidget(editor_);
        window_.resize(400, 300);
        window_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
        editor_->setFocus();
    }

    void SetText(const QString& text, int line = 0, int index = 0) {
        editor_->setText(text);
        editor_->setCursorPosition(line, index);
    }
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(editor_, key, modifiers);
    }
    std::pair<int, int> Cursor() const {
        int line = 0, index = 0;
        editor_->getCursorPosition(&line, &index);
        return {line, index};
    }

    QWidget window_;
    TTextEditor* editor_ = nullptr;
};

TEST_F(TextEditorTest, BookmarksAreSetToggledAndGoneTo) {
    SetText(QStringLiteral("line zero\nline one\nline two\n"), 2, 3);
    Key(Qt::Key_1, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(editor_->BookmarkLine(1), 2);
    EXPECT_EQ(editor_->BookmarkLine(2), -1);

    editor_->setCursorPosition(0, 0);
    Key(Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(Cursor(), std::make_pair(2, 3));

    // Set on another line, the bookmark moves there.
    editor_->setCursorPosition(1, 5);
    Key(Qt::Key_1, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(editor_->BookmarkLine(1), 1);
    Key(Qt::Key_9, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(editor_->BookmarkLine(9), 1);

    // Set again on its own line, it goes away; going to it does nothing.
    Key(Qt::Key_1, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(editor_->BookmarkLine(1), -1);
    editor_->setCursorPosition(0, 2);
    Key(Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(Cursor(), std::make_pair(0, 2));
    Key(Qt::Key_9, Qt::ControlModifier);
    EXPECT_EQ(Cursor(), std::make_pair(1, 5));
    // The bookmarks show in the gutter.
    EXPECT_NE(editor_->SendScintilla(Sci::SCI_GETMARGINMASKN, 0) & (1 << 9), 0);
}

TEST_F(TextEditorTest, ColumnSelectionModeSelectsABlock) {
    SetText(QStringLiteral("abcd\nefgh\nijkl\n"), 0, 1);
    Key(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(editor_->SelectionMode(), TTextEditor::smColumn);
    Key(Qt::Key_Down, Qt::ShiftModifier);
    Key(Qt::Key_Right, Qt::ShiftModifier);
    Key(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_TRUE(editor_->SendScintilla(Sci::SCI_SELECTIONISRECTANGLE));
    EXPECT_EQ(editor_->selectedText(), QStringLiteral("bc\nfg\n"));

    Key(Qt::Key_Delete);
    EXPECT_EQ(editor_->text(), QStringLiteral("ad\neh\nijkl\n"));

    // Back in normal mode, Shift and the cursor keys select a stream.
    Key(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    editor_->setCursorPosition(0, 1);
    Key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_FALSE(editor_->SendScintilla(Sci::SCI_SELECTIONISRECTANGLE));
    EXPECT_EQ(editor_->selectedText(), QStringLiteral("d\ne"));
}

TEST_F(TextEditorTest, ColumnSelectionModeDragsABlock) {
    SetText(QStringLiteral("abcd\nefgh\nijkl\n"), 0, 0);
    Key(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QWidget* view = editor_->viewport();
    const auto point = [&](int line, int index) {
        const long pos = editor_->positionFromLineIndex(line, index);
        return QPoint(
            static_cast<int>(editor_->SendScintilla(Sci::SCI_POINTXFROMPOSITION, 0UL, pos)),
            static_cast<int>(editor_->SendScintilla(Sci::SCI_POINTYFROMPOSITION, 0UL, pos)) + 2);
    };
    const auto drag = [&](QPoint from, QPoint to) {
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
        QMouseEvent move(QEvent::MouseMove, to, view->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(view, &move);
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, to);
    };
    drag(point(0, 1), point(1, 3));
    EXPECT_TRUE(editor_->SendScintilla(Sci::SCI_SELECTIONISRECTANGLE));
    EXPECT_EQ(editor_->selectedText(), QStringLiteral("bc\nfg\n"));

    Key(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::qWait(500); // no double click
    drag(point(0, 1), point(1, 3));
    EXPECT_FALSE(editor_->SendScintilla(Sci::SCI_SELECTIONISRECTANGLE));
    EXPECT_EQ(editor_->selectedText(), QStringLiteral("bcd\nefg"));
}

TEST_F(TextEditorTest, LineSelectionModeSelectsWholeLines) {
    SetText(QStringLiteral("one\ntwo\nthree\nfour\n"), 1, 2);
    Key(Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    Key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(editor_->selectedText(), QStringLiteral("two\nthree\n"));
    Key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(editor_->selectedText(), QStringLiteral("two\nthree\nfour\n"));
    Key(Qt::Key_Up, Qt::ShiftModifier);
    Key(Qt::Key_Up, Qt::ShiftModifier);
    Key(Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(editor_->selectedText(), QStringLiteral("one\ntwo\n"));
}

TEST_F(TextEditorTest, DeleteCommands) {
    struct TCase {
        const char* Name;
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
        int Line, Index;
        const char* Expected;
    };
    const QString text = QStringLiteral("select a, b\nfrom t\nwhere x\n");
    const TCase cases[] = {
        {"delete line", Qt::Key_Y, Qt::ControlModifier, 1, 2, "select a, b\nwhere x\n"},
        {"delete to line end", Qt::Key_Y, Qt::ControlModifier | Qt::ShiftModifier, 0, 8,
         "select a\nfrom t\nwhere x\n"},
        {"delete word", Qt::Key_T, Qt::ControlModifier, 0, 0, "a, b\nfrom t\nwhere x\n"},
        {"delete previous word", Qt::Key_Backspace, Qt::ControlModifier, 1, 4,
         "select a, b\n t\nwhere x\n"},
        {"delete previous character", Qt::Key_Backspace, Qt::ShiftModifier, 0, 6,
         "selec a, b\nfrom t\nwhere x\n"},
        {"delete character", Qt::Key_Delete, Qt::NoModifier, 0, 0, "elect a, b\nfrom t\nwhere x\n"},
        {"insert line", Qt::Key_N, Qt::ControlModifier, 1, 4, "select a, b\nfrom\n t\nwhere x\n"},
        {"line break", Qt::Key_M, Qt::ControlModifier, 2, 5, "select a, b\nfrom t\nwhere\n x\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        SetText(text, c.Line, c.Index);
        Key(c.Key, c.Modifiers);
        EXPECT_EQ(editor_->text(), QString::fromLatin1(c.Expected));
    }
    // Insert line leaves the caret where it was.
    SetText(text, 1, 4);
    Key(Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(Cursor(), std::make_pair(1, 4));
}

TEST_F(TextEditorTest, ClipboardUndoAndOverwrite) {
    SetText(QStringLiteral("abc"), 0, 0);
    Key(Qt::Key_End, Qt::ShiftModifier);
    Key(Qt::Key_Insert, Qt::ControlModifier);
    Key(Qt::Key_End);
    Key(Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(editor_->text(), QStringLiteral("abcabc"));
    Key(Qt::Key_Backspace, Qt::AltModifier);
    EXPECT_EQ(editor_->text(), QStringLiteral("abc"));
    Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(editor_->text(), QStringLiteral("abcabc"));

    editor_->setCursorPosition(0, 0);
    Key(Qt::Key_Insert);
    EXPECT_TRUE(editor_->overwriteMode());
    QTest::keyClicks(editor_, QStringLiteral("XY"));
    EXPECT_EQ(editor_->text(), QStringLiteral("XYcabc"));
    Key(Qt::Key_Insert);
    EXPECT_FALSE(editor_->overwriteMode());
}

TEST_F(TextEditorTest, MatchingBracketAndBlockIndent) {
    SetText(QStringLiteral("select (a + (b)) x\nfrom t\n"), 0, 7);
    Key(Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Cursor(), std::make_pair(0, 16));
    Key(Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Cursor(), std::make_pair(0, 7));

    editor_->setIndentationsUseTabs(false);
    editor_->setSelection(0, 2, 1, 1);
    Key(Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(editor_->text(), QStringLiteral("  select (a + (b)) x\n  from t\n"));
    Key(Qt::Key_U, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(editor_->text(), QStringLiteral("select (a + (b)) x\nfrom t\n"));
}

TEST_F(TextEditorTest, TabBackTabAndSelectAll) {
    // In the indentation Tab and Shift+Tab indent by the block indent.
    editor_->setIndentationsUseTabs(false);
    SetText(QStringLiteral("ab"), 0, 0);
    Key(Qt::Key_Tab);
    EXPECT_EQ(editor_->text(), QStringLiteral("  ab"));
    Key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(editor_->text(), QStringLiteral("ab"));
    Key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(editor_->selectedText(), QStringLiteral("ab"));
    Key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(editor_->text(), QString());
    Key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(editor_->text(), QStringLiteral("ab"));
}

TEST_F(TextEditorTest, ReadOnlyEditorKeepsItsText) {
    SetText(QStringLiteral("abc\ndef\n"), 0, 1);
    editor_->setReadOnly(true);
    for (auto [key, mods] : std::initializer_list<std::pair<Qt::Key, Qt::KeyboardModifiers>>{
             {Qt::Key_N, Qt::ControlModifier},
             {Qt::Key_Y, Qt::ControlModifier},
             {Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier},
             {Qt::Key_Delete, Qt::NoModifier},
             {Qt::Key_X, Qt::NoModifier}}) {
        Key(key, mods);
    }
    EXPECT_EQ(editor_->text(), QStringLiteral("abc\ndef\n"));
}

TEST_F(TextEditorTest, CtrlEIsLeftToTheWindow) {
    int triggered = 0;
    auto* action = new QAction(&window_);
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    window_.addAction(action);
    QObject::connect(action, &QAction::triggered, [&] { ++triggered; });
    auto* copy = new QAction(&window_);
    copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Y));
    window_.addAction(copy);
    QObject::connect(copy, &QAction::triggered, [&] { triggered += 100; });
    window_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
    editor_->setFocus();

    SetText(QStringLiteral("abc\ndef\n"), 0, 1);
    Key(Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(triggered, 1);
    EXPECT_EQ(editor_->text(), QStringLiteral("abc\ndef\n"));
    // A key the editor binds stays in the editor.
    Key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(triggered, 1);
    EXPECT_EQ(editor_->text(), QStringLiteral("def\n"));
}

TEST_F(TextEditorTest, ContextHelpNamesTheWordAtTheCursor) {
    SetText(QStringLiteral("select name"), 0, 9);
    QString word;
    QObject::connect(editor_, &TTextEditor::ContextHelpRequested,
                     [&](const QString& w) { word = w; });
    Key(Qt::Key_F1, Qt::ControlModifier);
    EXPECT_EQ(word, QStringLiteral("name"));
}

TEST_F(TextEditorTest, CtrlPageKeysMoveToThePageEdgesAndNeverScroll) {
    QStringList text;
    for (int i = 0; i < 200; ++i)
        text.append(QStringLiteral("line %1").arg(i));
    SetText(text.join(u'\n'), 0, 3);
    const int first = 40;
    editor_->SendScintilla(Sci::SCI_SETFIRSTVISIBLELINE, first);
    editor_->setCursorPosition(first + 2, 3);
    const int page = static_cast<int>(editor_->SendScintilla(Sci::SCI_LINESONSCREEN));
    ASSERT_GT(page, 3);
    const int bottom = first + page - 1;
    const auto firstVisible = [this] {
        return static_cast<int>(editor_->SendScintilla(Sci::SCI_GETFIRSTVISIBLELINE));
    };

    // Pressed again and again, they stay on the page's edge: no scrolling.
    for (int press = 0; press < 3; ++press) {
        Key(Qt::Key_PageDown, Qt::ControlModifier);
        EXPECT_EQ(Cursor(), std::make_pair(bottom, 3)) << "press " << press;
        EXPECT_EQ(firstVisible(), first);
    }
    for (int press = 0; press < 3; ++press) {
        Key(Qt::Key_PageUp, Qt::ControlModifier);
        EXPECT_EQ(Cursor(), std::make_pair(first, 3)) << "press " << press;
        EXPECT_EQ(firstVisible(), first);
    }

    // With Shift the selection reaches from where the caret was.
    editor_->setCursorPosition(first + 1, 0);
    Key(Qt::Key_PageDown, Qt::ControlModifier | Qt::ShiftModifier);
    Key(Qt::Key_PageDown, Qt::ControlModifier | Qt::ShiftModifier);
    int lineFrom = 0, indexFrom = 0, lineTo = 0, indexTo = 0;
    editor_->getSelection(&lineFrom, &indexFrom, &lineTo, &indexTo);
    EXPECT_EQ(std::make_pair(lineFrom, indexFrom), std::make_pair(first + 1, 0));
    EXPECT_EQ(std::make_pair(lineTo, indexTo), std::make_pair(bottom, 0));
    Key(Qt::Key_PageUp, Qt::ControlModifier | Qt::ShiftModifier);
    editor_->getSelection(&lineFrom, &indexFrom, &lineTo, &indexTo);
    EXPECT_EQ(std::make_pair(lineFrom, indexFrom), std::make_pair(first, 0));
    EXPECT_EQ(std::make_pair(lineTo, indexTo), std::make_pair(first + 1, 0));
    EXPECT_EQ(firstVisible(), first);
}

TEST_F(TextEditorTest, CtrlPageDownOnAShortTextStopsAtTheLastLine) {
    SetText(QStringLiteral("one\ntwo and more\nx"), 0, 2);
    Key(Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(Cursor(), std::make_pair(2, 1)) << "the last line, at its end";
    Key(Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(Cursor().first, 0);
}

// The margin line is counted in widths of a blank by the editor component;
// it has to land where `characters` average characters of the font end.
TEST_F(TextEditorTest, RightMarginSitsAtTheWidthOfAverageCharacters) {
    struct Case {
        const char* family;
        int characters;
    };
    for (const Case& c :
         {Case{"DejaVu Sans", 80}, Case{"Liberation Serif", 80}, Case{"DejaVu Sans Mono", 80},
          Case{"DejaVu Sans", 120}, Case{"DejaVu Sans", 0}}) {
        SCOPED_TRACE(c.family);
        QFont font(QString::fromLatin1(c.family), 11);
        editor_->setFont(font);
        editor_->SendScintilla(Sci::SCI_STYLESETFONT, Sci::STYLE_DEFAULT,
                               font.family().toUtf8().constData());
        editor_->SendScintilla(Sci::SCI_STYLESETSIZE, Sci::STYLE_DEFAULT, 11);
        editor_->SetRightMargin(c.characters, font);
        EXPECT_EQ(editor_->RightMarginCharacters(), c.characters);
        const QFontMetricsF metrics(font, editor_);
        if (QFontInfo(font).fixedPitch()) {
            EXPECT_EQ(editor_->edgeColumn(), c.characters);
            continue;
        }
        const qreal blank = metrics.horizontalAdvance(u' ');
        const qreal wanted = c.characters * metrics.averageCharWidth();
        EXPECT_NEAR(editor_->edgeColumn() * blank, wanted, blank / 2 + 0.01);
        if (c.characters == 80) {
            EXPECT_GT(editor_->edgeColumn(), 100) << "a blank is far narrower than text";
        }
    }
}

} // namespace
} // namespace tessaly
