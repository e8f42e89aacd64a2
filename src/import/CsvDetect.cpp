#include "import/CsvDetect.h"

#include "import/ColumnGuess.h"
#include "import/CsvReader.h"
#include "import/TextDecoder.h"

#include <QBuffer>
#include <QIODevice>
#include <QSet>

#include <map>
#include <vector>

namespace tessaly {

namespace {

constexpr int kSampleRecords = 50;

// The records of the sample as that format reads them; a record cut by the
// sample's end is left out. Stops at a malformed record.
std::vector<std::vector<QByteArray>> SampleRecords(QByteArrayView utf8, bool wholeFile,
                                                   char delimiter, char quote) {
    QByteArray bytes = utf8.toByteArray();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    TCsvFormat f;
    f.Delimiter = delimiter;
    f.Quote = quote;
    std::vector<std::vector<QByteArray>> records;
    try {
        TCsvReader reader(buffer, f);
        while (static_cast<int>(records.size()) <= kSampleRecords && reader.Next()) {
            std::vector<QByteArray> fields;
            for (int i = 0; i < reader.FieldCount(); ++i)
                fields.push_back(reader.Field(i).toByteArray());
            records.push_back(std::move(fields));
        }
    } catch (const std::exception&) {
        // What was read before the fault still counts.
    }
    if (!wholeFile && records.size() > 1)
        records.pop_back();
    return records;
}

struct TScore {
    int Consistent = 0; // records with the most frequent field count
    int Fields = 0;     // that field count
};

TScore Score(const std::vector<std::vector<QByteArray>>& records) {
    std::map<int, int> counts;
    for (const auto& r : records)
        ++counts[static_cast<int>(r.size())];
    TScore best;
    for (const auto& [fields, n] : counts)
        if (n > best.Consistent || (n == best.Consistent && fields > best.Fields))
            best = {n, fields};
    return best;
}

bool LooksTyped(QByteArrayView v) {
    TColumnGuess g;
    g.Add(v);
    return g.Kind() != TBulkKind::Text;
}

bool DetectHeader(const std::vector<std::vector<QByteArray>>& records) {
    if (records.empty())
        return true;
    const auto& first = records.front();
    QSet<QByteArray> seen;
    for (const QByteArray& name : first) {
        if (name.trimmed().isEmpty() || LooksTyped(name) || seen.contains(name))
            return false;
        seen.insert(name);
    }
    if (records.size() == 1)
        return true;
    // A first value that comes again in its column below is data.
    for (std::size_t c = 0; c < first.size(); ++c)
        for (std::size_t r = 1; r < records.size(); ++r)
            if (c < records[r].size() && records[r][c] == first[c])
                return false;
    return true;
}

} // namespace

TCsvFormat TCsvDetect::Detect(QIODevice& device, const QByteArray& fallbackCodePage) {
    const QByteArray start = device.peek(kSampleBytes);
    return DetectBytes(start, start.size() < kSampleBytes, fallbackCodePage);
}

TCsvFormat TCsvDetect::DetectBytes(QByteArrayView start, bool wholeFile,
                                   const QByteArray& fallbackCodePage) {
    TCsvFormat format;
    QByteArray encoding;
    if (TTextDecoder::ByteOrderMark(start, &encoding) > 0) {
        format.Encoding = encoding;
    } else {
        // A character cut by the sample's end is no sign of another encoding.
        const qsizetype valid = TTextDecoder::ValidUtf8Prefix(start);
        const bool utf8 = valid == start.size() || (!wholeFile && start.size() - valid < 4);
        format.Encoding = utf8 ? QByteArray("UTF-8") : fallbackCodePage;
    }
    QByteArray text;
    TTextDecoder decoder(format.Encoding);
    decoder.Decode(start, text, wholeFile);
    DetectLayout(text, wholeFile, format);
    return format;
}

void TCsvDetect::DetectLayout(QByteArrayView utf8, bool wholeFile, TCsvFormat& format) {
    // Quote: the single quote only when the double quote encloses nothing
    // and the single quote does.
    auto encloses = [&](char q) {
        int n = 0;
        for (qsizetype i = 0; i + 1 < utf8.size(); ++i)
            if (utf8[i] == q && (i == 0 || utf8[i - 1] == ',' || utf8[i - 1] == ';' ||
                                 utf8[i - 1] == '\t' || utf8[i - 1] == '|' || utf8[i - 1] == '\n'))
                ++n;
        return n;
    };
    format.Quote = encloses('"') == 0 && encloses('\'') > 0 ? '\'' : '"';

    const char candidates[] = {',', ';', '\t', '|'};
    TScore best;
    char bestDelimiter = ',';
    std::vector<std::vector<QByteArray>> bestRecords;
    for (char d : candidates) {
        auto records = SampleRecords(utf8, wholeFile, d, format.Quote);
        const TScore s = Score(records);
        // One field is no split at all; more fields win only where they are
        // as consistent.
        if (s.Fields > 1 && (best.Fields <= 1 || s.Consistent > best.Consistent ||
                             (s.Consistent == best.Consistent && s.Fields > best.Fields))) {
            best = s;
            bestDelimiter = d;
            bestRecords = std::move(records);
        }
    }
    if (best.Fields <= 1)
        bestRecords = SampleRecords(utf8, wholeFile, ',', format.Quote);
    format.Delimiter = bestDelimiter;
    format.Header = DetectHeader(bestRecords);
}

} // namespace tessaly
