#include "platform/data/DataSet.h"

#include "platform/vcl/Exception.h"

namespace tessaly {

TDataSet::TDataSet(QObject* parent) : QObject(parent) {}

TDataSet::~TDataSet() = default;

void TDataSet::DatabaseError(const QString& message) const {
    throw Exception(Name().isEmpty() ? message : Name() + QStringLiteral(": ") + message);
}

void TDataSet::Open() {
    if (active_)
        return;
    TResultStorage storage;
    InternalOpen(storage);
    OpenWith(std::move(storage));
}

void TDataSet::OpenWith(TResultStorage&& rows) {
    if (active_)
        Close();
    storage_ = std::move(rows);
    fields_.clear();
    for (int i = 0; i < storage_.ColumnCount(); ++i)
        fields_.push_back(std::make_unique<TField>(this, i));
    active_ = true;
    current_ = 0;
    bof_ = true;
    eof_ = storage_.RowCount() == 0;
    emit Opened();
    if (!ControlsDisabled())
        emit CurrentRowChanged(CurrentRow());
    if (afterOpen_)
        afterOpen_(*this);
}

void TDataSet::AppendArrived(const std::vector<TResultStorage>& blocks) {
    qint64 count = 0;
    for (const TResultStorage& block : blocks)
        count += block.RowCount();
    if (!active_ || count == 0) {
        for (const TResultStorage& block : blocks)
            if (active_ && block.ColumnCount() == storage_.ColumnCount())
                storage_.AppendRows(block); // column details that came last
        return;
    }
    const qint64 first = storage_.RowCount();
    // One notice for all of them: each costs the view work in proportion
    // to every row it has.
    emit RowsAboutToBeAppended(first, first + count - 1);
    for (const TResultStorage& block : blocks)
        storage_.AppendRows(block);
    if (first == 0)
        eof_ = false;
    emit RowsAppended();
}

void TDataSet::SetFetching(bool fetching) {
    if (fetching_ == fetching)
        return;
    fetching_ = fetching;
    emit FetchingChanged(Fetching());
}

void TDataSet::Close() {
    if (!active_)
        return;
    fetching_ = false;
    active_ = false;
    InternalClose();
    fields_.clear();
    storage_.Clear();
    current_ = 0;
    bof_ = eof_ = true;
    emit Closed();
}

void TDataSet::ReplaceRows(TResultStorage&& storage, qint64 row) {
    storage_ = std::move(storage);
    if (storage_.RowCount() == 0) {
        current_ = 0;
        bof_ = eof_ = true;
    } else {
        bof_ = eof_ = false;
    }
    emit DataChanged();
    const qint64 target =
        storage_.RowCount() == 0 ? 0 : qBound<qint64>(0, row, storage_.RowCount() - 1);
    if (target != current_) {
        SetCurrent(target);
    } else if (!ControlsDisabled()) {
        emit CurrentRowChanged(CurrentRow());
    }
}

TField* TDataSet::FindField(const QString& name) const {
    for (const auto& f : fields_)
        if (f->FieldName().compare(name, Qt::CaseInsensitive) == 0)
            return f.get();
    return nullptr;
}

TField* TDataSet::FieldByName(const QString& name) const {
    if (TField* f = FindField(name))
        return f;
    DatabaseError(QStringLiteral("Field '%1' not found").arg(name));
}

QStringList TDataSet::FieldNames() const {
    QStringList names;
    for (const auto& f : fields_)
        names.append(f->FieldName());
    return names;
}

void TDataSet::SetCurrent(qint64 row) {
    if (row == current_)
        return;
    current_ = row;
    if (!ControlsDisabled())
        emit CurrentRowChanged(CurrentRow());
}

void TDataSet::First() {
    bof_ = true;
    eof_ = IsEmpty();
    if (!IsEmpty())
        SetCurrent(0);
}

void TDataSet::Last() {
    eof_ = true;
    bof_ = IsEmpty();
    if (!IsEmpty())
        SetCurrent(storage_.RowCount() - 1);
}

void TDataSet::Next() {
    if (IsEmpty()) {
        eof_ = true;
        return;
    }
    if (current_ + 1 < storage_.RowCount()) {
        bof_ = false;
        eof_ = false;
        SetCurrent(current_ + 1);
    } else {
        eof_ = true;
    }
}

void TDataSet::Prior() {
    if (IsEmpty()) {
        bof_ = true;
        return;
    }
    if (current_ > 0) {
        bof_ = false;
        eof_ = false;
        SetCurrent(current_ - 1);
    } else {
        bof_ = true;
    }
}

qint64 TDataSet::MoveBy(qint64 distance) {
    const qint64 before = current_;
    if (distance > 0)
        while (distance-- > 0 && !eof_)
            Next();
    else
        while (distance++ < 0 && !bof_)
            Prior();
    return current_ - before;
}

void TDataSet::SetRecNo(qint64 recNo) {
    if (recNo < 1 || recNo > RecordCount())
        DatabaseError(QStringLiteral("Record not found"));
    eof_ = bof_ = false;
    SetCurrent(recNo - 1);
}

bool TDataSet::BookmarkValid(TBookmark bookmark) const {
    return active_ && bookmark >= 0 && bookmark < storage_.RowCount();
}

void TDataSet::GotoBookmark(TBookmark bookmark) {
    if (!BookmarkValid(bookmark))
        DatabaseError(QStringLiteral("Record not found"));
    eof_ = bof_ = false;
    SetCurrent(bookmark);
}

void TDataSet::DisableControls() {
    if (disableCount_++ == 0)
        rowAtDisable_ = CurrentRow();
}

void TDataSet::EnableControls() {
    if (disableCount_ == 0)
        return;
    if (--disableCount_ == 0 && CurrentRow() != rowAtDisable_)
        emit CurrentRowChanged(CurrentRow());
}

// --- TField ---

qint64 TField::Row() const {
    return dataSet_->CurrentRow();
}

QString TField::FieldName() const {
    return dataSet_->Storage().Column(index_).Name;
}
TFieldType TField::DataType() const {
    return dataSet_->Storage().Column(index_).DataType;
}
int TField::Size() const {
    return dataSet_->Storage().Column(index_).Size;
}
bool TField::Required() const {
    return dataSet_->Storage().Column(index_).Required;
}

bool TField::IsBlob() const {
    switch (DataType()) {
    case ftBlob:
    case ftMemo:
    case ftGraphic:
    case ftFmtMemo:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftOraBlob:
    case ftOraClob:
        return true;
    default:
        return false;
    }
}

bool TField::IsNull() const {
    const qint64 r = Row();
    return r < 0 || dataSet_->Storage().IsNull(r, index_);
}

QString TField::AsString() const {
    const qint64 r = Row();
    return r < 0 ? QString() : dataSet_->Storage().Text(r, index_);
}

qint64 TField::AsLargeInt() const {
    return IsNull() ? 0 : dataSet_->Storage().Int(Row(), index_);
}

double TField::AsFloat() const {
    return IsNull() ? 0 : dataSet_->Storage().Float(Row(), index_);
}

bool TField::AsBoolean() const {
    return !IsNull() && dataSet_->Storage().Bool(Row(), index_);
}

QDateTime TField::AsDateTime() const {
    if (IsNull())
        return {};
    const TResultStorage& s = dataSet_->Storage();
    if (s.Kind(index_) == TStorageKind::Time)
        return QDateTime(QDate(1899, 12, 30), s.Time(Row(), index_), Qt::UTC);
    return s.DateTime(Row(), index_);
}

QByteArray TField::AsBytes() const {
    if (IsNull())
        return {};
    const TResultStorage& s = dataSet_->Storage();
    const TStorageKind k = s.Kind(index_);
    if (k == TStorageKind::Text || k == TStorageKind::Bytes)
        return s.Bytes(Row(), index_).toByteArray();
    return s.Text(Row(), index_).toUtf8();
}

QVariant TField::Value() const {
    const qint64 r = Row();
    if (r < 0)
        return {};
    return dataSet_->Storage().Value(r, index_);
}

} // namespace tessaly
