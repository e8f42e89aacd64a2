#pragma once

#include "platform/data/FieldType.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>

namespace tessaly {

class TDataSet;

// One column of an open data set, read at the data set's current row. Fields
// live from the opening of their data set to its closing.
class TField {
public:
    TField(TDataSet* dataSet, int index) : dataSet_(dataSet), index_(index) {}

    TDataSet* DataSet() const { return dataSet_; }
    int Index() const { return index_; }
    int FieldNo() const { return index_ + 1; }
    QString FieldName() const;
    QString DisplayLabel() const { return FieldName(); }
    TFieldType DataType() const;
    // Declared length of text and byte columns; digits after the point for
    // exact decimals; 0 for other types.
    int Size() const;
    bool Required() const;
    bool IsBlob() const; // memo and binary large objects

    // The value in the current row; null when the data set has no current row.
    bool IsNull() const;
    QString AsString() const;
    QString DisplayText() const { return AsString(); }
    int AsInteger() const { return static_cast<int>(AsLargeInt()); }
    qint64 AsLargeInt() const;
    double AsFloat() const;
    bool AsBoolean() const;
    QDateTime AsDateTime() const;
    QByteArray AsBytes() const;
    // A typed QVariant; a null value gives a null QVariant of the field's type.
    QVariant Value() const;

private:
    qint64 Row() const;

    TDataSet* dataSet_;
    int index_;
};

} // namespace tessaly
