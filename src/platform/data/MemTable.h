#pragma once

#include "platform/data/DataSet.h"

#include <QList>
#include <QVariant>

namespace tessaly {

// A small table held in memory, for dialogs that edit a few rows through
// the data set interface (the parameter dialog, the example rows of the
// preferences). Records stay in the order they were added; there are no
// indexes. Values are null or of the field's type; text is cut to the
// field's size on posting.
class TMemTable : public TDataSet {
    Q_OBJECT

public:
    enum TState { dsInactive, dsBrowse, dsEdit, dsInsert };

    struct TFieldDef {
        QString Name;
        TFieldType DataType = ftString;
        int Size = 0;
        bool Required = false;
    };

    explicit TMemTable(QObject* parent = nullptr);

    // The fields the table has once open; only while closed.
    void AddFieldDef(const QString& name, TFieldType type, int size = 0, bool required = false);
    void ClearFieldDefs();
    const QList<TFieldDef>& FieldDefs() const { return defs_; }

    TState State() const { return state_; }

    // A new record at the end, all values null, in insert state and current.
    void Append();
    // Puts the current record in edit state.
    void Edit();
    // Keeps the values of the record being inserted or edited.
    void Post();
    // Drops what Append or Edit began.
    void Cancel();
    void Delete();
    void EmptyTable();

    // The field's value in the current record; a null QVariant when null.
    QVariant FieldValue(int field) const;
    QVariant FieldValue(const QString& name) const;
    // Only in edit or insert state; an invalid or null QVariant makes it null.
    void SetFieldValue(int field, const QVariant& value);
    void SetFieldValue(const QString& name, const QVariant& value);

protected:
    void InternalOpen(TResultStorage& storage) override;
    void InternalClose() override;

private:
    int FieldIndex(const QString& name) const;
    QVariant Convert(int field, const QVariant& value) const;
    void Publish(qint64 row);
    TResultStorage Build() const;
    void RequireOpen() const;

    QList<TFieldDef> defs_;
    QList<QList<QVariant>> rows_;
    TState state_ = dsInactive;
    QList<QVariant> saved_; // the record as it was before Edit
    qint64 editRow_ = -1;
};

} // namespace tessaly
