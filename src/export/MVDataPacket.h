#pragma once

#include "export/MVXMLUtils.h"
#include "platform/data/FieldType.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace tessaly {

class TDataSet;
class TWriteStream;

// Writes a query result, its column descriptions and every row, as the
// program's XML data packet (version "2.0"; docs/xml-packet.md). Values come
// out in fixed forms that do not depend on the user's regional settings.
// The walk over the rows goes back to the row it started from and resumes
// the result's views on every path, failures included.
class TMVDataPacket {
public:
    TMVDataPacket();
    ~TMVDataPacket();
    TMVDataPacket(const TMVDataPacket&) = delete;
    TMVDataPacket& operator=(const TMVDataPacket&) = delete;

    TDataSet* DataSet = nullptr;
    bool WriteDeclaration = true;
    // Owned; made with the writer's defaults.
    const std::unique_ptr<TMVXMLWriter> Writer;

    // Creates the file or empties it; the file is closed also when writing
    // fails, keeping what was written. "Cannot create file ..." and
    // "Stream write error" reach the caller unchanged.
    void SaveToFile(const QString& FileName);
    void SaveToStream(TWriteStream& Stream);

    // The FieldType and FieldClass attribute values of a column type.
    static QString FieldTypeName(TFieldType Type);
    static QString FieldClassName(TFieldType Type);

    // The value texts, exposed for their own tests.
    // Floats: 15 significant digits, fixed notation from 0.0001 up to (not
    // including) 1E15, otherwise "d.dddE-n"; zero is "0".
    static QString FloatText(double value);
    // Exact decimals: fixed notation rounded to four decimals, half away
    // from zero, trailing zeros and a trailing "." dropped.
    static QString BCDText(const QString& decimal);
    // The attribute name a column gets in ROW lines: the column's name when
    // it is an XML name, otherwise the name with each character that may not
    // stand there written as _xHHHH_ (an empty name is "_").
    static QString AttributeName(const QString& columnName);

private:
    void WriteHeader();
    void WriteFields();
    void WriteRowData();
    void WriteFooter();
    QString GetFieldAttributes(int Index) const;
    QString GetRowAttributes() const;
    QString GetFieldValue(int Column) const;

    QStringList attributeNames_;
};

} // namespace tessaly
