#include "platform/data/MemTable.h"

#include "platform/vcl/Exception.h"

namespace tessaly {

TMemTable::TMemTable(QObject* parent) : TDataSet(parent) {}

TMemTable::~TMemTable() = default;

void TMemTable::AddFieldDef(const QString& name, TFieldType type, int size) {
    if (Active())
        DatabaseError(QStringLiteral("Cannot change the fields of an open table"));
    defs_.append(TFieldDef{name, type, size});
    for (auto& record : records_)
        record.resize(static_cast<size_t>(defs_.size()));
}

int TMemTable::FieldDefIndex(const QString& name) const {
    for (int i = 0; i < defs_.size(); ++i) {
        if (defs_.at(i).Name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

int TMemTable::FieldIndexOrThrow(const QString& name) const {
    const int index = FieldDefIndex(name);
    if (index < 0)
        DatabaseError(QStringLiteral("Field '%1' not found").arg(name));
    return index;
}

void TMemTable::Append() {
    if (Editing())
        Post();
    records_.emplace_back(static_cast<size_t>(defs_.size()));
    editRow_ = static_cast<qint64>(records_.size()) - 1;
}

void TMemTable::Post() {
    if (!Editing())
        return;
    const qint64 row = editRow_;
    editRow_ = -1;
    if (Active())
        Refresh(row);
}

void TMemTable::Cancel() {
    if (!Editing())
        return;
    records_.erase(records_.begin() + editRow_);
    editRow_ = -1;
}

qint64 TMemTable::CurrentRecord() const {
    return CurrentRow();
}

qint64 TMemTable::TargetRow() const {
    if (Editing())
        return editRow_;
    const qint64 row = CurrentRow();
    if (row < 0 || Eof())
        DatabaseError(QStringLiteral("No current record"));
    return row;
}

void TMemTable::SetFieldValue(const QString& name, const QVariant& value) {
    const int index = FieldIndexOrThrow(name);
    const TFieldDef& def = defs_.at(index);
    QVariant stored = value;
    if (value.isValid() && !value.isNull() && def.DataType == ftString) {
        QString text = value.toString();
        if (def.Size > 0 && text.size() > def.Size)
            text.truncate(def.Size);
        stored = text;
    }
    if (value.isNull())
        stored = QVariant();
    const qint64 row = TargetRow();
    records_[static_cast<size_t>(row)][static_cast<size_t>(index)] = stored;
    if (!Editing() && Active())
        Refresh(row);
}

QVariant TMemTable::FieldValue(const QString& name) const {
    const int index = FieldIndexOrThrow(name);
    return records_[static_cast<size_t>(TargetRow())][static_cast<size_t>(index)];
}

bool TMemTable::FieldIsNull(const QString& name) const {
    const QVariant v = FieldValue(name);
    return !v.isValid() || v.isNull();
}

QString TMemTable::FieldText(const QString& name) const {
    return FieldValue(name).toString();
}

void TMemTable::EmptyTable() {
    records_.clear();
    editRow_ = -1;
    if (Active())
        Refresh(-1);
}

void TMemTable::Refresh(qint64 currentRow) {
    DisableControls();
    Close();
    Open();
    if (currentRow >= 0 && currentRow < RecordCount())
        SetRecNo(currentRow + 1);
    EnableControls();
}

void TMemTable::InternalOpen(TResultStorage& storage) {
    QList<TColumnInfo> columns;
    for (const TFieldDef& def : defs_) {
        TColumnInfo info;
        info.Name = def.Name;
        info.DataType = def.DataType;
        info.Size = def.Size;
        columns.append(info);
    }
    storage.Reset(columns);
    for (size_t r = 0; r < records_.size(); ++r) {
        if (static_cast<qint64>(r) == editRow_)
            continue; // not posted yet
        const auto& record = records_[r];
        for (int c = 0; c < defs_.size(); ++c) {
            const QVariant& v = record[static_cast<size_t>(c)];
            if (!v.isValid() || v.isNull()) {
                storage.AppendNull(c);
                continue;
            }
            switch (StorageKindFor(defs_.at(c).DataType)) {
            case TStorageKind::Int64:
                storage.AppendInt(c, v.toLongLong());
                break;
            case TStorageKind::Double:
                storage.AppendDouble(c, v.toDouble());
                break;
            case TStorageKind::Bool:
                storage.AppendBool(c, v.toBool());
                break;
            case TStorageKind::Date:
                storage.AppendDate(c, v.toDate());
                break;
            case TStorageKind::Time:
                storage.AppendTime(c, v.toTime());
                break;
            case TStorageKind::DateTime: {
                const QDateTime dt = v.toDateTime();
                storage.AppendDateTime(c, dt.date(), dt.time());
                break;
            }
            case TStorageKind::Text:
                storage.AppendText(c, v.toString());
                break;
            case TStorageKind::Bytes: {
                const QByteArray bytes = v.toByteArray();
                storage.AppendBytes(c, bytes.constData(), static_cast<size_t>(bytes.size()));
                break;
            }
            }
        }
        storage.FinishRow();
    }
}

} // namespace tessaly
