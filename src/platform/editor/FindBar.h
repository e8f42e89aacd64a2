#pragma once

#include "platform/editor/EditorSearch.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QsciScintilla;

namespace tessaly {

// The find and replace bar under an editor: the text to find (Enter finds
// the next, Shift+Enter the previous), the replacement, match case, whole
// word, regular expression. Esc hides it and gives the editor the focus.
// The owner binds Ctrl+F, F3, Shift+F3 and Ctrl+H to its slots.
class TFindBar : public QWidget {
    Q_OBJECT

public:
    TFindBar(QsciScintilla* editor, QWidget* parent = nullptr);

    // Shows the bar with the find field focused; a selection on one line
    // becomes the text to find. ShowReplace also shows the replacement row,
    // unless the editor is read-only.
    void ShowFind();
    void ShowReplace();
    bool FindNext();
    bool FindPrevious();
    bool Replace();
    int ReplaceAll();

    TSearchOptions Options() const;

    QLineEdit* EFind;
    QLineEdit* EReplace;
    QCheckBox* ChBMatchCase;
    QCheckBox* ChBWholeWord;
    QCheckBox* ChBRegExp;
    QPushButton* BtnNext;
    QPushButton* BtnPrevious;
    QPushButton* BtnReplace;
    QPushButton* BtnReplaceAll;
    // "Not found", how many were replaced, or why the search failed.
    QLabel* LStatus;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Open(bool replace);
    // Runs a search step; an error goes to LStatus, never to a box.
    template <class F> auto Step(F&& step) -> decltype(step());
    void Report(const QString& text, bool error);

    QsciScintilla* editor_;
    TEditorSearch search_;
    QWidget* replaceRow_;
};

} // namespace tessaly
