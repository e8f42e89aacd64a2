#pragma once

#include "platform/editor/NameList.h"

#include <QColor>
#include <QFont>
#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>

class QFrame;
class QKeyEvent;
class QLabel;
class QListWidget;
class QsciScintilla;

namespace tessaly {

// The completion list of an editor: a titled pop-up at the text cursor that
// offers the items beginning with the word before the cursor (case does not
// matter). The shortcut opens it; typing a trigger character starts a timer
// that opens it unless another key comes first. While it is open, typing
// goes on in the editor and narrows the list; Enter or Tab take the selected
// item, and so does an end-of-token character, which is then typed as well;
// Escape closes it.
//
// Where what fits depends on more than the word being typed, an item source
// gives the items each time the list opens, each with the text that goes
// in for it; the source may also answer that they are on their way, and the
// list then says it is reading until they come.

// One item an item source gives: the name shown and matched with the word
// typed, and the text put in for it.
struct TCompletionItem {
    QString Caption;
    QString Insert;
};

class TCompletionProposal : public QObject {
    Q_OBJECT

public:
    explicit TCompletionProposal(QObject* parent = nullptr);
    ~TCompletionProposal() override;

    // The editor it serves; none detaches it, so that nothing opens it.
    QsciScintilla* Editor() const { return editor_; }
    void SetEditor(QsciScintilla* editor);

    TNameList* ItemList() { return items_; }

    // What an item source answers when the list is about to open.
    enum class TItemAnswer {
        Items,   // it called SetItems with the items for the caret's place
        Later,   // they are on their way: SetItems and ItemsReady, or ItemsFailed
        Default, // ItemList's names, as without a source
    };
    using TItemSource = std::function<TItemAnswer()>;
    void SetItemSource(TItemSource source) { source_ = std::move(source); }
    void SetItems(QList<TCompletionItem> items);
    // The items promised have come: the list, if still open and waiting,
    // shows those that fit the word typed meanwhile.
    void ItemsReady();
    // They cannot be had: the list, if still waiting, says why.
    void ItemsFailed(const QString& message);
    bool IsWaiting() const { return waiting_; }

    QString Title() const;
    void SetTitle(const QString& title);
    QKeySequence ShortCut() const { return shortCut_; }
    void SetShortCut(const QKeySequence& shortCut) { shortCut_ = shortCut; }
    QString TriggerChars() const { return triggerChars_; }
    void SetTriggerChars(const QString& chars) { triggerChars_ = chars; }
    int TimerInterval() const { return timer_.interval(); }
    void SetTimerInterval(int milliseconds) { timer_.setInterval(milliseconds); }
    QString EndOfTokenChars() const { return endOfTokenChars_; }
    void SetEndOfTokenChars(const QString& chars) { endOfTokenChars_ = chars; }
    int LinesInWindow() const { return linesInWindow_; }
    void SetLinesInWindow(int lines);
    int Width() const { return width_; }
    void SetWidth(int pixels);

    void SetTitleFont(const QFont& font);
    void SetItemFont(const QFont& font);
    // Title bar, list background, selected line and its text.
    void SetColors(const QColor& titleBackground, const QColor& titleText, const QColor& background,
                   const QColor& text, const QColor& selected, const QColor& selectedText);

    // Opens the list at the text cursor; nothing opens when no item fits.
    void Execute();
    void Close();
    bool IsOpen() const;
    bool IsTimerActive() const { return timer_.isActive(); }
    // The items shown now, and the selected one.
    QStringList ShownItems() const;
    QString SelectedItem() const;
    // The pop-up window (title and list), for its look.
    QFrame* Popup() const { return popup_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CharAdded(int ch);
    bool HandleKey(QKeyEvent* event);
    void ForwardKey(QKeyEvent* event);
    // Fills the list for the word before the cursor; false when no item fits.
    bool Refilter();
    // The same, closing the list when no item fits; false when it closed.
    bool RefilterOrClose();
    void TakeSelected();
    void Place();
    void UpdateSize();
    long WordStart() const;
    long CaretPos() const;

    // A line that stands in the list in place of items ("Reading ...", an error).
    void ShowNote(const QString& note);

    QPointer<QsciScintilla> editor_;
    TNameList* items_;
    TItemSource source_;
    // The source's items for this opening; none: ItemList's names.
    std::optional<QList<TCompletionItem>> offered_;
    bool waiting_ = false;
    QString note_;
    QFrame* popup_;
    QLabel* title_;
    QListWidget* list_;
    QTimer timer_;
    QKeySequence shortCut_;
    QString triggerChars_;
    QString endOfTokenChars_;
    int linesInWindow_ = 8;
    int width_ = 262;
    long wordStart_ = 0;
    bool forwarding_ = false;
};

} // namespace tessaly
