#pragma once

#include "platform/editor/EditorLines.h"

#include <Qsci/qsciscintilla.h>

#include <QColor>
#include <QFont>
#include <QHash>
#include <QMouseEvent>

#include <array>
#include <functional>
#include <memory>

namespace tessaly {

// The text editor: QScintilla with the classic editor key map (cursor keys
// with Shift to select, Ctrl+Insert/Shift+Insert/Shift+Delete, bookmarks on
// Ctrl+0..9, normal/column/line selection modes, Ctrl+Shift+B to the
// matching bracket, Ctrl+Y to delete a line, ...) and a gutter of line
// numbers. Keys that are not bound, Ctrl+E among them, are left to the
// window's shortcuts.
class TTextEditor : public QsciScintilla {
    Q_OBJECT

public:
    enum TSelectionMode { smNormal, smColumn, smLine };

    static constexpr int BookmarkCount = 10;

    explicit TTextEditor(QWidget* parent = nullptr);
    ~TTextEditor() override;

    TEditorLines* Lines() { return lines_.get(); }

    // The strip left of the text with the line numbers, drawn in `font`
    // and `color` on `background`. Bookmarks are marked in it too.
    void SetGutter(bool visible, int width, const QFont& font, const QColor& color,
                   const QColor& background);
    bool GutterVisible() const { return gutterVisible_; }
    int GutterWidth() const;

    // The right-margin line after `characters` average characters of `font`
    // (the editor's text font), so that it sits where column `characters` of
    // ordinary text ends, in a proportional font as in a fixed one.
    void SetRightMargin(int characters, const QFont& font);
    int RightMarginCharacters() const { return rightMarginCharacters_; }

    TSelectionMode SelectionMode() const { return selectionMode_; }
    void SetSelectionMode(TSelectionMode mode);

    // Bookmark `index` (0..9) on the caret's line; given again on the same
    // line it is removed.
    void SetBookmark(int index);
    void GotoBookmark(int index);
    // The line of bookmark `index`, or -1 when it is not set.
    int BookmarkLine(int index) const;

    // Splits the line at the caret, leaving the caret where it was.
    void InsertLine();
    // Indents or unindents every line the selection touches (or the caret's).
    void IndentBlock();
    void UnindentBlock();
    void GotoMatchingBracket();
    // The caret to the top or bottom line of the page shown, never scrolling;
    // with `extend` the selection follows.
    void MoveToPageEdge(bool bottom, bool extend);

    // Whether the editor acts on this key itself (the window's shortcuts do
    // not get it then).
    bool IsBoundKey(const QKeyEvent* event) const;

signals:
    // Ctrl+F1 on a word: the owner may show help on it.
    void ContextHelpRequested(const QString& word);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // In column mode a drag with the mouse selects a block.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void InstallKeyBindings();
    void BindCustom(int key, std::function<void()> action);
    bool HandleSelectionModeKey(int key);
    void ExtendLineSelection(int delta);
    void ForEachBlockLine(void (QsciScintilla::*change)(int));
    static int KeyOf(const QKeyEvent* event);
    QMouseEvent ForSelectionMode(const QMouseEvent* event) const;
    static int BookmarkDigit(const QKeyEvent* event);

    std::unique_ptr<TEditorLines> lines_;
    QHash<int, std::function<void()>> customKeys_;
    TSelectionMode selectionMode_ = smNormal;
    bool gutterVisible_ = true;
    int gutterWidth_ = 30;
    int rightMarginCharacters_ = 0;
    std::array<int, BookmarkCount> bookmarkColumns_{};
    // The line selection being built with Shift and the cursor keys.
    int lineAnchor_ = -1;
    int lineCaret_ = -1;
    long lineSelStart_ = -1;
    long lineSelEnd_ = -1;
};

} // namespace tessaly
