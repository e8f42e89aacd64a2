#include "history/HistoryFM.h"

#include "history/HistoryRecorder.h"
#include "history/HistorySettings.h"
#include "platform/editor/TextEditor.h"
#include "platform/vcl/Exception.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tessaly {

namespace {

enum TColumn { colStarted, colAlias, colOutcome, colDuration, colRows, colStatement, colCount };
constexpr int kIdRole = Qt::UserRole;
constexpr int kSqlRole = Qt::UserRole + 1;

// A statement on one line, for the list.
QString OneLine(const QString& sql) {
    QString line = sql.simplified();
    return line.size() > 300 ? line.left(300) + QStringLiteral(" ...") : line;
}

} // namespace

TFMHistory::TFMHistory(THistoryRecorder& recorder, TTargetEditor targetEditor, QWidget* parent)
    : QWidget(parent, Qt::Window), recorder_(recorder), targetEditor_(std::move(targetEditor)) {
    setObjectName(QStringLiteral("FMHistory"));
    setWindowTitle(QStringLiteral("History"));
    resize(900, 480);

    ESearch = new QLineEdit;
    ESearch->setObjectName(QStringLiteral("ESearch"));
    ESearch->setPlaceholderText(QStringLiteral("Search the statements"));
    ESearch->setClearButtonEnabled(true);
    CBAlias = new QComboBox;
    CBAlias->setObjectName(QStringLiteral("CBAlias"));
    CBOutcome = new QComboBox;
    CBOutcome->setObjectName(QStringLiteral("CBOutcome"));
    CBOutcome->addItem(QStringLiteral("Any outcome"), -1);
    for (THistoryOutcome o : {THistoryOutcome::Done, THistoryOutcome::Failed,
                              THistoryOutcome::Cancelled, THistoryOutcome::Running})
        CBOutcome->addItem(HistoryOutcomeText(o), static_cast<int>(o));
    CBDate = new QComboBox;
    CBDate->setObjectName(QStringLiteral("CBDate"));
    CBDate->addItem(QStringLiteral("Any time"), 0);
    CBDate->addItem(QStringLiteral("Today"), 1);
    CBDate->addItem(QStringLiteral("Last 7 days"), 7);
    CBDate->addItem(QStringLiteral("Last 30 days"), 30);

    TVEntries = new QTreeWidget;
    TVEntries->setObjectName(QStringLiteral("TVEntries"));
    TVEntries->setRootIsDecorated(false);
    TVEntries->setUniformRowHeights(true);
    TVEntries->setSelectionMode(QAbstractItemView::ExtendedSelection);
    TVEntries->setHeaderLabels({QStringLiteral("Started"), QStringLiteral("Alias"),
                                QStringLiteral("Outcome"), QStringLiteral("Duration"),
                                QStringLiteral("Rows"), QStringLiteral("Statement")});
    TVEntries->header()->setStretchLastSection(true);
    TVEntries->installEventFilter(this);

    BInsert = new QPushButton(QStringLiteral("Insert into console"));
    BInsert->setObjectName(QStringLiteral("BInsert"));
    BDelete = new QPushButton(QStringLiteral("Delete"));
    BDelete->setObjectName(QStringLiteral("BDelete"));
    BClear = new QPushButton(QStringLiteral("Clear all ..."));
    BClear->setObjectName(QStringLiteral("BClear"));
    BPreferences = new QPushButton(QStringLiteral("Preferences ..."));
    BPreferences->setObjectName(QStringLiteral("BPreferences"));
    LStatus = new QLabel;
    LStatus->setObjectName(QStringLiteral("LStatus"));

    auto* filters = new QHBoxLayout;
    filters->addWidget(ESearch, 1);
    filters->addWidget(CBAlias);
    filters->addWidget(CBOutcome);
    filters->addWidget(CBDate);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BPreferences);
    buttons->addWidget(LStatus, 1);
    buttons->addWidget(BInsert);
    buttons->addWidget(BDelete);
    buttons->addWidget(BClear);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(TVEntries, 1);
    layout->addLayout(buttons);

    // A search per key, once typing pauses for a moment.
    searchDelay_ = new QTimer(this);
    searchDelay_->setSingleShot(true);
    searchDelay_->setInterval(150);
    connect(searchDelay_, &QTimer::timeout, this, [this] { Refresh(); });
    connect(ESearch, &QLineEdit::textChanged, searchDelay_, qOverload<>(&QTimer::start));
    for (QComboBox* box : {CBAlias, CBOutcome, CBDate})
        connect(box, &QComboBox::currentIndexChanged, this, [this] { Refresh(); });
    connect(TVEntries, &QTreeWidget::itemDoubleClicked, this, [this] { InsertCurrent(); });
    connect(BInsert, &QPushButton::clicked, this, [this] { InsertCurrent(); });
    connect(BDelete, &QPushButton::clicked, this, [this] { DeleteSelected(); });
    connect(BClear, &QPushButton::clicked, this, [this] { ClearAll(); });
    connect(BPreferences, &QPushButton::clicked, this, [this] { EditPreferences(); });
}

void TFMHistory::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FillAliases();
    Refresh();
    ESearch->setFocus();
}

void TFMHistory::FillAliases() {
    const QString current = CBAlias->currentData().toString();
    const QSignalBlocker block(CBAlias);
    CBAlias->clear();
    CBAlias->addItem(QStringLiteral("All aliases"), QString());
    std::shared_ptr<THistoryStore> store = recorder_.Store();
    if (store) {
        try {
            for (const QString& alias : store->Aliases())
                CBAlias->addItem(alias.isEmpty() ? QStringLiteral("(none)") : alias, alias);
        } catch (const Exception&) {
        }
    }
    const int index = CBAlias->findData(current);
    CBAlias->setCurrentIndex(index < 0 ? 0 : index);
}

THistoryFilter TFMHistory::Filter(const QDateTime& now) const {
    THistoryFilter filter;
    filter.Search = ESearch->text();
    filter.Alias = CBAlias->currentData().toString();
    const int outcome = CBOutcome->currentData().toInt();
    filter.AnyOutcome = outcome < 0;
    if (!filter.AnyOutcome)
        filter.Outcome = static_cast<THistoryOutcome>(outcome);
    const int days = CBDate->currentData().toInt();
    if (days == 1)
        filter.From = QDateTime(now.toLocalTime().date(), QTime(0, 0)).toUTC();
    else if (days > 1)
        filter.From = now.addDays(-days);
    return filter;
}

void TFMHistory::Refresh() {
    TVEntries->clear();
    std::shared_ptr<THistoryStore> store = recorder_.Store();
    if (!store) {
        LStatus->setText(
            recorder_.Enabled()
                ? QStringLiteral("The history cannot be read: %1").arg(recorder_.LastError())
                : QStringLiteral("The history is turned off in the preferences."));
        return;
    }
    QList<THistoryEntry> entries;
    try {
        entries = store->Find(Filter());
    } catch (const Exception& e) {
        LStatus->setText(e.Message());
        return;
    }
    QList<QTreeWidgetItem*> items;
    items.reserve(entries.size());
    for (const THistoryEntry& e : entries) {
        auto* item = new QTreeWidgetItem;
        item->setText(colStarted,
                      e.Started.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        item->setText(colAlias, e.Alias);
        item->setText(colOutcome, HistoryOutcomeText(e.Outcome));
        item->setText(colDuration,
                      e.DurationMs < 0 ? QString() : QStringLiteral("%1 ms").arg(e.DurationMs));
        item->setText(colRows, e.Rows < 0 ? QString() : QString::number(e.Rows));
        item->setText(colStatement, OneLine(e.Sql));
        item->setToolTip(colStatement,
                         e.Error.isEmpty() ? e.Sql : e.Sql + QStringLiteral("\n\n") + e.Error);
        if (!e.Error.isEmpty())
            item->setToolTip(colOutcome, e.Error);
        item->setData(0, kIdRole, e.Id);
        item->setData(0, kSqlRole, e.Sql);
        items.append(item);
    }
    TVEntries->addTopLevelItems(items);
    for (int c = 0; c < colStatement; ++c)
        TVEntries->resizeColumnToContents(c);
    if (!items.isEmpty())
        TVEntries->setCurrentItem(items.first());
    LStatus->setText(entries.size() == 1 ? QStringLiteral("1 statement")
                                         : QStringLiteral("%1 statements").arg(entries.size()));
}

bool TFMHistory::InsertCurrent() {
    QTreeWidgetItem* item = TVEntries->currentItem();
    if (!item)
        return false;
    auto* editor = qobject_cast<TTextEditor*>(targetEditor_ ? targetEditor_() : nullptr);
    if (!editor) {
        LStatus->setText(QStringLiteral("Open a console to insert the statement into."));
        return false;
    }
    editor->replaceSelectedText(item->data(0, kSqlRole).toString());
    editor->window()->activateWindow();
    editor->setFocus();
    return true;
}

void TFMHistory::DeleteSelected() {
    QList<qint64> ids;
    for (QTreeWidgetItem* item : TVEntries->selectedItems())
        ids.append(item->data(0, kIdRole).toLongLong());
    std::shared_ptr<THistoryStore> store = recorder_.Store();
    if (ids.isEmpty() || !store)
        return;
    try {
        store->Remove(ids);
    } catch (const Exception& e) {
        LStatus->setText(e.Message());
        return;
    }
    Refresh();
}

void TFMHistory::ClearAll() {
    std::shared_ptr<THistoryStore> store = recorder_.Store();
    if (!store)
        return;
    if (QMessageBox::question(this, windowTitle(),
                              QStringLiteral("Delete every statement of the history?")) !=
        QMessageBox::Yes)
        return;
    try {
        store->Clear();
    } catch (const Exception& e) {
        LStatus->setText(e.Message());
        return;
    }
    FillAliases();
    Refresh();
}

void TFMHistory::EditPreferences() {
    THistorySettings settings;
    try {
        settings.LoadFromRegistry();
    } catch (const Exception&) {
        // A hand-edited value of the wrong kind: the dialog offers the
        // defaults, and OK writes them over it.
    }
    settings.Enabled = recorder_.Enabled();
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("HistoryPreferences"));
    dialog.setWindowTitle(QStringLiteral("History preferences"));
    auto* keep = new QCheckBox(QStringLiteral("Keep a history of the statements that run"));
    keep->setObjectName(QStringLiteral("CBKeep"));
    keep->setChecked(settings.Enabled);
    auto* limit = new QSpinBox;
    limit->setObjectName(QStringLiteral("SELimit"));
    limit->setRange(THistorySettings::kMinLimit, THistorySettings::kMaxLimit);
    limit->setSingleStep(1000);
    limit->setGroupSeparatorShown(true);
    limit->setValue(settings.Limit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* form = new QFormLayout(&dialog);
    form->addRow(keep);
    form->addRow(QStringLiteral("Entries kept (the oldest go first):"), limit);
    form->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return;
    settings.Enabled = keep->isChecked();
    settings.Limit = limit->value();
    try {
        ApplyHistorySettings(recorder_, settings, [this] {
            return QMessageBox::question(this, windowTitle(),
                                         QStringLiteral("Turning the history off deletes it, with "
                                                        "every statement in it. Turn it off?")) ==
                   QMessageBox::Yes;
        });
    } catch (const Exception& e) {
        LStatus->setText(e.Message());
        return;
    }
    FillAliases();
    Refresh();
}

bool TFMHistory::eventFilter(QObject* watched, QEvent* event) {
    if (watched == TVEntries && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            InsertCurrent();
            return true;
        }
        if (key == Qt::Key_Delete) {
            DeleteSelected();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tessaly
