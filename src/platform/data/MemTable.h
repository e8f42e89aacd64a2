#pragma once

#include "platform/data/DataSet.h"

#include <QList>
#include <QVariant>

#include <vector>

namespace tessaly {

// A small table held in memory: field definitions with types and sizes,
// records in the order they were added (no indexes, no sorting). Records are
// edited through the table (Append, SetFieldValue, Post); while it is open the
// rows are also visible as an ordinary data set, so a grid can show them.
//
// Meant for a few dozen rows (dialog rows, example rows): posting an edit
// rebuilds the data set's storage.
class TMemTable : public TDataSet {
    Q_OBJECT
public:
    struct TFieldDef {
        QString Name;
        TFieldType DataType = ftString;
        int Size = 0;
    };

    explicit TMemTable(QObject* parent = nullptr);
    ~TMemTable() override;

    // Field definitions can change only while the table is closed.
    void AddFieldDef(const QString& name, TFieldType type, int size = 0);
    const QList<TFieldDef>& FieldDefs() const { return defs_; }
    int FieldDefIndex(const QString& name) const; // -1 when unknown

    // Adds an empty record (every field null) at the end and makes it the one
    // being edited; it becomes the current record once posted.
    void Append();
    // Puts the record being edited into the table. Without an edit, nothing.
    void Post();
    // Drops the record being appended.
    void Cancel();
    bool Editing() const { return editRow_ >= 0; }

    // The record being edited, or else the current one. Text values longer
    // than the field's size are cut to it; a null QVariant makes the field null.
    void SetFieldValue(const QString& name, const QVariant& value);
    QVariant FieldValue(const QString& name) const;
    bool FieldIsNull(const QString& name) const;
    QString FieldText(const QString& name) const;

    qint64 RecordCountInMemory() const { return static_cast<qint64>(records_.size()); }
    // Current record index from 0 (-1 when none); cheap, for walking.
    qint64 CurrentRecord() const;

    // Empties the table, keeping the field definitions.
    void EmptyTable();

protected:
    void InternalOpen(TResultStorage& storage) override;

private:
    int FieldIndexOrThrow(const QString& name) const;
    qint64 TargetRow() const;
    void Refresh(qint64 currentRow);

    QList<TFieldDef> defs_;
    std::vector<std::vector<QVariant>> records_;
    qint64 editRow_ = -1;
};

} // namespace tessaly
