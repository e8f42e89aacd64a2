#pragma once

#include <QWidget>

class QAction;

namespace tessaly {

class TCompletionProposal;
class TFindBar;
class TEditorLines;
class TEditorSettings;
class TNameList;
class TSQLHighlighter;
class TTextEditor;

// The SQL text editor of a console: an editor with line numbers, the SQL
// highlighter that also marks the database's table names, and the "Table
// Fields" completion list. It takes its look from the editor settings once,
// when it is created; the console fills the table names and the items.
class TFRSQLEdit : public QWidget {
    Q_OBJECT

public:
    explicit TFRSQLEdit(QWidget* owner = nullptr);
    ~TFRSQLEdit() override;

    // Copies AppEditorSettings onto the editor and the highlighter.
    virtual void ApplySettings();
    // The same from any settings object.
    void ApplySettingsFrom(const TEditorSettings& settings);

    TEditorLines* GetLines();
    TNameList* GetTableNameList();
    TNameList* GetItemList();
    // Read-only also detaches the completion list, so nothing opens it.
    void SetReadOnly(bool readOnly);
    // Focuses the frame, then the editor, so that the text cursor is in the text.
    void SetFocus();

    TSQLHighlighter* SynSQLSyn;
    TCompletionProposal* SynCPTableFields;
    TTextEditor* SynESQL;
    // Find and replace under the editor: Ctrl+F, F3, Shift+F3, Ctrl+H.
    TFindBar* FindBar;
    QAction* acFind;
    QAction* acFindNext;
    QAction* acFindPrevious;
    QAction* acReplace;
};

} // namespace tessaly
