#include "history/DraftKeeper.h"

#include "console/ConsoleFile.h"
#include "console/SQLConsoleFM.h"
#include "console/SQLEditFR.h"
#include "console/StatementRunner.h"
#include "history/DraftStore.h"
#include "platform/data/DBConnection.h"
#include "platform/datalink/ConnectionWork.h"
#include "platform/editor/TextEditor.h"
#include "platform/vcl/Exception.h"
#include "settings/DBSettings.h"
#include "settings/Settings.h"
#include "shell/MainFM.h"

#include <QAction>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace tessaly {

TDraftStore* ProgramDrafts() {
    static std::unique_ptr<TDraftStore> store;
    static bool tried = false;
    if (!tried) {
        tried = true;
        try {
            store = std::make_unique<TDraftStore>();
            // A clean end of the program takes its drafts with it.
            if (QCoreApplication* app = QCoreApplication::instance())
                QObject::connect(app, &QCoreApplication::aboutToQuit, [] {
                    try {
                        store->RemoveOwn();
                    } catch (const Exception&) {
                    }
                });
        } catch (const Exception& e) {
            std::fprintf(stderr, "Drafts are not kept: %s\n",
                         e.Message().toLocal8Bit().constData());
        }
    }
    return store.get();
}

TDraftKeeper::TDraftKeeper(TDraftStore& store, TFMSQLConsole* console, const QString& alias)
    : QObject(console), store_(store), console_(console), alias_(alias),
      key_(TDraftStore::NewKey()), quiet_(new QTimer(this)), deadline_(new QTimer(this)) {
    quiet_->setSingleShot(true);
    quiet_->setInterval(kQuietMs);
    deadline_->setSingleShot(true);
    deadline_->setInterval(kMaxUnsavedMs);
    connect(quiet_, &QTimer::timeout, this, [this] { SaveNow(); });
    connect(deadline_, &QTimer::timeout, this, [this] { SaveNow(); });
    connect(console->FRSQLMemo->SynESQL, &QsciScintilla::textChanged, this, [this] {
        quiet_->start();
        if (!deadline_->isActive())
            deadline_->start();
    });
    connect(console->acExecSQL, &QAction::triggered, this, [this] { SaveNow(); });
    if (console->acExecStatement)
        connect(console->acExecStatement, &QAction::triggered, this, [this] { SaveNow(); });
}

TDraftKeeper::~TDraftKeeper() {
    // The console closes: what it held is no draft any more.
    try {
        store_.Remove(key_);
    } catch (const Exception&) {
    }
}

void TDraftKeeper::SaveNow() {
    quiet_->stop();
    deadline_->stop();
    TDraft draft;
    draft.Key = key_;
    draft.Alias = alias_;
    draft.Text = console_->FRSQLMemo->SynESQL->text();
    if (console_->File)
        draft.FileName = console_->File->FileName();
    try {
        store_.Save(draft);
    } catch (const Exception& e) {
        if (!warned_)
            std::fprintf(stderr, "The console's draft is not kept: %s\n",
                         e.Message().toLocal8Bit().constData());
        warned_ = true;
    }
}

TDraftKeeper* AttachDraftKeeper(TFMSQLConsole* console, const QString& alias) {
    TDraftStore* store = ProgramDrafts();
    return store ? new TDraftKeeper(*store, console, alias) : nullptr;
}

namespace {

TDBSettings* EntryOf(const QString& alias) {
    if (!AppDBList)
        return nullptr;
    for (int i = 0; i < AppDBList->Count(); ++i) {
        if (AppDBList->Items(i)->Alias() == alias)
            return AppDBList->Items(i);
    }
    return nullptr;
}

// Opens a console on the draft's database with its text; throws when the
// alias is gone or the database does not connect.
void Reopen(TFMMain* owner, const TDraft& draft) {
    TDBSettings* entry = EntryOf(draft.Alias);
    if (!entry)
        throw Exception(
            QStringLiteral("The database \"%1\" is no longer registered").arg(draft.Alias));
    TDBConnection* connection = entry->Connection();
    if (!connection->Connected())
        RunOnConnectionWorker(
            owner, connection, QStringLiteral("Connecting to %1 ...").arg(entry->Alias()),
            [entry] { entry->Open(); }, [connection] { connection->Close(); });
    if (!TFMMain::ConsoleFactory())
        throw Exception(QStringLiteral("SQL consoles are not available in this build"));
    QWidget* widget =
        TFMMain::ConsoleFactory()(owner, connection,
                                  owner->acSQLConsole->text() + QStringLiteral(" - [") +
                                      entry->Alias() + QStringLiteral("]"));
    auto* console = qobject_cast<TFMSQLConsole*>(widget);
    if (!console)
        return;
    console->Runner()->SetAlias(entry->Alias());
    // Bound to its file again, so that Save writes where the text came from;
    // the draft's text, unsaved changes included, then replaces the file's.
    if (!draft.FileName.isEmpty() && console->File) {
        try {
            console->File->OpenFile(draft.FileName);
        } catch (const Exception&) {
            // The file is gone or unreadable: the text comes back without it.
        }
    }
    if (auto* keeper = console->findChild<TDraftKeeper*>()) {
        keeper->SetAlias(entry->Alias());
        console->FRSQLMemo->SynESQL->setText(draft.Text);
        keeper->SaveNow();
    } else {
        console->FRSQLMemo->SynESQL->setText(draft.Text);
    }
}

} // namespace

int OfferDraftRestore(TFMMain* owner) {
    TDraftStore* store = ProgramDrafts();
    if (!store)
        return 0;
    QList<TDraft> drafts;
    try {
        drafts = store->Orphans();
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.Message().toLocal8Bit().constData());
        return 0;
    }
    if (drafts.isEmpty())
        return 0;
    QStringList lines;
    for (const TDraft& d : drafts)
        lines.append(
            QStringLiteral("%1 (%2 lines, %3)")
                .arg(d.Alias.isEmpty() ? QStringLiteral("no database") : d.Alias)
                .arg(d.Text.count(u'\n') + 1)
                .arg(d.Updated.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
    QMessageBox box(QMessageBox::Question, QStringLiteral("Restore consoles"),
                    QStringLiteral("Tessaly did not close normally. These consoles were open "
                                   "with their text:\n\n%1\n\nReopen them?")
                        .arg(lines.join(u'\n')),
                    QMessageBox::NoButton, owner);
    box.setObjectName(QStringLiteral("RestoreDrafts"));
    QPushButton* reopen = box.addButton(QStringLiteral("Reopen"), QMessageBox::AcceptRole);
    QPushButton* discard = box.addButton(QStringLiteral("Discard"), QMessageBox::DestructiveRole);
    box.setDefaultButton(reopen);
    box.exec();
    // Closed without an answer: they wait for the next start.
    if (box.clickedButton() != reopen && box.clickedButton() != discard)
        return 0;
    int reopened = 0;
    QStringList failures;
    for (const TDraft& d : drafts) {
        if (box.clickedButton() == discard) {
            store->Remove(d.Key);
            continue;
        }
        try {
            Reopen(owner, d);
            store->Remove(d.Key);
            ++reopened;
        } catch (const EAbort&) {
            failures.append(QStringLiteral("%1: cancelled").arg(d.Alias));
        } catch (const Exception& e) {
            // Kept for the next start: nothing typed is lost to a server
            // that is down today.
            failures.append(QStringLiteral("%1: %2").arg(d.Alias, e.Message()));
        }
    }
    if (!failures.isEmpty())
        QMessageBox::warning(owner, QStringLiteral("Restore consoles"),
                             QStringLiteral("These consoles could not be reopened; their text "
                                            "is kept for the next start:\n\n%1")
                                 .arg(failures.join(u'\n')));
    return reopened;
}

} // namespace tessaly
