#include "platform/grid/GridModel.h"

#include "platform/data/DataSet.h"

#include <climits>
#include <utility>

namespace tessaly {

TGridModel::TGridModel(QObject* parent) : QAbstractTableModel(parent) {}

TGridModel::~TGridModel() = default;

void TGridModel::SetDataSet(TDataSet* dataSet) {
    if (dataSet_ == dataSet)
        return;
    for (const auto& hook : hooks_)
        disconnect(hook);
    hooks_.clear();
    dataSet_ = dataSet;
    if (dataSet) {
        hooks_.append(connect(dataSet, &TDataSet::Opened, this, [this] { Rebuild(); }));
        hooks_.append(connect(dataSet, &TDataSet::Closed, this, [this] { Rebuild(); }));
        // Rows that arrive while the fetch goes on: the view keeps its
        // scroll position, selection and current cell.
        hooks_.append(connect(
            dataSet, &TDataSet::RowsAboutToBeAppended, this, [this](qint64 first, qint64 last) {
                const qint64 top = qMin<qint64>(last, INT_MAX - 1);
                if (first <= top)
                    beginInsertRows({}, static_cast<int>(first), static_cast<int>(top));
                inserting_ = first <= top;
            }));
        hooks_.append(connect(dataSet, &TDataSet::RowsAppended, this, [this] {
            if (std::exchange(inserting_, false))
                endInsertRows();
        }));
        hooks_.append(connect(dataSet, &QObject::destroyed, this, [this] { Rebuild(); }));
    }
    Rebuild();
}

void TGridModel::Rebuild() {
    beginResetModel();
    order_.clear();
    inverse_.clear();
    checkBoxes_.fill(false, columnCount());
    endResetModel();
    emit ColumnsRebuilt();
}

void TGridModel::SetRowOrder(std::vector<int> order) {
    if (order.empty() && order_.empty())
        return;
    // A layout change, not a reset: the header keeps its column widths, the
    // view its scroll position, and persistent indexes (current cell,
    // selection) stay on their position.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    order_ = std::move(order);
    inverse_.assign(order_.size(), 0);
    for (std::size_t i = 0; i < order_.size(); ++i)
        inverse_[static_cast<std::size_t>(order_[i])] = static_cast<int>(i);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

qint64 TGridModel::ModelRow(qint64 storageRow) const {
    if (inverse_.empty() || storageRow < 0 || storageRow >= qint64(inverse_.size()))
        return storageRow;
    return inverse_[static_cast<std::size_t>(storageRow)];
}

void TGridModel::SetCheckBoxes(int column, bool on) {
    if (column < 0 || column >= checkBoxes_.size() || checkBoxes_[column] == on)
        return;
    checkBoxes_[column] = on;
    if (rowCount() > 0)
        emit dataChanged(index(0, column), index(rowCount() - 1, column));
}

bool TGridModel::CheckBoxes(int column) const {
    return column >= 0 && column < checkBoxes_.size() && checkBoxes_[column];
}

int TGridModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !dataSet_ || !dataSet_->Active())
        return 0;
    // A view addresses rows with int; the storage could hold more.
    return static_cast<int>(qMin<qint64>(dataSet_->RecordCount(), INT_MAX));
}

int TGridModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid() || !dataSet_ || !dataSet_->Active())
        return 0;
    return dataSet_->Storage().ColumnCount();
}

QString TGridModel::FieldName(int column) const {
    if (column < 0 || column >= columnCount())
        return QString();
    return dataSet_->Storage().Column(column).Name;
}

TFieldType TGridModel::FieldType(int column) const {
    if (column < 0 || column >= columnCount())
        return ftUnknown;
    return dataSet_->Storage().Column(column).DataType;
}

bool TGridModel::IsNumeric(TFieldType type) {
    switch (type) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftAutoInc:
    case ftLargeint:
    case ftFMTBcd:
        return true;
    default:
        return false;
    }
}

QString TGridModel::CellText(qint64 modelRow, int column) const {
    const TResultStorage& storage = dataSet_->Storage();
    const qint64 row = StorageRow(modelRow);
    if (storage.IsNull(row, column))
        return QString();
    switch (storage.Kind(column)) {
    case TStorageKind::Bytes: {
        // As the exports write it: "0x" and hexadecimal digits.
        const QByteArrayView bytes = storage.Bytes(row, column);
        const qsizetype shown = qMin<qsizetype>(bytes.size(), kMaxCellBytes / 2);
        QString text =
            QStringLiteral("0x") + QString::fromLatin1(QByteArray(bytes.data(), shown).toHex());
        if (shown < bytes.size())
            text += QStringLiteral("...");
        return text;
    }
    case TStorageKind::Text: {
        QByteArrayView bytes = storage.Bytes(row, column);
        const bool cut = bytes.size() > kMaxCellBytes;
        if (cut) {
            qsizetype end = kMaxCellBytes;
            // Back up to the first byte of a UTF-8 sequence.
            while (end > 0 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80)
                --end;
            bytes = bytes.first(end);
        }
        QString text = QString::fromUtf8(bytes);
        // A value cut here must not pass for the whole value.
        if (cut)
            text += u'\u2026';
        // A cell is one line; the line breaks of long text show as blanks.
        for (QChar& c : text)
            if (c == u'\r' || c == u'\n' || c == u'\t')
                c = u' ';
        return text;
    }
    default:
        return storage.Text(row, column);
    }
}

QString TGridModel::WholeText(qint64 modelRow, int column) const {
    const TResultStorage& storage = dataSet_->Storage();
    const qint64 row = StorageRow(modelRow);
    if (storage.IsNull(row, column))
        return QString();
    QString text;
    switch (storage.Kind(column)) {
    case TStorageKind::Bytes: {
        const QByteArrayView bytes = storage.Bytes(row, column);
        text =
            QStringLiteral("0x") +
            QString::fromLatin1(
                QByteArray(bytes.data(), qMin<qsizetype>(bytes.size(), kMaxToolTipChars)).toHex());
        break;
    }
    case TStorageKind::Text: {
        const QByteArrayView bytes = storage.Bytes(row, column);
        // Four bytes at most per character: enough for the characters shown.
        text = QString::fromUtf8(bytes.first(qMin<qsizetype>(bytes.size(), 4 * kMaxToolTipChars)));
        break;
    }
    default:
        return storage.Text(row, column);
    }
    if (text.size() > kMaxToolTipChars) {
        text.truncate(kMaxToolTipChars);
        if (text.back().isHighSurrogate())
            text.chop(1);
        text += u'\u2026';
    }
    return text;
}

QVariant TGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !dataSet_ || !dataSet_->Active() || index.row() >= rowCount() ||
        index.column() >= columnCount())
        return QVariant();
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        if (CheckBoxes(column))
            return QVariant();
        return CellText(index.row(), column);
    case Qt::CheckStateRole: {
        if (!CheckBoxes(column))
            return QVariant();
        const TResultStorage& storage = dataSet_->Storage();
        const qint64 row = StorageRow(index.row());
        // A null Boolean is neither: the box shows the third state.
        if (storage.IsNull(row, column))
            return Qt::PartiallyChecked;
        return storage.Bool(row, column) ? Qt::Checked : Qt::Unchecked;
    }
    case Qt::TextAlignmentRole:
        if (CheckBoxes(column))
            return QVariant(Qt::AlignCenter);
        return QVariant((IsNumeric(FieldType(column)) ? Qt::AlignRight : Qt::AlignLeft) |
                        Qt::AlignVCenter);
    default:
        return QVariant();
    }
}

QVariant TGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return FieldName(section);
    return QVariant();
}

Qt::ItemFlags TGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Selectable and enabled only: nothing in the grid can be changed.
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

} // namespace tessaly
