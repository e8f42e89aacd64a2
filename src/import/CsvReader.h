#pragma once

#include "import/CsvFormat.h"
#include "import/TextDecoder.h"

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <string>
#include <vector>

class QIODevice;

namespace tessaly {

// Reads the records of a CSV file one at a time, as RFC 4180 has them:
// fields split by the delimiter, a field in quotes may hold delimiters, line
// breaks and doubled quotes; records end in CR LF, LF or CR. Empty lines are
// skipped. The file is read in chunks and never held whole; fields are
// UTF-8 whatever the file's encoding.
//
// Problems throw EImportError with the line and column: a byte that is not
// valid in the encoding, text after a closing quote, a quote left open at
// the end of the file.
class TCsvReader {
public:
    TCsvReader(QIODevice& device, const TCsvFormat& format);

    // Reads the next record; false at the end of the file.
    bool Next();

    int FieldCount() const { return static_cast<int>(ends_.size()); }
    // A field of the current record, UTF-8; valid until the next Next().
    QByteArrayView Field(int index) const {
        const qsizetype start = index == 0 ? 0 : ends_[index - 1];
        return QByteArrayView(record_.data() + start, ends_[index] - start);
    }
    // Whether the field was written in quotes (so "" is an empty text, not
    // an absent value).
    bool Quoted(int index) const { return quoted_[index]; }
    // The file's line on which the current record starts (1-based).
    qint64 Line() const { return recordLine_; }
    // Bytes of the file read so far.
    qint64 BytesRead() const { return bytesRead_; }
    // Records returned so far.
    qint64 Records() const { return records_; }

    // Decodes up to `maxBytes` of the file's start for detection and preview:
    // the UTF-8 text and whether the file ended within it.
    static QByteArray Sample(QIODevice& device, const QByteArray& encoding, qint64 maxBytes,
                             bool* wholeFile = nullptr);

private:
    // Makes more decoded text available; false at the end of the file.
    bool Fill();
    void EndField(bool quoted);
    [[noreturn]] void FailHere(const QString& reason, int column) const;

    QIODevice& device_;
    // The bytes that end a field without quotes: one table look-up a byte
    // instead of three comparisons.
    std::array<bool, 256> stops_;
    TCsvFormat format_;
    TTextDecoder decoder_;
    QByteArray raw_;
    QByteArray text_;
    qsizetype pos_ = 0;
    bool atEnd_ = false;
    bool badBytes_ = false;

    // The fields of the current record one after the other. std::string, as
    // QByteArray's append costs several times as much per call, and a call
    // comes for every field.
    std::string record_;
    std::vector<qsizetype> ends_;
    std::vector<char> quoted_;
    qint64 line_ = 1;
    // Inside a quoted field: the last byte was a CR (an LF after it is
    // the same line break).
    bool quotedCr_ = false;
    qint64 recordLine_ = 1;
    qint64 bytesRead_ = 0;
    qint64 records_ = 0;
};

} // namespace tessaly
