#include "platform/data/MemTable.h"

#include "platform/vcl/Exception.h"

namespace tessaly {

TMemTable::TMemTable(QObject* parent) : TDataSet(parent) {}

void TMemTable::AddFieldDef(const QString& name, TFieldType type, int size, bool required) {
    if (Active())
        DatabaseError(QStringLiteral("Cannot perform this operation on an open dataset"));
    defs_.append({name, type, size, required});
}

void TMemTable::ClearFieldDefs() {
    if (Active())
        DatabaseError(QStringLiteral("Cannot perform this operation on an open dataset"));
    defs_.clear();
}

void TMemTable::InternalOpen(TResultStorage& storage) {
    rows_.clear();
    state_ = dsBrowse;
    storage = Build();
}

void TMemTable::InternalClose() {
    rows_.clear();
    state_ = dsInactive;
    editRow_ = -1;
}

void TMemTable::RequireOpen() const {
    if (!Active())
        DatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

TResultStorage TMemTable::Build() const {
    QList<TColumnInfo> columns;
    for (const TFieldDef& d : defs_)
        columns.append({d.Name, d.DataType, d.Size, d.Required});
    TResultStorage s;
    s.Reset(columns);
    for (const QList<QVariant>& row : rows_) {
        for (int c = 0; c < defs_.size(); ++c)
            s.AppendVariant(c, row[c]);
        s.FinishRow();
    }
    return s;
}

void TMemTable::Publish(qint64 row) {
    ReplaceRows(Build(), row);
}

void TMemTable::Append() {
    RequireOpen();
    if (state_ != dsBrowse)
        Post();
    QList<QVariant> row;
    for (int i = 0; i < defs_.size(); ++i)
        row.append(QVariant());
    rows_.append(row);
    state_ = dsInsert;
    editRow_ = rows_.size() - 1;
    Publish(editRow_);
}

void TMemTable::Edit() {
    RequireOpen();
    if (state_ != dsBrowse)
        return;
    if (IsEmpty()) {
        Append();
        return;
    }
    editRow_ = CurrentRow();
    saved_ = rows_[editRow_];
    state_ = dsEdit;
}

void TMemTable::Post() {
    RequireOpen();
    if (state_ == dsBrowse)
        return;
    QList<QVariant>& row = rows_[editRow_];
    for (int c = 0; c < defs_.size(); ++c)
        if (defs_[c].Required && (!row[c].isValid() || row[c].isNull()))
            DatabaseError(QStringLiteral("Field '%1' must have a value").arg(defs_[c].Name));
    state_ = dsBrowse;
    saved_.clear();
    editRow_ = -1;
}

void TMemTable::Cancel() {
    RequireOpen();
    if (state_ == dsInsert) {
        rows_.removeAt(editRow_);
        state_ = dsBrowse;
        editRow_ = -1;
        Publish(rows_.size() - 1);
    } else if (state_ == dsEdit) {
        rows_[editRow_] = saved_;
        const qint64 row = editRow_;
        state_ = dsBrowse;
        editRow_ = -1;
        Publish(row);
    }
}

void TMemTable::Delete() {
    RequireOpen();
    if (IsEmpty())
        DatabaseError(QStringLiteral("Cannot perform this operation on an empty dataset"));
    const qint64 row = CurrentRow();
    rows_.removeAt(row);
    state_ = dsBrowse;
    editRow_ = -1;
    Publish(row);
}

void TMemTable::EmptyTable() {
    RequireOpen();
    rows_.clear();
    state_ = dsBrowse;
    editRow_ = -1;
    Publish(0);
}

int TMemTable::FieldIndex(const QString& name) const {
    for (int i = 0; i < defs_.size(); ++i)
        if (defs_[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    DatabaseError(QStringLiteral("Field '%1' not found").arg(name));
}

QVariant TMemTable::FieldValue(int field) const {
    const qint64 row = CurrentRow();
    if (row < 0)
        return {};
    return rows_[row][field];
}

QVariant TMemTable::FieldValue(const QString& name) const {
    return FieldValue(FieldIndex(name));
}

QVariant TMemTable::Convert(int field, const QVariant& value) const {
    if (!value.isValid() || value.isNull())
        return {};
    const TFieldDef& d = defs_[field];
    QVariant v = value;
    bool ok = true;
    switch (StorageKindFor(d.DataType)) {
    case TStorageKind::Int64:
        v = value.toLongLong(&ok);
        break;
    case TStorageKind::Double:
        v = value.toDouble(&ok);
        break;
    case TStorageKind::Bool:
        if (value.typeId() == QMetaType::QString) {
            const QString t = value.toString().trimmed().toLower();
            ok = t == QLatin1String("true") || t == QLatin1String("false") ||
                 t == QLatin1String("1") || t == QLatin1String("0");
            v = t == QLatin1String("true") || t == QLatin1String("1");
        } else {
            v = value.toBool();
        }
        break;
    case TStorageKind::Date:
        v = value.toDate();
        ok = v.toDate().isValid();
        break;
    case TStorageKind::Time:
        v = value.toTime();
        ok = v.toTime().isValid();
        break;
    case TStorageKind::DateTime:
        v = value.toDateTime();
        ok = v.toDateTime().isValid();
        break;
    case TStorageKind::Bytes:
        v = value.toByteArray();
        break;
    case TStorageKind::Text: {
        QString text = value.toString();
        if (d.Size > 0 && text.size() > d.Size)
            text.truncate(d.Size);
        v = text;
        break;
    }
    }
    if (!ok)
        DatabaseError(QStringLiteral("'%1' is not a valid value for field '%2'")
                          .arg(value.toString(), d.Name));
    return v;
}

void TMemTable::SetFieldValue(int field, const QVariant& value) {
    RequireOpen();
    if (state_ == dsBrowse)
        DatabaseError(QStringLiteral("Dataset not in edit or insert mode"));
    rows_[editRow_][field] = Convert(field, value);
    Publish(editRow_);
}

void TMemTable::SetFieldValue(const QString& name, const QVariant& value) {
    SetFieldValue(FieldIndex(name), value);
}

} // namespace tessaly
