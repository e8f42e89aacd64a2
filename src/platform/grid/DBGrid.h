#pragma once

#include "platform/data/SqlMarkers.h"
#include "platform/grid/GridColumn.h"
#include "platform/grid/GridSearch.h"
#include "platform/grid/SortOrder.h"
#include "platform/vcl/Colors.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QTableView>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QLabel;

namespace tessaly {

class TDataSet;
class TField;
class TGridCellDelegate;
class TGridFindDialog;
class TGridHeader;
class TGridIndicator;
class TGridModel;

// The options of the grid that the settings switch on and off.
enum TGridOption : unsigned {
    dghIncSearch = 1u << 0,       // Ctrl+F starts an incremental search in the current column
    dghPreferIncSearch = 1u << 1, // typing starts it at once
    dghDialogFind = 1u << 2,      // the find dialog (Ctrl+F when incremental search is off)
    dghAutoSortMarking = 1u << 3, // a title click moves the column's sort marker
    dghMultiSortMarking = 1u << 4 // Ctrl+title clicks mark several columns
};
using TGridOptions = unsigned;

// What the cell-parameters hook gets for each cell before it is painted; the
// hook may change the background and the font.
struct TGridCellParams {
    int Column = -1;  // the grid column (= field index)
    qint64 RecNo = 0; // the row's record number, counted from 1
    bool Selected = false;
    QColor Background;
    QFont Font;
};

// A read-only data grid over a data set: titles (several levels when field
// names hold "|"), a row indicator, row and column lines, an even-row colour,
// a flat look, check boxes on Boolean columns, ellipsis buttons on columns
// that ask for them, incremental search and a find dialog, and ordering by
// clicks on the titles. Ordering never runs anything again: the rows the
// grid holds are put in order in memory, on a worker thread, and shown in
// that order; the data set's rows stay as they came.
class TDBGrid : public QTableView {
    Q_OBJECT

public:
    explicit TDBGrid(QWidget* parent = nullptr);
    ~TDBGrid() override;

    TDataSet* DataSet() const;
    void SetDataSet(TDataSet* dataSet);
    TGridModel* GridModel() const { return model_; }

    // --- columns: one per field, rebuilt each time the data set opens ---
    int ColumnCount() const { return static_cast<int>(columns_.size()); }
    TGridColumn& Column(int index) { return columns_[index]; }
    const TGridColumn& Column(int index) const { return columns_[index]; }
    // The field of a column; nullptr when the data set is closed.
    TField* ColumnField(int index) const;
    // Columns changed through Column(): show the change.
    void UpdateColumns();
    // The grid column of the current cell; -1 when there is none.
    int SelectedIndex() const;
    // The visible columns in the order they are shown.
    QList<int> VisibleColumns() const;
    // The text of a column's title: the field name.
    QString ColumnTitle(int index) const;

    // --- look ---
    bool Flat() const { return flat_; }
    void SetFlat(bool value);
    // The colour of rows 2, 4, 6 ...; clWindow (the grid's own colour) by default.
    TColor EvenRowColor() const { return evenRowColor_; }
    void SetEvenRowColor(TColor color);
    TGridOptions OptionsEh() const { return options_; }
    void SetOptionsEh(TGridOptions options);
    bool HasOption(TGridOption option) const { return (options_ & option) != 0; }
    void SetOption(TGridOption option, bool on);
    // Field names holding "|" become titles of several levels.
    bool UseMultiTitle() const { return useMultiTitle_; }
    void SetUseMultiTitle(bool value);
    QFont TitleFont() const;
    void SetTitleFont(const QFont& font);

    // Run for each cell before it is painted (even-row colour already applied).
    using TGetCellParams = std::function<void(TGridCellParams&)>;
    void SetOnGetCellParams(TGetCellParams handler) { onGetCellParams_ = std::move(handler); }
    // Run when an ellipsis button is clicked, after its cell has become the
    // current one; the handler sets `handled`.
    using TEditButtonClick = std::function<void(TDBGrid&, bool& handled)>;
    void SetOnEditButtonClick(TEditButtonClick handler) { onEditButtonClick_ = std::move(handler); }

    // --- ordering by title clicks ---
    // The marked columns in marking order.
    QList<TSortColumn> SortMarkedColumns() const;
    // Puts the rows in the order of the markers (the result's own order when
    // none is marked). Numbers, dates and times go by value, text by the
    // user's locale collation, NULLs where the data set's engine puts them.
    // The work is done on a worker thread; SortApplied comes when the rows
    // show in the new order.
    void ApplySorting();
    bool SortPending() const { return sortPending_; }
    // An ordering is being worked out.
    bool Sorting() const { return sortJob_ != nullptr; }
    // What a title click does (the header calls this).
    void TitleClick(int column, Qt::KeyboardModifiers modifiers);
    // Where the data set's engine puts NULLs in an ordering.
    TNullOrder NullOrder() const;

    // --- cells ---
    // The text a cell shows at its current width: its value, or the part of
    // it that fits ended with "…" ("…" first for numbers, so that the digits
    // that show are the number's last ones).
    QString ShownText(int row, int column) const;
    // Widest value of the rows on screen (and the title), as a column width.
    int sizeHintForColumn(int column) const override;

    // --- searching ---
    bool IncSearchActive() const { return incSearchActive_; }
    QString IncSearchText() const { return incSearchText_; }
    void StartIncSearch();
    void StopIncSearch();
    // Opens the find dialog (not modal; F3 repeats the last search).
    void ShowFindDialog();
    // Moves to the next cell matching the criteria; false when none matches.
    bool FindNext(const TFindCriteria& criteria);
    const TFindCriteria& LastFind() const { return lastFind_; }

    // Makes (row, column) the current cell and the data set's current row.
    void SetCurrentCell(qint64 row, int column);

    // Used by the painting parts.
    QColor CellBackground(qint64 row, int column, bool selected, QFont* font = nullptr) const;
    void EditButtonClicked(const QModelIndex& index);
    // The part of a cell that is its edit button.
    static QRect EditButtonRect(const QRect& cell);

    // Rows that came in below the last one in sight only move the scroll
    // bar; see the .cpp.
    void doItemsLayout() override;

signals:
    // The rows show in the order of the marked columns.
    void SortApplied();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyboardSearch(const QString& search) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct TSortJob;
    void ColumnsRebuilt();
    void CancelSorting();
    void SortDone(TSortJob* job);
    void SizeColumnsFromSample();
    void DataSetRowChanged(qint64 row);
    void ApplyFrameStyle();
    void IncSearchType(const QString& text);
    void IncSearchFrom(qint64 fromRow);
    void ShowIncSearchLabel();
    // The last row the viewport can show at the current scroll position,
    // worked out from the one row height.
    qint64 LastRowInSight() const;

    TGridModel* model_;
    TGridHeader* header_;
    TGridIndicator* indicator_;
    TGridCellDelegate* delegate_;
    std::vector<TGridColumn> columns_;
    QList<int> markOrder_;
    bool sortPending_ = false;
    TSortJob* sortJob_ = nullptr;
    bool flat_ = false;
    bool useMultiTitle_ = true;
    TColor evenRowColor_ = clWindow;
    TGridOptions options_ = dghIncSearch | dghDialogFind | dghAutoSortMarking | dghMultiSortMarking;
    TGetCellParams onGetCellParams_;
    TEditButtonClick onEditButtonClick_;
    bool syncingRow_ = false;
    // Since the last layout: rows were appended out of sight, and whether
    // anything else changed that needs the viewport laid out and painted.
    bool appendedOutOfSight_ = false;
    bool otherLayoutChange_ = false;
    bool incSearchActive_ = false;
    QString incSearchText_;
    // The row the search started from and the cell it last moved to: rows
    // from the start up to that cell do not match what was typed, so one
    // more letter only has to look on from there.
    qint64 incSearchOrigin_ = 0;
    qint64 incSearchRow_ = -1;
    int incSearchColumn_ = -1;
    QLabel* incSearchLabel_ = nullptr;
    TGridFindDialog* findDialog_ = nullptr;
    TFindCriteria lastFind_;
};

} // namespace tessaly
