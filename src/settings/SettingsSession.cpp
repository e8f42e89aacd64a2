#include "settings/SettingsSession.h"

#include "platform/protect/Protect.h"
#include "platform/registry/Registry.h"
#include "platform/vcl/Exception.h"
#include "settings/DBSettings.h"
#include "settings/EditorSettings.h"
#include "settings/GridSettings.h"
#include "settings/Settings.h"

#include <QFileInfo>

#include <optional>

namespace tessaly {

namespace {

const QString kDatabasesPart = QStringLiteral("the registered databases");
const QString kGridPart = QStringLiteral("the grid settings");
const QString kEditorPart = QStringLiteral("the editor settings");

QString sentence(QString text) {
    if (!text.isEmpty() && text.back() > QLatin1Char('.'))
        text += QLatin1Char('.');
    return text;
}

QString capitalised(QString text) {
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

QString fullKeyName(const QString& path) {
    return QStringLiteral("HKEY_CURRENT_USER") + path;
}

QString quotedNames(const std::vector<const TDBSettings*>& entries) {
    QStringList names;
    for (const TDBSettings* entry : entries)
        names << QStringLiteral("\"%1\"").arg(entry->Alias());
    return JoinedNames(names);
}

// Runs one load; answers the error's text, or an empty one.
template <class F> QString loadError(F&& load) {
    try {
        load();
    } catch (const EAbort&) {
        return QStringLiteral("Operation aborted");
    } catch (const Exception& e) {
        return e.Message();
    }
    return QString();
}

QString partLoadNotice(const QString& error, const QString& part, const QString& keyPath) {
    return sentence(error) +
           QStringLiteral("\n\nChanges to %1 will not be saved until the key \"%2\" is repaired, "
                          "so that what the store holds is not overwritten. To repair it, close "
                          "Tessaly, then correct or remove the value with \"tessaly-cli settings "
                          "export\", an editor and \"tessaly-cli settings import\".")
               .arg(part, fullKeyName(keyPath));
}

} // namespace

QString JoinedNames(const QStringList& names) {
    if (names.size() <= 1)
        return names.join(QString());
    return names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") +
           names.back();
}

TSettingsSession::TSettingsSession() = default;

TSettingsSession::~TSettingsSession() {
    AllowKeyCreation(true);
}

QString TSettingsSession::LockProblem() {
    if (lock_.Locked())
        return QString();
    if (lock_.TryLock(TStoreLock::TMode::Shared))
        return QString();
    if (!lock_.Problem().isEmpty())
        return sentence(lock_.Problem());
    return QStringLiteral("The settings store is locked by a settings import (\"tessaly-cli "
                          "settings import\") that is still running.");
}

QStringList TSettingsSession::Load() {
    QStringList notices;
    const QString lockProblem = LockProblem();
    if (!lockProblem.isEmpty())
        notices << lockProblem +
                       QStringLiteral("\n\nNothing is saved while the lock cannot be had: Tessaly "
                                      "tries again each time it saves, and says so when it still "
                                      "cannot.");

    // The store itself first: one message naming the file, however many
    // settings objects would have run into it.
    storeError_ = loadError([] {
        TRegistry reg;
        reg.KeyExists(QLatin1Char('\\') + SettingsKeyPath);
    });
    if (!storeError_.isEmpty()) {
        dbListError_ = gridError_ = editorError_ = storeError_;
        return notices << sentence(storeError_) +
                              QStringLiteral("\n\nThe settings are not loaded, and nothing will "
                                             "be saved in this run.");
    }

    dbListError_ = loadError([] { AppDBList->Load(); });
    if (!dbListError_.isEmpty()) {
        for (int i = 0; i < AppDBList->Count(); ++i)
            dbListAtLoad_.push_back(AppDBList->Items(i));
        notices << partLoadNotice(dbListError_, kDatabasesPart, AppDBList->RegistryPath());
    }
    dbBaseline_ = AppDBList->Baseline();
    gridError_ = loadError([] { AppGridSettings->Load(); });
    gridSaved_ = std::make_unique<TGridSettings>();
    gridSaved_->Assign(*AppGridSettings);
    if (!gridError_.isEmpty()) {
        gridAtLoad_ = std::make_unique<TGridSettings>();
        gridAtLoad_->Assign(*AppGridSettings);
        notices << partLoadNotice(gridError_, kGridPart, AppGridSettings->RegistryPath);
    }
    editorError_ = loadError([] { AppEditorSettings->Load(); });
    editorSaved_ = std::make_unique<TEditorSettings>();
    editorSaved_->Assign(*AppEditorSettings);
    if (!editorError_.isEmpty()) {
        editorAtLoad_ = std::make_unique<TEditorSettings>();
        editorAtLoad_->Assign(*AppEditorSettings);
        notices << partLoadNotice(editorError_, kEditorPart, AppEditorSettings->RegistryPath);
    }

    const QString keyProblem = KeyFileProblem();
    if (!keyProblem.isEmpty()) {
        keyFileQuestion_ =
            capitalised(sentence(keyProblem)) +
            QStringLiteral("\n\nConnection strings protected with it cannot be read, and new "
                           "ones cannot be protected, so databases registered now would not be "
                           "saved. Make a new key file? The damaged one is kept beside it, and "
                           "connection strings protected with it stay as they are stored.");
    } else {
        keyFileQuestion_ = MissingKeyQuestion();
        if (keyFileQuestion_.isEmpty()) {
            const QString unreadable = UnreadableNotice();
            if (!unreadable.isEmpty())
                notices << unreadable;
        }
    }
    return notices;
}

QString TSettingsSession::MissingKeyQuestion() const {
    if (QFileInfo::exists(KeyFileName()) || QFileInfo(KeyFileName()).isSymLink())
        return QString();
    std::vector<const TDBSettings*> unreadable;
    for (int i = 0; i < AppDBList->Count(); ++i) {
        if (AppDBList->Items(i)->HasUnreadableConnectionString())
            unreadable.push_back(AppDBList->Items(i));
    }
    if (unreadable.empty())
        return QString();
    // A key made now without a word would protect the other strings with
    // another key than these: whichever key file came back later, some
    // passwords would be lost.
    AllowKeyCreation(false);
    return QStringLiteral("The key file '%1' is missing, and the connection string of %2 was "
                          "protected with it.\n\nIf the key file can be restored (from a backup, "
                          "or from another copy of this folder), answer No, close Tessaly, put it "
                          "back and start again: nothing is lost then.\n\nMake a new key file? "
                          "The connection string of %2 then stays unreadable for good. Until a "
                          "new key is made, connection strings cannot be protected, so databases "
                          "registered or edited now are not saved.")
        .arg(KeyFileName(), quotedNames(unreadable));
}
QString TSettingsSession::UnreadableNotice() const {
    std::vector<const TDBSettings*> unreadable;
    for (int i = 0; i < AppDBList->Count(); ++i) {
        if (AppDBList->Items(i)->HasUnreadableConnectionString())
            unreadable.push_back(AppDBList->Items(i));
    }
    if (unreadable.empty())
        return QString();
    return QStringLiteral("The connection string of %1 cannot be read. %2\n\nIt is kept as it is "
                          "stored; connecting says why until it can be read again.")
        .arg(quotedNames(unreadable), sentence(unreadable.front()->UnprotectError()));
}

QString TSettingsSession::RenewKeyFile() {
    keyFileQuestion_.clear();
    AllowKeyCreation(true);
    try {
        tessaly::RenewKeyFile();
    } catch (const Exception& e) {
        return sentence(e.Message());
    }
    // What the old key protected stays unreadable; say so once.
    return UnreadableNotice();
}

bool TSettingsSession::DBListChanged() const {
    if (static_cast<std::size_t>(AppDBList->Count()) != dbListAtLoad_.size())
        return true;
    for (int i = 0; i < AppDBList->Count(); ++i) {
        if (AppDBList->Items(i) != dbListAtLoad_[static_cast<std::size_t>(i)])
            return true;
    }
    return false;
}

void TSettingsSession::SaveAsScript(const QString& fileName) const {
    if (StoreFailed())
        throw Exception(storeError_);
    // Protected before anything is laid out: a string that cannot be
    // protected stops the script rather than reach it in the clear.
    std::optional<TDBListImage> databases;
    if (!DBListLoadFailed())
        databases = AppDBList->Image();
    TScratchStore scratch;
    {
        TRegistryBatch batch;
        if (!EditorSettingsLoadFailed())
            AppEditorSettings->Save();
        if (!GridSettingsLoadFailed())
            AppGridSettings->Save();
        if (databases)
            TDBList::WriteImage(AppDBList->RegistryPath(), *databases);
        batch.Commit();
    }
    ExportSettingsToFile(fileName);
}

QString TSettingsSession::SaveDatabases() {
    if (StoreFailed() || DBListLoadFailed())
        return QString(); // told at the start; the exit says what was lost
    QString failure;
    try {
        const TDBListChanges changes = AppDBList->ChangesSince(dbBaseline_);
        if (changes.IsEmpty())
            return QString();
        failure = LockProblem();
        if (failure.isEmpty())
            failure = StoreWriteProblem();
        if (failure.isEmpty()) {
            TRegistryBatch batch;
            try {
                TDBList::WriteChanges(AppDBList->RegistryPath(), changes);
                batch.Commit();
                TDBList::ChangesCommitted(changes);
                dbBaseline_ = AppDBList->Baseline();
                return QString();
            } catch (const Exception& e) {
                failure = batch.Failure().isEmpty() ? e.Message() : batch.Failure();
            }
        }
    } catch (const Exception& e) {
        failure = e.Message();
    }
    return capitalised(kDatabasesPart) + QStringLiteral(" were not saved: ") + sentence(failure) +
           QStringLiteral(" The store keeps what it held before; Tessaly tries again when the "
                          "list changes and when it closes.");
}

QString TSettingsSession::Save() {
    QStringList paragraphs;
    unsaved_ = false;

    // Parts that did not load are not written; changed ones are lost, say so.
    QStringList changedUnloaded;
    QString unloadedReason;
    const auto noteUnloaded = [&](bool changed, const QString& part, const QString& error) {
        if (!changed)
            return;
        changedUnloaded << part;
        unloadedReason = error;
    };
    if (StoreFailed())
        return QString(); // told at the start; the store cannot be touched
    noteUnloaded(DBListLoadFailed() && DBListChanged(), kDatabasesPart, dbListError_);
    noteUnloaded(GridSettingsLoadFailed() && !(*gridAtLoad_ == *AppGridSettings), kGridPart,
                 gridError_);
    noteUnloaded(EditorSettingsLoadFailed() && !(*editorAtLoad_ == *AppEditorSettings), kEditorPart,
                 editorError_);

    // Only what this run changed is written, and a part the store does not
    // hold yet; everything is computed before the store is touched.
    const auto absent = [](const QString& path) {
        try {
            TRegistry reg;
            return !reg.KeyExists(path);
        } catch (const Exception&) {
            return true;
        }
    };
    const bool writeEditor =
        !EditorSettingsLoadFailed() &&
        (!(*editorSaved_ == *AppEditorSettings) || absent(AppEditorSettings->RegistryPath));
    const bool writeGrid = !GridSettingsLoadFailed() && (!(*gridSaved_ == *AppGridSettings) ||
                                                         absent(AppGridSettings->RegistryPath));
    bool writeDatabases = !DBListLoadFailed();
    std::optional<TDBListChanges> databases;
    if (writeDatabases) {
        try {
            databases = AppDBList->ChangesSince(dbBaseline_);
            writeDatabases = !databases->IsEmpty() || absent(AppDBList->RegistryPath());
        } catch (const Exception& e) {
            writeDatabases = false;
            unsaved_ = true;
            paragraphs << capitalised(kDatabasesPart) + QStringLiteral(" were not saved: ") +
                              sentence(e.Message());
        }
    }

    QStringList writing;
    if (writeEditor)
        writing << kEditorPart;
    if (writeGrid)
        writing << kGridPart;
    if (writeDatabases)
        writing << kDatabasesPart;

    if (!writing.isEmpty()) {
        QString failure;
        try {
            failure = LockProblem();
            if (failure.isEmpty())
                failure = StoreWriteProblem();
            if (failure.isEmpty()) {
                TRegistryBatch batch;
                try {
                    if (writeEditor)
                        AppEditorSettings->Save();
                    if (writeGrid)
                        AppGridSettings->Save();
                    if (writeDatabases)
                        TDBList::WriteChanges(AppDBList->RegistryPath(), *databases);
                    batch.Commit();
                } catch (const Exception& e) {
                    // The store's own reason says more than the write that
                    // ran into it ("Failed to set data for ...").
                    failure = batch.Failure().isEmpty() ? e.Message() : batch.Failure();
                }
            }
        } catch (const Exception& e) {
            failure = e.Message();
        }
        if (!failure.isEmpty()) {
            unsaved_ = true;
            paragraphs.prepend(capitalised(JoinedNames(writing)) +
                               QStringLiteral(" were not saved: ") + sentence(failure) +
                               QStringLiteral(" The store keeps what it held before."));
        } else {
            if (writeEditor)
                editorSaved_->Assign(*AppEditorSettings);
            if (writeGrid)
                gridSaved_->Assign(*AppGridSettings);
            if (writeDatabases) {
                TDBList::ChangesCommitted(*databases);
                dbBaseline_ = AppDBList->Baseline();
            }
        }
    }
    if (!unsaved_ && databases && !databases->KeptInTheClear.isEmpty()) {
        QStringList names;
        for (const QString& alias : databases->KeptInTheClear)
            names << QStringLiteral("\"%1\"").arg(alias);
        paragraphs << QStringLiteral("The connection string of %1 is still stored in the "
                                     "clear, as it was: it cannot be protected now. %2")
                          .arg(JoinedNames(names), sentence(databases->ProtectProblem));
    }

    if (!changedUnloaded.isEmpty()) {
        paragraphs << QStringLiteral("Changes to %1 were not saved, because the store could not "
                                     "be read completely at the start: %2")
                          .arg(JoinedNames(changedUnloaded), sentence(unloadedReason));
    }
    return paragraphs.join(QStringLiteral("\n\n"));
}

} // namespace tessaly
