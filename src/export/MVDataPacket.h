#pragma once

#include "export/MVXMLUtils.h"
#include "platform/data/FieldType.h"
#include "platform/gridexport/ByteBuilder.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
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

    // The value texts, exposed for their own tests; none depends on the
    // locale.
    // Floats: 15 significant digits, fixed notation from 0.0001 up to (not
    // including) 1E15, otherwise "d.dddE-n"; zero is "0". Where 15 digits
    // would read back as infinity (next to the largest double), as many as
    // it takes to read back exactly.
    static QString FloatText(double value);
    static void AppendFloatText(TByteBuilder& out, double value);
    // Exact decimals of up to four decimals: fixed notation rounded to four
    // decimals, half away from zero, trailing zeros and a trailing "."
    // dropped; an exponent form is written out first, digit by digit.
    static QString BCDText(const QString& decimal);
    static void AppendBCDText(TByteBuilder& out, QByteArrayView decimal);
    // Exact decimals of any size: the digits as stored; a value stored in
    // exponent form ("1.5e+29", "-1.0e-05") in plain digits, exactly
    // ("150000000000000000000000000000", "-0.00001").
    static QString DecimalText(const QString& decimal);
    static void AppendDecimalText(TByteBuilder& out, QByteArrayView decimal);
    // The attribute name a column gets in ROW lines: the column's name when
    // every XML 1.0 reader takes it for a name, otherwise the name with each
    // character that may not stand there written as _xHHHH_ (an empty name
    // is "_"). A name beginning with "xml" in any case has its first letter
    // encoded, as such names are reserved ("xmlns" is "_x0078_mlns").
    static QString AttributeName(const QString& columnName);

private:
    void WriteHeader();
    void WriteFields();
    void WriteRowData();
    void WriteFooter();
    QString GetFieldAttributes(int Index) const;
    // The attributes of the current row, and one value, appended as UTF-8.
    void GetRowAttributes(TByteBuilder& out) const;
    void GetFieldValue(TByteBuilder& out, int Column) const;

    QStringList attributeNames_;
    QList<QByteArray> attributePrefixes_;
};

} // namespace tessaly
