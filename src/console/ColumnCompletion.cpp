#include "console/ColumnCompletion.h"

#include "catalog/Catalog.h"
#include "catalog/ColumnCompleter.h"
#include "console/SQLEditFR.h"
#include "platform/data/DBConnection.h"
#include "platform/data/OdbcProvider.h"
#include "platform/data/Provider.h"
#include "platform/editor/NameList.h"
#include "platform/editor/TextEditor.h"

#include <QApplication>
#include <QPointer>

namespace tessaly {

namespace {

using TAnswer = TCompletionProposal::TItemAnswer;

QList<TCompletionItem> ItemsOf(const QList<TCompletionEntry>& entries) {
    QList<TCompletionItem> items;
    items.reserve(entries.size());
    for (const TCompletionEntry& e : entries)
        items.append({e.Name, e.Insert});
    return items;
}

} // namespace

TColumnCompletion::TColumnCompletion(TFRSQLEdit* edit, TDBConnection* connection,
                                     std::shared_ptr<TCatalog> catalog)
    : QObject(edit), edit_(edit), connection_(connection), catalog_(std::move(catalog)) {
    // The frame takes its children apart in an order of its own: a list that
    // outlives this object falls back to its plain names.
    QPointer<TColumnCompletion> self(this);
    edit_->SynCPTableFields->SetItemSource(
        [self] { return self ? self->Fill() : TAnswer::Default; });
}

TAnswer TColumnCompletion::Fill() {
    TTextEditor* editor = edit_->SynESQL;
    const long caretBytes = editor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
    const QByteArray before = editor->bytes(0, static_cast<int>(caretBytes));
    const qsizetype caret =
        QString::fromUtf8(before.constData(), static_cast<qsizetype>(caretBytes)).size();
    const TCompletionPlace place = LocateCompletion(editor->text(), caret, connection_->Dialect());
    TCompletionProposal* list = edit_->SynCPTableFields;
    // How the engine folds names is learnt on the worker, where the
    // connection may be opened and its engine asked; until then even a
    // cached catalog is read there.
    if (folding_) {
        const TColumnCompleter completer(catalog_, *folding_, currentCatalog_);
        if (auto entries = completer.Offer(place, false)) {
            list->SetItems(ItemsOf(*entries));
            return TAnswer::Items;
        }
    }
    const int request = ++request_;
    QPointer<TColumnCompletion> self(this);
    TDBConnection* connection = connection_;
    std::shared_ptr<TCatalog> catalog = catalog_;
    connection_->Post([self, request, connection, catalog, place] {
        auto entries = std::make_shared<QList<TCompletionEntry>>();
        auto error = std::make_shared<QString>();
        auto folding = std::make_shared<TNameFolding>(TNameFolding::Keep);
        auto current = std::make_shared<QString>();
        try {
            {
                TDBConnection::TUse use(*connection);
                if (!connection->Connected())
                    connection->Open();
                TDBProvider* provider = connection->Provider();
                *folding = NameFoldingOf(provider ? provider->EngineName() : QString());
                if (auto* odbc = dynamic_cast<TOdbcProvider*>(provider))
                    *current = odbc->CurrentCatalog();
            }
            const TColumnCompleter completer(catalog, *folding, *current);
            *entries = completer.Offer(place, true).value_or(QList<TCompletionEntry>());
        } catch (const std::exception& e) {
            *error = QString::fromUtf8(e.what());
        }
        QMetaObject::invokeMethod(
            qApp,
            [self, request, entries, error, folding, current] {
                if (!self)
                    return;
                if (error->isEmpty()) {
                    self->folding_ = *folding;
                    self->currentCatalog_ = *current;
                }
                if (self->request_ != request)
                    return;
                TCompletionProposal* popup = self->edit_->SynCPTableFields;
                if (!error->isEmpty()) {
                    // The names gathered when the console opened are still
                    // worth offering; without them, the list says why.
                    const QStringList names = popup->ItemList()->Items();
                    if (names.isEmpty()) {
                        popup->ItemsFailed(*error);
                        return;
                    }
                    QList<TCompletionItem> items;
                    for (const QString& name : names)
                        items.append({name, name});
                    popup->SetItems(items);
                    popup->ItemsReady();
                    return;
                }
                popup->SetItems(ItemsOf(*entries));
                popup->ItemsReady();
            },
            Qt::QueuedConnection);
    });
    return TAnswer::Later;
}

} // namespace tessaly
