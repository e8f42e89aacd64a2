#include "console/ColumnCompletion.h"

#include "catalog/Catalog.h"
#include "catalog/ColumnCompleter.h"
#include "console/SQLEditFR.h"
#include "platform/data/DBConnection.h"
#include "platform/data/Provider.h"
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
    // The engine's name is set when it opens and read here as the plan
    // actions read it.
    const TDBProvider* provider = connection_->Provider();
    const TColumnCompleter completer(catalog_,
                                     NameFoldingOf(provider ? provider->EngineName() : QString()));
    TCompletionProposal* list = edit_->SynCPTableFields;
    if (auto entries = completer.Offer(place, false)) {
        list->SetItems(ItemsOf(*entries));
        return TAnswer::Items;
    }
    const int request = ++request_;
    QPointer<TColumnCompletion> self(this);
    connection_->Post([self, request, completer, place] {
        auto entries = std::make_shared<QList<TCompletionEntry>>();
        auto error = std::make_shared<QString>();
        try {
            *entries = completer.Offer(place, true).value_or(QList<TCompletionEntry>());
        } catch (const std::exception& e) {
            *error = QString::fromUtf8(e.what());
        }
        QMetaObject::invokeMethod(
            qApp,
            [self, request, entries, error] {
                if (!self || self->request_ != request)
                    return;
                TCompletionProposal* popup = self->edit_->SynCPTableFields;
                if (!error->isEmpty()) {
                    popup->ItemsFailed(*error);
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
