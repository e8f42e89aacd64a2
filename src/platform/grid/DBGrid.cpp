/*
 * Runs a QTableView over TGridModel, which reads a TDataSet, with its own title header, row
 * indicator and cell delegate. The grid's current row follows the data set's current row and the
 * reverse, and syncingRow_ stops each change from echoing back. Title clicks set per-column sort
 * markers; ApplySorting copies the data and sorts on the thread pool, and SortDone hands the
 * resulting row order to the model. Keys drive an incremental prefix search, a find dialog and F3.
 * doItemsLayout skips the full relayout while rows are appended below the view.
 */
#include "platform/grid/DBGrid.h"

#include "platform/data/DBConnection.h"
#include "platform/data/DBQuery.h"
#include "platform/data/DataSet.h"
#include "platform/grid/GridCellDelegate.h"
#include "platform/grid/GridFindDialog.h"
#include "platform/grid/GridHeader.h"
#include "platform/grid/GridModel.h"
#include "platform/grid/RowSorter.h"
#include "platform/vcl/ErrorBox.h"
#include "platform/vcl/Font.h"
#include "platform/vcl/QtColors.h"
#include "platform/vcl/QtFont.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFutureWatcher>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPromise>
#include <QScrollBar>
#include <QThreadPool>
#include <QtMath>

namespace tessaly {

namespace {

// Rows read to size the columns: enough to see typical values, few enough
// that a million rows open as fast as ten.
constexpr int kWidthSampleRows = 100;
// Cap and floor for widths from the sample, in pixels. The sampling loop stops as soon as a cell
// reaches the cap.
constexpr int kMaxAutoWidth = 300;
constexpr int kMinAutoWidth = 24;

// Printable first character and no Ctrl, Alt or Meta; Shift is allowed, so capitals count as
// typing.
bool IsTyping(const QKeyEvent* event) {
    const QString text = event->text();
    return !text.isEmpty() && text[0].isPrint() &&
           !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

} // namespace

TDBGrid::TDBGrid(QWidget* parent) : QTableView(parent) {
    model_ = new TGridModel(this);
    header_ = new TGridHeader(this);
    indicator_ = new TGridIndicator(this);
    delegate_ = new TGridCellDelegate(this);
    setHorizontalHeader(header_);
    setVerticalHeader(indicator_);
    setModel(model_);
    setItemDelegate(delegate_);
    header_->setFont(ToQFont(TFont()));

    // Cells are never edited in place, and one cell is current at a time.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setShowGrid(true);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    // Tab is left to move focus out of the grid.
    setTabKeyNavigation(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // One fixed row height: the view never asks a row for its size, which is
    // what keeps a million rows fluid.
    indicator_->setSectionResizeMode(QHeaderView::Fixed);
    // Font height plus 4 pixels. LastRowInSight and doItemsLayout compute from this one height.
    indicator_->setDefaultSectionSize(fontMetrics().height() + 4);

    connect(model_, &TGridModel::ColumnsRebuilt, this, [this] { ColumnsRebuilt(); });
    // Rows inserted below the last row in sight only mark appendedOutOfSight_; any other insertion
    // forces a full layout in doItemsLayout.
    connect(model_, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this](const QModelIndex&, int first, int) {
                if (first > LastRowInSight())
                    appendedOutOfSight_ = true;
                else
                    otherLayoutChange_ = true;
            });
    // Every other structural change needs a full layout, so each one sets otherLayoutChange_.
    const auto otherChange = [this] { otherLayoutChange_ = true; };
    connect(model_, &QAbstractItemModel::modelAboutToBeReset, this, otherChange);
    connect(model_, &QAbstractItemModel::layoutAboutToBeChanged, this, otherChange);
    connect(model_, &QAbstractItemModel::rowsAboutToBeRemoved, this, otherChange);
    connect(model_, &QAbstractItemModel::columnsAboutToBeInserted, this, otherChange);
    connect(model_, &QAbstractItemModel::columnsAboutToBeRemoved, this, otherChange);
    // Clicking a row's indicator makes that row current in the selected column, or in column 0
    // when none is selected.
    connect(indicator_, &QHeaderView::sectionClicked, this,
            [this](int row) { SetCurrentCell(row, qMax(SelectedIndex(), 0)); });

    // A child of the viewport, drawn over the cells in tooltip colors and placed by
    // ShowIncSearchLabel.
    incSearchLabel_ = new QLabel(viewport());
    incSearchLabel_->setAutoFillBackground(true);
    incSearchLabel_->setBackgroundRole(QPalette::ToolTipBase);
    incSearchLabel_->setForegroundRole(QPalette::ToolTipText);
    incSearchLabel_->setFrameShape(QFrame::Box);
    incSearchLabel_->hide();
    ApplyFrameStyle();
}

TDBGrid::~TDBGrid() {
    // A sort still running is cancelled, which deletes its job with the grid.
    CancelSorting();
}

TDataSet* TDBGrid::DataSet() const {
    return model_->DataSet();
}

void TDBGrid::SetDataSet(TDataSet* dataSet) {
    // Every connection from the old data set to this grid is dropped, so its row changes no longer
    // move the grid.
    if (TDataSet* old = DataSet())
        disconnect(old, nullptr, this, nullptr);
    model_->SetDataSet(dataSet);
    if (dataSet)
        connect(dataSet, &TDataSet::CurrentRowChanged, this,
                [this](qint64 row) { DataSetRowChanged(row); });
}

// --- columns -------------------------------------------------------------------

void TDBGrid::ColumnsRebuilt() {
    // Search, sort markers and the pending sort refer to the old column list, so they are reset
    // before columns_ is rebuilt. The rebuild makes one column per model column, whose field index
    // is its column index.
    StopIncSearch();
    CancelSorting();
    columns_.clear();
    markOrder_.clear();
    sortPending_ = false;
    for (int i = 0; i < model_->columnCount(); ++i) {
        TGridColumn column;
        column.FieldName = model_->FieldName(i);
        column.FieldIndex = i;
        columns_.push_back(column);
    }
    header_->TitlesChanged();
    SizeColumnsFromSample();
    TDataSet* ds = DataSet();
    // Puts the current cell back on the data set's current row after the rebuild.
    if (ds && ds->CurrentRow() >= 0 && model_->columnCount() > 0)
        DataSetRowChanged(ds->CurrentRow());
}

TField* TDBGrid::ColumnField(int index) const {
    TDataSet* ds = DataSet();
    // Null when the data set is missing or closed, the column is out of range, or its field index
    // is not among the data set's fields.
    if (!ds || !ds->Active() || index < 0 || index >= ColumnCount())
        return nullptr;
    const int field = columns_[index].FieldIndex;
    return field >= 0 && field < ds->FieldCount() ? ds->Fields(field) : nullptr;
}

QString TDBGrid::ColumnTitle(int index) const {
    if (index < 0 || index >= ColumnCount())
        return QString();
    return columns_[index].FieldName;
}

void TDBGrid::UpdateColumns() {
    // Check boxes show only where a column asks for them and its field is boolean; titles and
    // widths are then recomputed.
    for (int i = 0; i < ColumnCount(); ++i)
        model_->SetCheckBoxes(i, columns_[i].Checkboxes &&
                                     model_->FieldType(columns_[i].FieldIndex) == ftBoolean);
    header_->TitlesChanged();
    SizeColumnsFromSample();
    viewport()->update();
}

// Each width starts as the last title part plus 16. It widens to the widest cell in the first rows
// plus 8, at most 300, then adds the ellipsis button, and is never below 24. Example: a 50 px
// title gives 66, and cells up to 120 px raise it to 128.
void TDBGrid::SizeColumnsFromSample() {
    const QFontMetrics cells = fontMetrics();
    const QFontMetrics titles(header_->font());
    const int rows = qMin(model_->rowCount(), kWidthSampleRows);
    for (int i = 0; i < ColumnCount(); ++i) {
        const TGridColumn& column = columns_[i];
        const QStringList parts = header_->TitleParts(i);
        int width = titles.horizontalAdvance(parts.isEmpty() ? QString() : parts.last()) + 16;
        if (column.Checkboxes && model_->CheckBoxes(i)) {
            width = qMax(width, kMinAutoWidth);
        } else {
            int cellWidth = 0;
            for (int row = 0; row < rows && cellWidth < kMaxAutoWidth; ++row)
                cellWidth = qMax(cellWidth, cells.horizontalAdvance(model_->CellText(row, i)));
            width = qMax(width, qMin(cellWidth + 8, kMaxAutoWidth));
        }
        if (column.ButtonStyle == TEditButtonStyle::Ellipsis)
            width += EditButtonRect(QRect(0, 0, 100, indicator_->defaultSectionSize())).width();
        header_->resizeSection(i, qMax(width, kMinAutoWidth));
    }
}

int TDBGrid::SelectedIndex() const {
    const QModelIndex current = currentIndex();
    // -1 when there is no current cell or it lies past the grid's columns.
    if (!current.isValid() || current.column() >= ColumnCount())
        return -1;
    return current.column();
}

// Logical indexes in on-screen order, after any column moves, without hidden sections.
QList<int> TDBGrid::VisibleColumns() const {
    QList<int> visible;
    for (int visual = 0; visual < header_->count(); ++visual) {
        const int logical = header_->logicalIndex(visual);
        if (logical >= 0 && logical < ColumnCount() && !header_->isSectionHidden(logical))
            visible.append(logical);
    }
    return visible;
}

// --- look ------------------------------------------------------------------------

void TDBGrid::doItemsLayout() {
    // While a fetch goes on, rows are appended a few times a second. A new
    // layout makes Qt's header recount the position of every row (in
    // QTableView::updateGeometries and in the repaint that follows): tens of
    // milliseconds for ten million rows, each time. Rows that came in below
    // the last one in sight change nothing on screen but the scroll bar.
    const bool onlyOutOfSight = appendedOutOfSight_ && !otherLayoutChange_ &&
                                verticalScrollMode() == QAbstractItemView::ScrollPerItem;
    // Both flags are cleared for the next batch, whichever path is taken.
    appendedOutOfSight_ = otherLayoutChange_ = false;
    // Only in per-item scrolling, where one scroll step is one row, can the range come from row
    // counts alone.
    if (onlyOutOfSight) {
        // The range QTableView gives the scroll bar, for rows of one height.
        const int rows = model_->rowCount();
        const int inViewport =
            qMin(rows, viewport()->height() / qMax(1, indicator_->defaultSectionSize()));
        // Example: 1,000 rows and a 400 px viewport with 20 px rows give 20 rows in view, range
        // 0..980 and page step 20.
        verticalScrollBar()->setRange(0, rows - inViewport);
        verticalScrollBar()->setPageStep(inViewport);
        return;
    }
    QTableView::doItemsLayout();
}

// Per item, the scroll value is the first row; per pixel, it is divided by the row height. The +1
// covers a partly shown bottom row. Example: per item, value 100, 400 px viewport and 20 px rows
// give 100 + 20 + 1 = 121.
qint64 TDBGrid::LastRowInSight() const {
    const int rowHeight = qMax(1, indicator_->defaultSectionSize());
    const int value = verticalScrollBar()->value();
    const qint64 first =
        verticalScrollMode() == QAbstractItemView::ScrollPerItem ? value : value / rowHeight;
    return first + viewport()->height() / rowHeight + 1;
}

void TDBGrid::SetFlat(bool value) {
    if (flat_ == value)
        return;
    flat_ = value;
    ApplyFrameStyle();
}

void TDBGrid::ApplyFrameStyle() {
    // Flat means a plain box; otherwise a sunken styled panel. All three viewports are repainted.
    setFrameStyle(flat_ ? (QFrame::Box | QFrame::Plain) : (QFrame::StyledPanel | QFrame::Sunken));
    header_->viewport()->update();
    indicator_->viewport()->update();
    viewport()->update();
}

void TDBGrid::SetEvenRowColor(TColor color) {
    evenRowColor_ = color;
    viewport()->update();
}

void TDBGrid::SetOptionsEh(TGridOptions options) {
    options_ = options;
    // Turning the option off ends a search in progress and hides its label.
    if (!HasOption(dghIncSearch))
        StopIncSearch();
}

void TDBGrid::SetOption(TGridOption option, bool on) {
    SetOptionsEh(on ? (options_ | option) : (options_ & ~option));
}

void TDBGrid::SetUseMultiTitle(bool value) {
    useMultiTitle_ = value;
    header_->TitlesChanged();
}

QFont TDBGrid::TitleFont() const {
    return header_->font();
}

void TDBGrid::SetTitleFont(const QFont& font) {
    header_->setFont(font);
    header_->TitlesChanged();
}

QColor TDBGrid::CellBackground(qint64 row, int column, bool selected, QFont* font) const {
    const QColor base = palette().color(QPalette::Base);
    TGridCellParams params;
    params.Column = column;
    // RecNo is the row plus one, so rows with odd indexes get evenRowColor_. The handler may
    // change both color and font; the font is only read and written back when the caller passes
    // one.
    params.RecNo = row + 1;
    params.Selected = selected;
    params.Background = params.RecNo % 2 == 0 ? ColorToQColor(evenRowColor_, base) : base;
    if (font)
        params.Font = *font;
    if (onGetCellParams_) {
        onGetCellParams_(params);
        if (font)
            *font = params.Font;
    }
    return params.Background;
}

// --- edit buttons ----------------------------------------------------------------

QRect TDBGrid::EditButtonRect(const QRect& cell) {
    // As wide as the cell is high, at least 16, never wider than the cell, flush with its right
    // edge. Example: a 20 px high, 100 px wide cell at x 0 gives a button at x 80, 20 wide.
    const int width = qMin(qMax(cell.height(), 16), cell.width());
    return QRect(cell.right() - width + 1, cell.top(), width, cell.height());
}

void TDBGrid::EditButtonClicked(const QModelIndex& index) {
    if (!index.isValid())
        return;
    // The clicked cell becomes current first, so the handler sees that row.
    SetCurrentCell(index.row(), index.column());
    bool handled = false;
    if (onEditButtonClick_)
        Guarded([&] { onEditButtonClick_(*this, handled); });
}

// --- cells ---------------------------------------------------------------------

QString TDBGrid::ShownText(int row, int column) const {
    const QModelIndex index = model_->index(row, column);
    if (!index.isValid())
        return QString();
    QStyleOptionViewItem option;
    // The delegate gets the view's item option with this cell's rectangle in the viewport.
    initViewItemOption(&option);
    option.rect = QRect(columnViewportPosition(column), rowViewportPosition(row),
                        columnWidth(column), rowHeight(row));
    return delegate_->ShownText(option, index);
}

// Qt calls this to fit a column to its contents. Only the rows on screen are measured, never the
// whole model.
int TDBGrid::sizeHintForColumn(int column) const {
    if (column < 0 || column >= ColumnCount())
        return -1;
    // The rows on screen: the ones the user sees cut.
    const int first = rowAt(0);
    if (first < 0)
        return -1;
    int last = rowAt(viewport()->height() - 1);
    // When the rows end above the viewport's bottom, rowAt gives -1 and the model's last row is
    // used.
    if (last < 0)
        last = model_->rowCount() - 1;
    const QStyle* style = this->style();
    const int textMargin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    int width = 0;
    if (model_->CheckBoxes(column)) {
        width = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this);
    } else {
        for (int row = first; row <= last; ++row) {
            QFont font = this->font();
            // Each row is measured in the font the cell params handler gives it.
            CellBackground(row, column, false, &font);
            // Fractional widths, as the style lays the text out: a rounded
            // width can be a fraction short and cut the last letters.
            width = qMax(
                width, qCeil(QFontMetricsF(font).horizontalAdvance(model_->CellText(row, column))));
        }
    }
    // Both text margins and the grid line.
    width += 2 * textMargin + 1;
    // The button in a nominal 1000 px wide cell is the row height, at least 16.
    if (columns_[column].ButtonStyle == TEditButtonStyle::Ellipsis)
        width += EditButtonRect(QRect(0, 0, 1000, rowHeight(first))).width();
    return width;
}

// --- current row -----------------------------------------------------------------

void TDBGrid::SetCurrentCell(qint64 row, int column) {
    const QModelIndex index = model_->index(static_cast<int>(row), column);
    // An invalid row or column does nothing. The row is narrowed to int for the model.
    if (!index.isValid())
        return;
    setCurrentIndex(index);
    scrollTo(index);
}

void TDBGrid::DataSetRowChanged(qint64 row) {
    // Ignored while the grid itself moves the data set, for rows the model does not have, and when
    // there are no columns.
    if (syncingRow_ || row < 0 || row >= model_->rowCount() || model_->columnCount() == 0)
        return;
    syncingRow_ = true;
    const int column = currentIndex().isValid() ? currentIndex().column() : 0;
    // ModelRow turns the data set's row into the model's row; the current column is kept.
    setCurrentIndex(model_->index(static_cast<int>(model_->ModelRow(row)), column));
    syncingRow_ = false;
}

void TDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    TDataSet* ds = DataSet();
    // StorageRow gives the data set row behind a grid row, and the data set moves only when that
    // differs.
    if (!syncingRow_ && ds && current.isValid() &&
        model_->StorageRow(current.row()) != ds->CurrentRow()) {
        // The grid's row is the data set's current row, as for any bound control.
        syncingRow_ = true;
        // SetRecNo is 1-based: grid row 0 backed by storage row 41 sets RecNo 42.
        ds->SetRecNo(model_->StorageRow(current.row()) + 1);
        syncingRow_ = false;
    }
    indicator_->viewport()->update();
    if (previous.isValid() && current.isValid() && previous.column() != current.column())
        viewport()->update();
}

// --- ordering --------------------------------------------------------------------

QList<TSortColumn> TDBGrid::SortMarkedColumns() const {
    // Sort keys in the order the columns were marked, with 1-based field numbers; Descending sets
    // the flag.
    QList<TSortColumn> result;
    for (const int column : markOrder_) {
        const TGridColumn& c = columns_[column];
        if (c.SortMarker != TSortMarker::None)
            result.append({c.FieldIndex + 1, c.SortMarker == TSortMarker::Descending});
    }
    return result;
}

void TDBGrid::TitleClick(int column, Qt::KeyboardModifiers modifiers) {
    // Ignored unless the column has a title button and auto sort marking is on.
    if (column < 0 || column >= ColumnCount() || !columns_[column].TitleButton ||
        !HasOption(dghAutoSortMarking))
        return;
    // A sort needs the full result, so a click during a fetch throws a message instead of sorting
    // part of the rows.
    if (DataSet() && DataSet()->Fetching())
        throw Exception(QStringLiteral("Ordering needs every row: wait until the fetch has ended "
                                       "(or Cancel it to keep the rows shown), then click the "
                                       "title again."));
    TGridColumn& clicked = columns_[column];
    // A plain click, or any click without multi sort marking, toggles this column between
    // ascending and descending. From none it becomes ascending; all other markers are cleared and
    // the sort runs at once.
    if (!(modifiers & Qt::ControlModifier) || !HasOption(dghMultiSortMarking)) {
        clicked.SortMarker = clicked.SortMarker == TSortMarker::Ascending ? TSortMarker::Descending
                                                                          : TSortMarker::Ascending;
        for (int i = 0; i < ColumnCount(); ++i)
            if (i != column)
                columns_[i].SortMarker = TSortMarker::None;
        markOrder_ = {column};
        header_->viewport()->update();
        ApplySorting();
        return;
    }
    // Ctrl-click cycles none, ascending, descending, none, and a newly marked column goes last in
    // markOrder_. The sort waits until Ctrl is released or focus leaves.
    switch (clicked.SortMarker) {
    case TSortMarker::None:
        clicked.SortMarker = TSortMarker::Ascending;
        markOrder_.removeAll(column);
        markOrder_.append(column);
        break;
    case TSortMarker::Ascending:
        clicked.SortMarker = TSortMarker::Descending;
        break;
    case TSortMarker::Descending:
        clicked.SortMarker = TSortMarker::None;
        markOrder_.removeAll(column);
        break;
    }
    sortPending_ = true;
    header_->viewport()->update();
}

TNullOrder TDBGrid::NullOrder() const {
    auto* query = qobject_cast<TDBQuery*>(DataSet());
    // Query rows with a connection take the null order from its dialect; any other data set uses
    // Low.
    if (query && query->Connection())
        return query->Connection()->Dialect().Nulls;
    return TNullOrder::Low;
}

struct TDBGrid::TSortJob {
    // Cancel is shared with the worker so it outlives the job; the watcher, made on the grid's
    // thread, signals there.
    std::shared_ptr<std::atomic<bool>> Cancel = std::make_shared<std::atomic<bool>>(false);
    QFutureWatcher<std::vector<int>> Watcher;
};

void TDBGrid::ApplySorting() {
    sortPending_ = false;
    // The pending flag is cleared and any earlier sort stopped, so at most one job exists.
    CancelSorting();
    TDataSet* ds = DataSet();
    if (!ds || !ds->Active())
        return;
    const QList<TSortColumn> columns = SortMarkedColumns();
    if (columns.isEmpty()) {
        // Nothing marked: the rows as the result gave them.
        model_->SetRowOrder({});
        // With no job, SortDone goes straight to the refresh.
        SortDone(nullptr);
        return;
    }
    // The values are copied here, on this thread: a query opened again or
    // closed meanwhile takes its rows away, the copy stays.
    auto input = std::make_shared<TRowSortInput>(ds->Storage(), columns, NullOrder());
    auto promise = std::make_shared<QPromise<std::vector<int>>>();
    auto* job = new TSortJob;
    connect(&job->Watcher, &QFutureWatcherBase::finished, this,
            [this, job] { Guarded([&] { SortDone(job); }); });
    // The watcher holds the future before the work starts, so its finished signal cannot be
    // missed.
    job->Watcher.setFuture(promise->future());
    sortJob_ = job;
    viewport()->setCursor(Qt::BusyCursor);
    // The worker captures shared pointers only, never the grid.
    QThreadPool::globalInstance()->start([promise, input, cancel = job->Cancel] {
        promise->start();
        try {
            // An exception from Sort is stored in the future and rethrown by takeResult in
            // SortDone.
            promise->addResult(input->Sort(cancel.get()));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
}

void TDBGrid::CancelSorting() {
    if (!sortJob_)
        return;
    // The flag asks the worker to stop. Deleting the job also deletes its watcher, so its finished
    // handler never runs.
    sortJob_->Cancel->store(true);
    // The worker finishes on its own; what it gives is dropped with the job.
    delete sortJob_;
    sortJob_ = nullptr;
    viewport()->unsetCursor();
}

void TDBGrid::SortDone(TSortJob* job) {
    if (job) {
        // A finished job that is no longer current is ignored.
        if (job != sortJob_)
            return;
        sortJob_ = nullptr;
        viewport()->unsetCursor();
        // This runs inside the watcher's finished signal, so deletion is queued instead. The
        // unique_ptr queues it on every return and throw.
        std::unique_ptr<TSortJob, void (*)(TSortJob*)> done(job, [](TSortJob* j) {
            // Deleted once its finished signal has been handled.
            QMetaObject::invokeMethod(
                qApp, [j] { delete j; }, Qt::QueuedConnection);
        });
        std::vector<int> order;
        try {
            // Only running out of memory becomes a message; other exceptions from the sort go on
            // to the caller.
            order = job->Watcher.future().takeResult();
        } catch (const std::bad_alloc&) {
            throw Exception(QStringLiteral("There is not enough memory to put the rows in order"));
        }
        // An order whose length differs from the model's row count is not applied.
        if (static_cast<qint64>(order.size()) != model_->rowCount())
            return;
        model_->SetRowOrder(std::move(order));
    }
    // The first row of the new order is the one to look at.
    if (model_->rowCount() > 0 && model_->columnCount() > 0) {
        SetCurrentCell(0, qMax(SelectedIndex(), 0));
        scrollToTop();
    }
    viewport()->update();
    header_->viewport()->update();
    emit SortApplied();
}

// --- keys and focus --------------------------------------------------------------

void TDBGrid::keyPressEvent(QKeyEvent* event) {
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    // During a search, Escape ends it and Backspace shortens the text, while Ctrl+F or Ctrl+Enter
    // finds the next match and printable keys extend the text. Any other key, except Ctrl or Shift
    // alone, ends the search and is then handled as usual below.
    if (incSearchActive_) {
        if (event->key() == Qt::Key_Escape) {
            StopIncSearch();
            return;
        }
        if (event->key() == Qt::Key_Backspace) {
            incSearchText_.chop(1);
            // Rows passed over may match the shorter text: look from here again.
            incSearchOrigin_ = currentIndex().row();
            ShowIncSearchLabel();
            return;
        }
        if ((ctrl && event->key() == Qt::Key_F) ||
            (ctrl && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter))) {
            // The next row that matches what was typed.
            IncSearchFrom(currentIndex().row() + 1);
            return;
        }
        if (IsTyping(event)) {
            IncSearchType(event->text());
            return;
        }
        if (event->key() != Qt::Key_Control && event->key() != Qt::Key_Shift)
            StopIncSearch();
    }
    // Starts an incremental search when that option is on, otherwise opens the find dialog when
    // that option is on, otherwise does nothing.
    if (ctrl && event->key() == Qt::Key_F) {
        if (HasOption(dghIncSearch))
            StartIncSearch();
        else if (HasOption(dghDialogFind))
            ShowFindDialog();
        return;
    }
    // Repeats the last find, or opens the dialog when nothing has been searched yet.
    if (event->key() == Qt::Key_F3 && event->modifiers() == Qt::NoModifier) {
        if (!lastFind_.Text.isEmpty())
            FindNext(lastFind_);
        else if (HasOption(dghDialogFind))
            ShowFindDialog();
        return;
    }
    // Ctrl+Enter clicks an ellipsis button; on other columns it goes to the table view.
    if (ctrl && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        const int column = SelectedIndex();
        if (column >= 0 && columns_[column].ButtonStyle == TEditButtonStyle::Ellipsis) {
            EditButtonClicked(currentIndex());
            return;
        }
    }
    // With dghPreferIncSearch, typing starts a search that already holds the typed character.
    if (IsTyping(event) && HasOption(dghIncSearch) && HasOption(dghPreferIncSearch)) {
        StartIncSearch();
        IncSearchType(event->text());
        return;
    }
    QTableView::keyPressEvent(event);
}

void TDBGrid::keyReleaseEvent(QKeyEvent* event) {
    // Releasing Ctrl ends a run of Ctrl-clicks on titles and sorts by all marked columns.
    if (event->key() == Qt::Key_Control && sortPending_) {
        ApplySorting();
        return;
    }
    QTableView::keyReleaseEvent(event);
}

void TDBGrid::focusOutEvent(QFocusEvent* event) {
    QTableView::focusOutEvent(event);
    StopIncSearch();
    // A pending sort is applied when focus leaves, so markers never stay unapplied.
    if (sortPending_)
        ApplySorting();
}

void TDBGrid::keyboardSearch(const QString&) {
    // Typing searches only through the incremental search and its options.
}

void TDBGrid::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* find = menu.addAction(tr("Find ..."));
    QAction* next = menu.addAction(tr("Find Next"));
    // These shortcuts only label the items; the keys are handled in keyPressEvent.
    find->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    next->setShortcut(QKeySequence(Qt::Key_F3));
    find->setEnabled(model_->rowCount() > 0);
    next->setEnabled(model_->rowCount() > 0 && !lastFind_.Text.isEmpty());
    QAction* chosen = menu.exec(event->globalPos());
    if (chosen == find)
        ShowFindDialog();
    else if (chosen == next)
        FindNext(lastFind_);
}

void TDBGrid::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    // Keeps the label at the bottom left of the resized viewport.
    if (incSearchActive_)
        ShowIncSearchLabel();
}

// --- searching -------------------------------------------------------------------

void TDBGrid::StartIncSearch() {
    // No search on an empty grid; without a current cell the search starts at the top-left cell.
    if (model_->rowCount() == 0 || model_->columnCount() == 0)
        return;
    if (!currentIndex().isValid())
        SetCurrentCell(0, 0);
    incSearchActive_ = true;
    incSearchText_.clear();
    // The current cell is both where the round starts and where the search stands.
    incSearchOrigin_ = incSearchRow_ = currentIndex().row();
    incSearchColumn_ = currentIndex().column();
    ShowIncSearchLabel();
}

void TDBGrid::StopIncSearch() {
    incSearchActive_ = false;
    incSearchText_.clear();
    if (incSearchLabel_)
        incSearchLabel_->hide();
}

void TDBGrid::IncSearchType(const QString& text) {
    const QString wanted = incSearchText_ + text;
    const int column = qMax(SelectedIndex(), 0);
    const qint64 rows = model_->rowCount();
    const qint64 current = currentIndex().row();
    if (current != incSearchRow_ || currentIndex().column() != incSearchColumn_) {
        // The user moved elsewhere meanwhile: a new round from there.
        incSearchOrigin_ = current;
    }
    // The rows from the start of the round up to the current one are known
    // not to match; the rest of the round is left, wrapping at the bottom.
    const qint64 passed = rows > 0 ? ((current - incSearchOrigin_) % rows + rows) % rows : 0;
    const qint64 row = TGridSearch::FindPrefix(*model_, column, current, wanted, rows - passed);
    // The text stays as it was.
    if (row < 0) {
        // What does not match any row is not taken.
        QApplication::beep();
        return;
    }
    incSearchText_ = wanted;
    SetCurrentCell(row, column);
    // Stored so the next call can tell whether the user moved.
    incSearchRow_ = currentIndex().row();
    incSearchColumn_ = currentIndex().column();
    ShowIncSearchLabel();
}

void TDBGrid::IncSearchFrom(qint64 fromRow) {
    if (incSearchText_.isEmpty())
        return;
    const int column = qMax(SelectedIndex(), 0);
    // No row limit here.
    const qint64 row = TGridSearch::FindPrefix(*model_, column, fromRow, incSearchText_);
    if (row >= 0) {
        SetCurrentCell(row, column);
        // A new round from the row after the last match.
        incSearchOrigin_ = fromRow % model_->rowCount();
        incSearchRow_ = currentIndex().row();
        incSearchColumn_ = currentIndex().column();
    }
    // The label is refreshed whether or not a match was found.
    ShowIncSearchLabel();
}

void TDBGrid::ShowIncSearchLabel() {
    incSearchLabel_->setText(tr("Search: %1").arg(incSearchText_));
    incSearchLabel_->adjustSize();
    // Fitted to its text, 2 px from the viewport's left and bottom edges.
    incSearchLabel_->move(2, viewport()->height() - incSearchLabel_->height() - 2);
    incSearchLabel_->show();
    incSearchLabel_->raise();
}

void TDBGrid::ShowFindDialog() {
    // Created once and kept. It gets the last criteria only when created; later it shows as it was
    // left.
    if (!findDialog_) {
        findDialog_ = new TGridFindDialog(this);
        findDialog_->SetCriteria(lastFind_);
    }
    findDialog_->show();
    findDialog_->raise();
    findDialog_->activateWindow();
}

bool TDBGrid::FindNext(const TFindCriteria& criteria) {
    // Remembered for F3 and the menu even when nothing is found.
    lastFind_ = criteria;
    const QModelIndex current = currentIndex();
    TCellPos from;
    if (current.isValid())
        from = {current.row(), current.column()};
    const TCellPos found = TGridSearch::FindNext(*model_, criteria, from);
    // Nothing found leaves the current cell as it was.
    if (!found.Found())
        return false;
    SetCurrentCell(found.Row, found.Column);
    return true;
}

} // namespace tessaly
