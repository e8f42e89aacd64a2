#pragma once

#include "platform/registry/StoreLock.h"
#include "settings/DBSettings.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace tessaly {

class TDBSettings;
class TEditorSettings;
class TGridSettings;

// One run's dealings with the settings store on behalf of the main window:
// AppDBList, AppGridSettings and AppEditorSettings are loaded at the start,
// the databases are written whenever the list changes, everything is written
// at the end, and whatever goes wrong on the way is put in words the user
// can act on. No window here: the caller shows the texts.
//
// Every save writes only what this run changed since it last read or wrote
// the store (entries added, removed or edited; a settings part that
// differs), so that another window on the same store, or an import made
// while no window held the lock, keeps its changes.
//
// For the whole run the session holds the store lock shared, so that a
// settings import refuses to run while this run may still write. When the
// lock cannot be had at the start (an import is running), the run saves
// nothing until a later attempt gets it.
class TSettingsSession {
public:
    TSettingsSession();
    ~TSettingsSession();
    TSettingsSession(const TSettingsSession&) = delete;
    TSettingsSession& operator=(const TSettingsSession&) = delete;

    // Loads the databases, the grid settings and the editor settings, in
    // this order, each on its own. Answers what to tell the user, one text
    // per problem. A store that cannot be opened at all is a single text,
    // and then nothing is loaded, nor saved at the end.
    QStringList Load();

    // Set after Load() when the key file that protects connection strings
    // is damaged: the question to put to the user, who may let
    // RenewKeyFile() make a new one. Empty otherwise.
    QString KeyFileQuestion() const { return keyFileQuestion_; }
    // Moves the damaged key file aside and makes a new key; answers a text
    // to tell the user when that failed, else an empty one.
    QString RenewKeyFile();

    // Writes the editor settings, the grid settings and the databases in one
    // transaction, all computed before the store is touched, so that the
    // store afterwards holds either all of it or what it held before. A part
    // whose load failed is left as the store has it. Answers what to tell
    // the user: what was not saved and why, or a connection string that is
    // still in the clear; empty when all is well.
    QString Save();
    // Writes the changes of the database list alone, at once: a
    // registration confirmed is not lost to a crash. Answers what to tell
    // the user, empty when all is well or when there was nothing to write.
    QString SaveDatabases();
    // True after a Save() that could not write everything it had to: the
    // caller may offer to try again.
    bool Unsaved() const { return unsaved_; }
    // Writes the settings this run holds, as a settings script to import
    // later, leaving the store alone; the parts that did not load are left
    // out. Connection strings are written protected. Throws on failure.
    void SaveAsScript(const QString& fileName) const;

    bool StoreFailed() const { return !storeError_.isEmpty(); }
    bool DBListLoadFailed() const { return !dbListError_.isEmpty(); }
    bool GridSettingsLoadFailed() const { return !gridError_.isEmpty(); }
    bool EditorSettingsLoadFailed() const { return !editorError_.isEmpty(); }

private:
    bool DBListChanged() const;
    QString UnreadableNotice() const;
    QString MissingKeyQuestion() const;
    // Takes the lock if this run does not hold it yet; answers why it
    // cannot, or an empty text.
    QString LockProblem();

    TStoreLock lock_;
    bool unsaved_ = false;
    TDBListBaseline dbBaseline_;
    // What the store held of the two parts when this run last read or wrote
    // them.
    std::unique_ptr<TGridSettings> gridSaved_;
    std::unique_ptr<TEditorSettings> editorSaved_;
    QString storeError_;
    QString dbListError_;
    QString gridError_;
    QString editorError_;
    QString keyFileQuestion_;
    // What a part that failed to load held afterwards, to tell at the end
    // whether changes were made that cannot be saved.
    std::vector<TDBSettings*> dbListAtLoad_;
    std::unique_ptr<TGridSettings> gridAtLoad_;
    std::unique_ptr<TEditorSettings> editorAtLoad_;
};

// "a", "a and b", "a, b and c".
QString JoinedNames(const QStringList& names);

} // namespace tessaly
