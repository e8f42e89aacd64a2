/*
 * Extends QScintilla with its own key map, a line-number gutter that also shows ten bookmark
 * markers, and three selection modes. The constructor sets editing defaults and margins, then
 * InstallKeyBindings rewrites the component's command set and records further keys in customKeys_.
 * A key goes first through event, which claims ShortcutOverride for any key the editor handles. It
 * then goes through keyPressEvent, which tries bookmark digits, then the column or line selection
 * keys, then the custom map, and only then the component itself. In column mode, mouse presses and
 * drags gain the block modifier before the component sees them. Line selections keep their anchor
 * and caret lines in members between key presses, and bookmarks keep their column in
 * bookmarkColumns_.
 */
#include "platform/editor/TextEditor.h"

#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>

#include <QFontInfo>
#include <QFontMetricsF>
#include <QKeyEvent>

#include <algorithm>

namespace tessaly {

namespace {

// Modifier flags as plain ints, so they can be OR-ed with Qt::Key values into one key code, the
// form both the command set and customKeys_ use.
constexpr int Shift = static_cast<int>(Qt::ShiftModifier);
constexpr int Ctrl = static_cast<int>(Qt::ControlModifier);
constexpr int Alt = static_cast<int>(Qt::AltModifier);
// Only these modifiers count in a key code; KeyOf drops the rest, such as the keypad flag, so a
// keypad key still matches a binding written without it.
constexpr int ModifierMask =
    static_cast<int>(Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);

// Margin 0 shows the line numbers and also the bookmark markers.
constexpr int LineNumberMargin = 0;
// One bit per bookmark marker number; with BookmarkCount 10 this is bits 0 to 9, so the margin
// shows markers 0 to 9 and no others.
constexpr int BookmarkMask = (1 << TTextEditor::BookmarkCount) - 1;
// xkb key codes of the digit row "1" .. "9", "0": the digit keys whatever
// symbol the layout puts on them with Shift.
constexpr quint32 FirstDigitKeyCode = 10;
constexpr quint32 LastDigitKeyCode = 19;

} // namespace

TTextEditor::TTextEditor(QWidget* parent)
    : QsciScintilla(parent), lines_(std::make_unique<TEditorLines>(this)) {
    setUtf8(true);
    setEolMode(EolUnix);
    setAutoIndent(true);
    setIndentationWidth(2);
    setBraceMatching(NoBraceMatch);
    setAutoCompletionSource(AcsNone);

    // Margins 0 to 4 get zero width and no markers first, so that only margin 0, set up below,
    // shows anything.
    for (int margin = 0; margin < 5; ++margin) {
        setMarginWidth(margin, 0);
        setMarginMarkerMask(margin, 0);
    }
    setMarginType(LineNumberMargin, NumberMargin);
    setMarginLineNumbers(LineNumberMargin, true);
    setMarginMarkerMask(LineNumberMargin, BookmarkMask);
    // Marker number i is bookmark i, so bookmark i's marker bit is 1 << i, the mask BookmarkLine
    // searches with.
    for (int i = 0; i < BookmarkCount; ++i) {
        markerDefine(LeftRectangle, i);
        setMarkerBackgroundColor(QColor(0x00, 0x80, 0xFF), i);
        setMarkerForegroundColor(QColor(0x00, 0x80, 0xFF), i);
    }
    // Until SetGutter is called, the margin has gutterWidth_'s initial width.
    setMarginWidth(LineNumberMargin, gutterWidth_);

    // Installed last; this replaces the component's standard key map entirely.
    InstallKeyBindings();
}

TTextEditor::~TTextEditor() = default;

// The requested width is stored even while hidden, when the margin itself gets zero width; a
// negative width shows as zero.
void TTextEditor::SetGutter(bool visible, int width, const QFont& font, const QColor& color,
                            const QColor& background) {
    gutterVisible_ = visible;
    gutterWidth_ = width;
    setMarginsFont(font);
    setMarginsForegroundColor(color);
    setMarginsBackgroundColor(background);
    setMarginWidth(LineNumberMargin, visible ? std::max(0, width) : 0);
}

// Reports the margin's actual width, so this is 0 while the gutter is hidden, unlike gutterWidth_.
int TTextEditor::GutterWidth() const {
    return marginWidth(LineNumberMargin);
}

void TTextEditor::SetRightMargin(int characters, const QFont& font) {
    // The requested count is kept for RightMarginCharacters, not the converted column.
    rightMarginCharacters_ = characters;
    // The component counts its edge column in widths of a blank, which in a
    // proportional font is far narrower than ordinary text.
    const QFontMetricsF metrics(font, this);
    const qreal blank = metrics.horizontalAdvance(u' ');
    int column = characters;
    // Example: a proportional font whose average character is 7 px and whose blank is 3.5 px
    // gives, for 80 characters, column qRound(80 * 7 / 3.5) = 160. A fixed-pitch font, or a blank
    // of zero width, keeps the column at the character count.
    if (!QFontInfo(font).fixedPitch() && blank > 0)
        column = qRound(characters * metrics.averageCharWidth() / blank);
    setEdgeColumn(column);
}

// --- key bindings ------------------------------------------------------------

void TTextEditor::InstallKeyBindings() {
    // Primary and alternate keys of every standard command are cleared first, so a command not
    // bound below has no key at all, and its old keys are no longer claimed from the window's
    // shortcuts.
    QsciCommandSet* commands = standardCommands();
    commands->clearKeys();
    commands->clearAlternateKeys();
    // The found command is used without a null check, so each command passed to bind must exist in
    // the set.
    const auto bind = [commands](QsciCommand::Command command, int key, int alternate = 0) {
        QsciCommand* c = commands->find(command);
        c->setKey(key);
        if (alternate != 0)
            c->setAlternateKey(alternate);
    };
    using C = QsciCommand;
    bind(C::LineUp, Qt::Key_Up);
    bind(C::LineUpExtend, Shift | Qt::Key_Up);
    bind(C::LineScrollUp, Ctrl | Qt::Key_Up);
    bind(C::LineDown, Qt::Key_Down);
    bind(C::LineDownExtend, Shift | Qt::Key_Down);
    bind(C::LineScrollDown, Ctrl | Qt::Key_Down);
    bind(C::CharLeft, Qt::Key_Left);
    bind(C::CharLeftExtend, Shift | Qt::Key_Left);
    bind(C::WordLeft, Ctrl | Qt::Key_Left);
    bind(C::WordLeftExtend, Ctrl | Shift | Qt::Key_Left);
    bind(C::CharRight, Qt::Key_Right);
    bind(C::CharRightExtend, Shift | Qt::Key_Right);
    bind(C::WordRight, Ctrl | Qt::Key_Right);
    bind(C::WordRightExtend, Ctrl | Shift | Qt::Key_Right);
    bind(C::PageDown, Qt::Key_PageDown);
    bind(C::PageDownExtend, Shift | Qt::Key_PageDown);
    bind(C::PageUp, Qt::Key_PageUp);
    bind(C::PageUpExtend, Shift | Qt::Key_PageUp);
    bind(C::Home, Qt::Key_Home);
    bind(C::HomeExtend, Shift | Qt::Key_Home);
    bind(C::DocumentStart, Ctrl | Qt::Key_Home);
    bind(C::DocumentStartExtend, Ctrl | Shift | Qt::Key_Home);
    bind(C::LineEnd, Qt::Key_End);
    bind(C::LineEndExtend, Shift | Qt::Key_End);
    bind(C::DocumentEnd, Ctrl | Qt::Key_End);
    bind(C::DocumentEndExtend, Ctrl | Shift | Qt::Key_End);
    bind(C::EditToggleOvertype, Qt::Key_Insert);
    // Copy, cut and paste each keep both an Insert/Delete key and a Ctrl+letter key, one as
    // primary and one as alternate.
    bind(C::SelectionCopy, Ctrl | Qt::Key_Insert, Ctrl | Qt::Key_C);
    bind(C::SelectionCut, Shift | Qt::Key_Delete, Ctrl | Qt::Key_X);
    bind(C::Paste, Shift | Qt::Key_Insert, Ctrl | Qt::Key_V);
    bind(C::Delete, Qt::Key_Delete);
    bind(C::DeleteBack, Qt::Key_Backspace, Shift | Qt::Key_Backspace);
    bind(C::DeleteWordLeft, Ctrl | Qt::Key_Backspace);
    bind(C::Undo, Alt | Qt::Key_Backspace, Ctrl | Qt::Key_Z);
    bind(C::Redo, Shift | Alt | Qt::Key_Backspace, Ctrl | Shift | Qt::Key_Z);
    bind(C::Newline, Qt::Key_Return, Shift | Qt::Key_Return);
    bind(C::Tab, Qt::Key_Tab);
    bind(C::Backtab, Shift | Qt::Key_Tab);
    bind(C::SelectAll, Ctrl | Qt::Key_A);
    // These take Ctrl+T and Ctrl+Y as well as Ctrl+Shift+Y away from any window shortcut with the
    // same keys.
    bind(C::DeleteWordRight, Ctrl | Qt::Key_T);
    bind(C::LineDelete, Ctrl | Qt::Key_Y);
    bind(C::DeleteLineRight, Ctrl | Shift | Qt::Key_Y);

    // What the command set cannot hold: a third key for the line break and
    // the commands the editor component has no number for.
    BindCustom(Ctrl | Qt::Key_M, [this] { SendScintilla(SCI_NEWLINE); });
    // Key_Enter is the keypad key. Since KeyOf masks out the keypad modifier, these two entries
    // match it with and without Shift.
    BindCustom(Qt::Key_Enter, [this] { SendScintilla(SCI_NEWLINE); });
    BindCustom(Shift | Qt::Key_Enter, [this] { SendScintilla(SCI_NEWLINE); });
    BindCustom(Ctrl | Qt::Key_N, [this] { InsertLine(); });
    // The editor component's own page-edge commands scroll a page once the
    // caret is already there; these only ever move the caret.
    BindCustom(Ctrl | Qt::Key_PageUp, [this] { MoveToPageEdge(false, false); });
    BindCustom(Ctrl | Shift | Qt::Key_PageUp, [this] { MoveToPageEdge(false, true); });
    BindCustom(Ctrl | Qt::Key_PageDown, [this] { MoveToPageEdge(true, false); });
    BindCustom(Ctrl | Shift | Qt::Key_PageDown, [this] { MoveToPageEdge(true, true); });
    // The word at the caret's line and index goes out with ContextHelpRequested; the editor does
    // nothing else with it.
    BindCustom(Ctrl | Qt::Key_F1, [this] {
        int line = 0;
        int index = 0;
        getCursorPosition(&line, &index);
        emit ContextHelpRequested(wordAtLineIndex(line, index));
    });
    BindCustom(Ctrl | Shift | Qt::Key_I, [this] { IndentBlock(); });
    BindCustom(Ctrl | Shift | Qt::Key_U, [this] { UnindentBlock(); });
    // SetSelectionMode also forgets any line selection in progress.
    BindCustom(Ctrl | Shift | Qt::Key_N, [this] { SetSelectionMode(smNormal); });
    BindCustom(Ctrl | Shift | Qt::Key_C, [this] { SetSelectionMode(smColumn); });
    BindCustom(Ctrl | Shift | Qt::Key_L, [this] { SetSelectionMode(smLine); });
    BindCustom(Ctrl | Shift | Qt::Key_B, [this] { GotoMatchingBracket(); });
}

// A later binding for the same key replaces an earlier one, since QHash::insert overwrites.
void TTextEditor::BindCustom(int key, std::function<void()> action) {
    customKeys_.insert(key, std::move(action));
}

// Packs key and modifiers into one int. Qt reports Shift+Tab as Key_Backtab, so it is turned back
// into Shift plus Key_Tab to match the Backtab binding, whose key is Shift | Key_Tab.
int TTextEditor::KeyOf(const QKeyEvent* event) {
    int key = event->key();
    int modifiers = static_cast<int>(event->modifiers()) & ModifierMask;
    if (key == Qt::Key_Backtab) {
        key = Qt::Key_Tab;
        modifiers |= Shift;
    }
    return key | modifiers;
}

// Returns the bookmark index 0..9 for Ctrl+digit or Ctrl+Shift+digit, else -1; Alt or Meta
// together with Ctrl rules the key out.
int TTextEditor::BookmarkDigit(const QKeyEvent* event) {
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (!(mods & Qt::ControlModifier) || (mods & (Qt::AltModifier | Qt::MetaModifier)))
        return -1;
    if (event->key() >= Qt::Key_0 && event->key() <= Qt::Key_9)
        return event->key() - Qt::Key_0;
    // With Shift most layouts report the symbol on the key ("!" or ")"),
    // not the digit; the key code still tells the digit.
    const quint32 code = event->nativeScanCode();
    if (code >= FirstDigitKeyCode && code <= LastDigitKeyCode)
        return static_cast<int>((code - FirstDigitKeyCode + 1) % 10);
    return -1;
}

// Checked in the same order as keyPressEvent. The Shift+cursor keys that the column and line modes
// take over are all bound in the standard command set too, so they count as bound through it.
bool TTextEditor::IsBoundKey(const QKeyEvent* event) const {
    if (BookmarkDigit(event) >= 0)
        return true;
    const int key = KeyOf(event);
    if (customKeys_.contains(key))
        return true;
    // standardCommands is not const, hence the const_cast; boundTo gives null when no command has
    // the key.
    return const_cast<TTextEditor*>(this)->standardCommands()->boundTo(key) != nullptr;
}

// Accepting a ShortcutOverride makes Qt deliver the key to the editor as a normal key press
// instead of firing a window shortcut with the same keys. Keys the editor does not handle go on to
// the base class.
bool TTextEditor::event(QEvent* e) {
    if (e->type() == QEvent::ShortcutOverride) {
        auto* ke = static_cast<QKeyEvent*>(e);
        if (IsBoundKey(ke)) {
            ke->accept();
            return true;
        }
    }
    return QsciScintilla::event(e);
}

// Bookmark digits come first, so Ctrl+Shift+digit never reaches another binding. The selection
// mode keys come next, so in column or line mode they take Shift+cursor keys ahead of the standard
// extend commands. Custom keys follow, and the rest goes to QScintilla, which uses the command
// set.
void TTextEditor::keyPressEvent(QKeyEvent* e) {
    const int digit = BookmarkDigit(e);
    if (digit >= 0) {
        // Shift sets or toggles the bookmark; Ctrl alone jumps to it.
        if (e->modifiers() & Qt::ShiftModifier)
            SetBookmark(digit);
        else
            GotoBookmark(digit);
        e->accept();
        return;
    }
    const int key = KeyOf(e);
    if (HandleSelectionModeKey(key)) {
        e->accept();
        return;
    }
    auto it = customKeys_.constFind(key);
    if (it != customKeys_.constEnd()) {
        (*it)();
        e->accept();
        return;
    }
    QsciScintilla::keyPressEvent(e);
}

// Works in display lines and maps back to a document line. Example: first visible 40, 25 lines on
// screen, 50 display lines in all gives bottom min(40 + 25 - 1, 49) = 49.
void TTextEditor::MoveToPageEdge(bool bottom, bool extend) {
    const long first = SendScintilla(SCI_GETFIRSTVISIBLELINE);
    // At least one, so the bottom target is never the display line above the first visible one.
    const long onScreen = std::max(1L, SendScintilla(SCI_LINESONSCREEN));
    const long lastLine = std::max(0, lines() - 1);
    const long lastDisplay = SendScintilla(SCI_VISIBLEFROMDOCLINE, lastLine);
    const long display = bottom ? std::min(first + onScreen - 1, lastDisplay) : first;
    const long line = SendScintilla(SCI_DOCLINEFROMVISIBLE, display);

    // Keep the caret's horizontal place, as moving a line up or down does.
    const long caret = SendScintilla(SCI_GETCURRENTPOS);
    // x comes from the caret and y from the start of the target line, so the caret lands at the
    // same pixel column.
    const long x = SendScintilla(SCI_POINTXFROMPOSITION, 0UL, caret);
    const long y =
        SendScintilla(SCI_POINTYFROMPOSITION, 0UL, SendScintilla(SCI_POSITIONFROMLINE, line));
    long target = SendScintilla(SCI_POSITIONFROMPOINT, x, y);
    // When that point resolves to another line, the caret goes to the target line's end instead.
    if (SendScintilla(SCI_LINEFROMPOSITION, target) != line)
        target = SendScintilla(SCI_GETLINEENDPOSITION, line);
    // Neither message scrolls: the target line is on the screen already.
    if (extend)
        SendScintilla(SCI_SETCURRENTPOS, target);
    else
        SendScintilla(SCI_SETEMPTYSELECTION, target);
}

// --- selection modes -----------------------------------------------------------

QMouseEvent TTextEditor::ForSelectionMode(const QMouseEvent* event) const {
    // The copy differs from the original only in its modifiers, and only in column mode; other
    // modes pass them through unchanged.
    Qt::KeyboardModifiers modifiers = event->modifiers();
    // The component selects a block while its block modifier is held: Ctrl
    // on X11 and Wayland (where window managers take Alt-drag), Alt on macOS.
#if defined(Q_OS_MACOS)
    if (selectionMode_ == smColumn)
        modifiers |= Qt::AltModifier;
#else
    if (selectionMode_ == smColumn)
        modifiers |= Qt::ControlModifier;
#endif
    return QMouseEvent(event->type(), event->position(), event->scenePosition(),
                       event->globalPosition(), event->button(), event->buttons(), modifiers,
                       event->pointingDevice());
}

// The base class sees the mapped copy, and its acceptance is copied back so the original event
// propagates as QScintilla decided.
void TTextEditor::mousePressEvent(QMouseEvent* e) {
    QMouseEvent mapped = ForSelectionMode(e);
    QsciScintilla::mousePressEvent(&mapped);
    e->setAccepted(mapped.isAccepted());
}

// Mapped the same way as a press, so a block started with the mouse keeps growing as it moves.
void TTextEditor::mouseMoveEvent(QMouseEvent* e) {
    QMouseEvent mapped = ForSelectionMode(e);
    QsciScintilla::mouseMoveEvent(&mapped);
    e->setAccepted(mapped.isAccepted());
}

void TTextEditor::SetSelectionMode(TSelectionMode mode) {
    selectionMode_ = mode;
    // -1 never equals a real anchor or caret, so the next line-mode key starts a fresh line
    // selection.
    lineSelStart_ = lineSelEnd_ = -1;
}

// Returns true only when the key was handled here; in normal mode, or for a key outside the mode's
// table, keyPressEvent carries on.
bool TTextEditor::HandleSelectionModeKey(int key) {
    if (selectionMode_ == smColumn) {
        // Built once, on first use.
        static const QHash<int, int> rectangular = {
            {Shift | Qt::Key_Up, SCI_LINEUPRECTEXTEND},
            {Shift | Qt::Key_Down, SCI_LINEDOWNRECTEXTEND},
            {Shift | Qt::Key_Left, SCI_CHARLEFTRECTEXTEND},
            {Shift | Qt::Key_Right, SCI_CHARRIGHTRECTEXTEND},
            {Shift | Qt::Key_Home, SCI_HOMERECTEXTEND},
            {Shift | Qt::Key_End, SCI_LINEENDRECTEXTEND},
            {Shift | Qt::Key_PageUp, SCI_PAGEUPRECTEXTEND},
            {Shift | Qt::Key_PageDown, SCI_PAGEDOWNRECTEXTEND},
        };
        auto it = rectangular.constFind(key);
        if (it == rectangular.constEnd())
            return false;
        // Copying the current anchor and caret into the rectangular selection turns the existing
        // selection into a block with the same corners. SCI_CHOOSECARETX makes the caret's current
        // x the column that later vertical moves keep.
        if (!SendScintilla(SCI_SELECTIONISRECTANGLE)) {
            // Start the block where the selection is, not at the line start.
            const long anchor = SendScintilla(SCI_GETANCHOR);
            const long caret = SendScintilla(SCI_GETCURRENTPOS);
            SendScintilla(SCI_SETRECTANGULARSELECTIONANCHOR, anchor);
            SendScintilla(SCI_SETRECTANGULARSELECTIONCARET, caret);
            SendScintilla(SCI_CHOOSECARETX);
        }
        // The stored message number is sent with no arguments.
        SendScintilla(static_cast<unsigned int>(*it));
        return true;
    }
    if (selectionMode_ == smLine) {
        // A page step is the number of lines on screen, at least one. Ctrl+Shift+Home/End use the
        // line count as delta, which the clamp in ExtendLineSelection turns into a move to the
        // first or last line.
        const int page = std::max(1, static_cast<int>(SendScintilla(SCI_LINESONSCREEN)));
        const int all = lines();
        int delta = 0;
        switch (key) {
        case Shift | Qt::Key_Up:
            delta = -1;
            break;
        case Shift | Qt::Key_Down:
            delta = 1;
            break;
        case Shift | Qt::Key_PageUp:
            delta = -page;
            break;
        case Shift | Qt::Key_PageDown:
            delta = page;
            break;
        case Ctrl | Shift | Qt::Key_Home:
            delta = -all;
            break;
        case Ctrl | Shift | Qt::Key_End:
            delta = all;
            break;
        default:
            return false;
        }
        ExtendLineSelection(delta);
        return true;
    }
    return false;
}

// A line selection continues only while the current anchor and caret are exactly what the last
// call set; any other selection, or the -1 reset, starts over at the caret's line.
void TTextEditor::ExtendLineSelection(int delta) {
    const long anchor = SendScintilla(SCI_GETANCHOR);
    const long caret = SendScintilla(SCI_GETCURRENTPOS);
    if (anchor != lineSelStart_ || caret != lineSelEnd_) {
        // A new line selection starts at the caret's line.
        lineAnchor_ = lineCaret_ = static_cast<int>(SendScintilla(SCI_LINEFROMPOSITION, caret));
    }
    // Clamped to 0..lines()-1; an empty document gives the range 0..0.
    lineCaret_ = std::clamp(lineCaret_ + delta, 0, std::max(0, lines() - 1));
    const int first = std::min(lineAnchor_, lineCaret_);
    const int last = std::max(lineAnchor_, lineCaret_);
    const long start = SendScintilla(SCI_POSITIONFROMLINE, first);
    const long end = last + 1 < lines() ? SendScintilla(SCI_POSITIONFROMLINE, last + 1)
                                        : SendScintilla(SCI_GETLENGTH);
    // Above the anchor line, the positions are swapped so the caret sits at the top edge. The
    // stored pair equals what SCI_SETSEL sets, which the continuation check relies on.
    if (lineCaret_ >= lineAnchor_) {
        lineSelStart_ = start;
        lineSelEnd_ = end;
    } else {
        lineSelStart_ = end;
        lineSelEnd_ = start;
    }
    SendScintilla(SCI_SETSEL, lineSelStart_, lineSelEnd_);
}

// --- bookmarks -------------------------------------------------------------------

int TTextEditor::BookmarkLine(int index) const {
    if (index < 0 || index >= BookmarkCount)
        return -1;
    return static_cast<int>(SendScintilla(SCI_MARKERNEXT, 0L, 1L << index));
}

void TTextEditor::SetBookmark(int index) {
    if (index < 0 || index >= BookmarkCount)
        return;
    int line = 0;
    int column = 0;
    getCursorPosition(&line, &column);
    // The old line is read before markerDeleteAll erases it. On the same line the bookmark stays
    // removed; elsewhere it moves to the caret's line.
    const bool here = BookmarkLine(index) == line;
    markerDeleteAll(index);
    if (!here) {
        markerAdd(line, index);
        // A marker holds only a line, so the column is kept apart.
        bookmarkColumns_[static_cast<std::size_t>(index)] = column;
    }
}

void TTextEditor::GotoBookmark(int index) {
    const int line = BookmarkLine(index);
    if (line < 0)
        return;
    const QString text = lines_->Strings(line);
    // The stored column is capped at the length of the text lines_ gives for that line.
    const int column =
        std::min(bookmarkColumns_[static_cast<std::size_t>(index)], static_cast<int>(text.size()));
    setCursorPosition(line, column);
    ensureLineVisible(line);
}

// --- editing commands --------------------------------------------------------------

void TTextEditor::InsertLine() {
    // Read-only editors are left alone.
    if (isReadOnly())
        return;
    const long pos = SendScintilla(SCI_GETCURRENTPOS);
    // A bare line feed matches the Unix line ends set in the constructor.
    SendScintilla(SCI_INSERTTEXT, static_cast<unsigned long>(pos), "\n");
    // An empty selection at the old position keeps the caret before the break.
    SendScintilla(SCI_SETSEL, pos, pos);
}

void TTextEditor::IndentBlock() {
    ForEachBlockLine(&QsciScintilla::indent);
}

void TTextEditor::UnindentBlock() {
    ForEachBlockLine(&QsciScintilla::unindent);
}

// Applies indent or unindent to each line from the selection's first to its last line, or to the
// caret's line alone.
void TTextEditor::ForEachBlockLine(void (QsciScintilla::*change)(int)) {
    if (isReadOnly())
        return;
    int lineFrom = 0, indexFrom = 0, lineTo = 0, indexTo = 0;
    if (hasSelectedText()) {
        getSelection(&lineFrom, &indexFrom, &lineTo, &indexTo);
        // A selection ending at the start of a line does not take that line.
        if (indexTo == 0 && lineTo > lineFrom)
            --lineTo;
    } else {
        getCursorPosition(&lineFrom, &indexFrom);
        lineTo = lineFrom;
    }
    // Grouped so that one undo reverts the whole block.
    beginUndoAction();
    for (int line = lineFrom; line <= lineTo; ++line)
        (this->*change)(line);
    endUndoAction();
}

void TTextEditor::GotoMatchingBracket() {
    moveToMatchingBrace();
}

} // namespace tessaly
