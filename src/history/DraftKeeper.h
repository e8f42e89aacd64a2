#pragma once

#include <QObject>
#include <QString>

class QTimer;

namespace tessaly {

class TDraftStore;
class TFMMain;
class TFMSQLConsole;

// Keeps one console's text in the drafts store: a moment after typing stops,
// at the latest kMaxUnsavedMs after the first change not yet written (for
// someone who types without pause), and before every run. The draft goes
// when the console closes.
class TDraftKeeper : public QObject {
    Q_OBJECT
public:
    // How long typing must pause before the text is written.
    static constexpr int kQuietMs = 1000;
    // How long a change waits at most, typing or not.
    static constexpr int kMaxUnsavedMs = 1500;

    TDraftKeeper(TDraftStore& store, TFMSQLConsole* console, const QString& alias);
    ~TDraftKeeper() override;

    void SetAlias(const QString& alias) { alias_ = alias; }
    QString Key() const { return key_; }
    // Writes the text now; a failure is said once on the standard error and
    // costs the console nothing.
    void SaveNow();

private:
    TDraftStore& store_;
    TFMSQLConsole* console_;
    QString alias_;
    QString key_;
    QTimer* quiet_;
    QTimer* deadline_;
    bool warned_ = false;
};

// The drafts store of this program, opened on first use; null when it
// cannot be opened (said once on the standard error).
TDraftStore* ProgramDrafts();

// Gives a new console its keeper.
TDraftKeeper* AttachDraftKeeper(TFMSQLConsole* console, const QString& alias);

// After a start that follows an abnormal end: offers to reopen the consoles
// whose drafts were left behind, with their text, connecting their databases
// on the way, or to discard them. Answers the consoles reopened.
int OfferDraftRestore(TFMMain* owner);

} // namespace tessaly
