#pragma once

#include "console/SqlFile.h"

#include <QObject>
#include <QString>

#include <functional>

class QAction;
class QMenu;
class QWidget;

namespace tessaly {

class TTextEditor;

// The SQL file behind a console's editor: Open, Save, Save As, the recent
// files, a .sql file dropped on the editor, and the question before unsaved
// changes to a file would be lost. The text goes to the file as it came from
// it: UTF-8, with the file's line end and byte order mark. The caption it
// makes names the file and marks unsaved changes with " *".
class TConsoleFile : public QObject {
    Q_OBJECT

public:
    // `window` is the console: the dialogs' parent, and the owner of the
    // actions' shortcuts.
    TConsoleFile(QWidget* window, TTextEditor* editor, const QString& baseCaption);

    QAction* acOpen;
    QAction* acSave;
    QAction* acSaveAs;
    QMenu* RecentMenu;

    QString FileName() const { return path_; }
    bool Modified() const;
    QString Caption() const;

    // Each throws Exception (naming the file) when it fails; nothing of the
    // editor's text is lost then.
    void OpenFile(const QString& path);
    void SaveTo(const QString& path);
    // Saves to the file, asking for a name when there is none yet. False
    // when the user cancelled the question.
    bool Save();
    bool SaveAs();

    // Asks Save / Discard / Cancel when unsaved changes would be lost: to a
    // file always; text in no file only when `evenUntitled` (opening a file
    // over it). True when the caller may go on.
    bool MayDiscard(bool evenUntitled);

    // What the file dialogs answer; tests put their own answer in place.
    // An empty name is a cancel.
    enum class TFileQuestion { Open, SaveAs };
    using TFilePrompt =
        std::function<QString(QWidget* parent, TFileQuestion question, const QString& suggested)>;
    static TFilePrompt& FilePrompt();

    // Whether `path` is a file a drop opens.
    static bool IsSqlFile(const QString& path);

signals:
    void CaptionChanged(const QString& caption);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OpenAsked();
    void FillRecentMenu();
    void Announce();

    QWidget* window_;
    TTextEditor* editor_;
    QString baseCaption_;
    QString path_;
    TSqlFileText format_;
    TRecentFiles recent_;
};

} // namespace tessaly
