#pragma once

#include "platform/data/DataSet.h"
#include "platform/data/FieldType.h"

#include <QAbstractTableModel>
#include <QPointer>

#include <vector>

namespace tessaly {

// The rows of a data set as a table model. Cells are read straight from the
// data set's storage when a view asks for them: nothing is copied, so a
// million rows open as fast as ten. Read-only. The rows can be shown in an
// order of their own (a list of the storage's row numbers, one int a row);
// the model's rows are then positions in that order, and StorageRow says
// which row of the storage each one is.
class TGridModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit TGridModel(QObject* parent = nullptr);
    ~TGridModel() override;

    TDataSet* DataSet() const { return dataSet_; }
    // Follows the data set's openings and closings from now on.
    void SetDataSet(TDataSet* dataSet);

    // Boolean columns answer Qt::CheckStateRole instead of text.
    void SetCheckBoxes(int column, bool on);
    bool CheckBoxes(int column) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Shows the rows in `order` (the storage's row numbers, each once); an
    // empty list goes back to the storage's own order. Views keep their
    // columns; the current cell stays on the same position.
    void SetRowOrder(std::vector<int> order);
    bool HasRowOrder() const { return !order_.empty(); }
    // The storage row shown at model row `row`, and the other way round.
    qint64 StorageRow(qint64 row) const {
        return order_.empty() || row < 0 || row >= qint64(order_.size()) ? row : order_[row];
    }
    qint64 ModelRow(qint64 storageRow) const;

    // The field name of a column (empty when out of range).
    QString FieldName(int column) const;
    TFieldType FieldType(int column) const;
    // The text a cell shows: one line, at most about a thousand characters
    // (long values are cut and end with "…"; the memo viewer shows them
    // whole). `row` is a model row.
    QString CellText(qint64 row, int column) const;
    // The value whole, line breaks kept, up to kMaxToolTipChars characters
    // (then cut with "…"); empty for NULL.
    QString WholeText(qint64 row, int column) const;
    static constexpr int kMaxToolTipChars = 4000;
    // Numbers are right-aligned, as in every spreadsheet.
    static bool IsNumeric(TFieldType type);
    static bool IsMemo(TFieldType type) { return type == ftMemo || type == ftFmtMemo; }

    // Longest text taken from a cell for display.
    static constexpr int kMaxCellBytes = 1024;

signals:
    // The columns are new: the data set opened with a new row set.
    void ColumnsRebuilt();

private:
    void Rebuild();

    QPointer<TDataSet> dataSet_;
    QList<bool> checkBoxes_;
    std::vector<int> order_;   // model row -> storage row; empty: the same
    std::vector<int> inverse_; // storage row -> model row
    QList<QMetaObject::Connection> hooks_;
    bool inserting_ = false;
};

} // namespace tessaly
