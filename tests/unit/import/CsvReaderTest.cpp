#include "import/CsvReader.h"
#include "import/CsvDetect.h"
#include "import/ImportError.h"

#include <QBuffer>
#include <QStringEncoder>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tessaly;

namespace {

using TRecords = std::vector<std::vector<std::string>>;

// Every record of `bytes` as that format reads it; quoted fields are marked
// with a leading '@' so that "" and an absent value differ.
TRecords ReadAll(const QByteArray& bytes, const TCsvFormat& format,
                 std::vector<qint64>* lines = nullptr) {
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    TCsvReader reader(buffer, format);
    TRecords records;
    while (reader.Next()) {
        std::vector<std::string> fields;
        for (int i = 0; i < reader.FieldCount(); ++i)
            fields.push_back((reader.Quoted(i) ? "@" : "") +
                             reader.Field(i).toByteArray().toStdString());
        records.push_back(fields);
        if (lines)
            lines->push_back(reader.Line());
    }
    return records;
}

TCsvFormat Comma() {
    TCsvFormat f;
    f.Delimiter = ',';
    return f;
}

} // namespace

struct TReadCase {
    const char* Name;
    QByteArray Bytes;
    TRecords Expected;
};

TEST(CsvReader, ReadsWhatRfc4180Allows) {
    const TReadCase cases[] = {
        {"plain CRLF", "a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}},
        {"LF and no final break", "a,b\n1,2", {{"a", "b"}, {"1", "2"}}},
        {"lone CR", "a,b\r1,2\r", {{"a", "b"}, {"1", "2"}}},
        {"quoted delimiter", "\"x,y\",z\r\n", {{"@x,y", "z"}}},
        {"doubled quote", "\"say \"\"hi\"\"\",2\r\n", {{"@say \"hi\"", "2"}}},
        {"line breaks inside", "\"one\r\ntwo\nthree\",4\r\n", {{"@one\r\ntwo\nthree", "4"}}},
        {"empty fields", ",,\r\n", {{"", "", ""}}},
        {"quoted empty", "\"\"\r\n", {{"@"}}},
        {"empty lines skipped", "\r\n\r\na\r\n\r\nb\r\n", {{"a"}, {"b"}}},
        {"trailing delimiter at end", "a,", {{"a", ""}}},
        {"quote inside plain field kept", "ab\"c,d\n", {{"ab\"c", "d"}}},
        {"utf-8 passes",
         "\xc3\xa9t\xc3\xa9,\xe2\x82\xac\n",
         {{"\xc3\xa9t\xc3\xa9", "\xe2\x82\xac"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadAll(c.Bytes, Comma()), c.Expected) << c.Name;
}

TEST(CsvReader, CountsLinesOfTheFileNotRecords) {
    std::vector<qint64> lines;
    ReadAll("h\r\n\"a\r\nb\"\r\n\r\nc\n\"d\ne\nf\"\ng\n", Comma(), &lines);
    EXPECT_EQ(lines, (std::vector<qint64>{1, 2, 5, 6, 9}));
}

TEST(CsvReader, ReadsAcrossChunkBoundaries) {
    // Records longer than the reader's chunk, a CR LF and a quote split by
    // a chunk's end.
    QByteArray big;
    std::string longText(3 << 20, 'x');
    big += "\"" + QByteArray::fromStdString(longText) + "\"\"y\",1\r\n";
    for (int i = 0; i < 200000; ++i)
        big += "abc,\"d\r\ne\"\r\n";
    const TRecords records = ReadAll(big, Comma());
    ASSERT_EQ(records.size(), 200001u);
    EXPECT_EQ(records[0][0], "@" + longText + "\"y");
    EXPECT_EQ(records[1], (std::vector<std::string>{"abc", "@d\r\ne"}));
    EXPECT_EQ(records.back(), (std::vector<std::string>{"abc", "@d\r\ne"}));
}

struct TFaultCase {
    const char* Name;
    QByteArray Bytes;
    QByteArray Encoding;
    qint64 Line;
    int Column;
};

TEST(CsvReader, TellsWhereAFileIsBroken) {
    const TFaultCase cases[] = {
        {"quote left open", "a,b\n1,\"2\n3\n", "UTF-8", 2, 2},
        {"text after closing quote", "a,b\n\"1\"x,2\n", "UTF-8", 2, 1},
        {"invalid UTF-8", "a,b\nc,\xff\n", "UTF-8", 2, 2},
        {"cut UTF-8 at end", "a,b\nc,\xc3", "UTF-8", 2, 2},
        {"overlong UTF-8", "a\n\xc0\xaf\n", "UTF-8", 2, 1},
    };
    for (const auto& c : cases) {
        TCsvFormat f = Comma();
        f.Encoding = c.Encoding;
        try {
            ReadAll(c.Bytes, f);
            ADD_FAILURE() << c.Name << ": no error";
        } catch (const EImportError& e) {
            EXPECT_EQ(e.Line(), c.Line) << c.Name;
            EXPECT_EQ(e.Column(), c.Column) << c.Name;
        }
    }
}

TEST(CsvReader, ConvertsEncodingsToUtf8) {
    const QString text = QStringLiteral("n\u00e4me;\u20ac\r\nx;\"\u00fc\"\r\n");
    const TRecords expected = {{"n\xc3\xa4me", "\xe2\x82\xac"}, {"x", "@\xc3\xbc"}};
    TCsvFormat f;
    f.Delimiter = ';';
    struct TCase {
        const char* Encoding;
        QByteArray Bytes;
    };
    QStringEncoder le(QStringConverter::Utf16LE), be(QStringConverter::Utf16BE);
    QByteArray cp1252 = "n\xe4me;\x80\r\nx;\"\xfc\"\r\n";
    const TCase cases[] = {
        {"UTF-8", text.toUtf8()},
        {"UTF-8", "\xef\xbb\xbf" + text.toUtf8()},
        {"UTF-16LE", "\xff\xfe" + QByteArray(le(text))},
        {"UTF-16BE", "\xfe\xff" + QByteArray(be(text))},
        {"windows-1252", cp1252},
    };
    for (const auto& c : cases) {
        f.Encoding = c.Encoding;
        EXPECT_EQ(ReadAll(c.Bytes, f), expected) << c.Encoding;
    }
    // Latin-1 has no euro sign: 0x80 is the control character U+0080.
    f.Encoding = "ISO-8859-1";
    EXPECT_EQ(ReadAll(cp1252, f)[0][1], "\xc2\x80");
}

struct TDetectCase {
    const char* Name;
    QByteArray Bytes;
    QByteArray Encoding;
    char Delimiter;
    char Quote;
    bool Header;
};

TEST(CsvDetect, ProposesHowToReadAFile) {
    QStringEncoder le(QStringConverter::Utf16LE), be(QStringConverter::Utf16BE);
    const QString semicolons =
        QStringLiteral("Name;Betrag\r\nM\u00fcller;1,50\r\nSchmidt;2,75\r\n");
    const TDetectCase cases[] = {
        {"comma with header", "id,name\n1,Ann\n2,Bob\n", "UTF-8", ',', '"', true},
        {"numbers without header", "1,2,3\n4,5,6\n", "UTF-8", ',', '"', false},
        {"semicolon, commas inside values", semicolons.toUtf8(), "UTF-8", ';', '"', true},
        {"tab", "a\tb\n1\t2\n3\t4\n", "UTF-8", '\t', '"', true},
        {"pipe", "a|b|c\n1|2|3\n", "UTF-8", '|', '"', true},
        {"UTF-8 BOM",
         "\xef\xbb\xbf"
         "a,b\n1,2\n",
         "UTF-8", ',', '"', true},
        {"UTF-16LE BOM", "\xff\xfe" + QByteArray(le(semicolons)), "UTF-16LE", ';', '"', true},
        {"UTF-16BE BOM", "\xfe\xff" + QByteArray(be(semicolons)), "UTF-16BE", ';', '"', true},
        {"single-byte code page", "name,city\nM\xfcller,K\xf6ln\n", "windows-1252", ',', '"', true},
        {"quoted line breaks", "id,note\n1,\"a,\nb\"\n2,\"c;d\"\n", "UTF-8", ',', '"', true},
        {"single quotes", "id;txt\n1;'a;b'\n2;'c'\n", "UTF-8", ';', '\'', true},
        {"first row repeats below", "x,y\nx,z\n", "UTF-8", ',', '"', false},
        {"date in first row", "2024-01-01,a\n2024-01-02,b\n", "UTF-8", ',', '"', false},
    };
    for (const auto& c : cases) {
        const TCsvFormat f = TCsvDetect::DetectBytes(c.Bytes, true);
        EXPECT_EQ(f.Encoding, c.Encoding) << c.Name;
        EXPECT_EQ(f.Delimiter, c.Delimiter) << c.Name;
        EXPECT_EQ(f.Quote, c.Quote) << c.Name;
        EXPECT_EQ(f.Header, c.Header) << c.Name;
    }
}

TEST(CsvDetect, UnfinishedCharacterAtTheSampleEndStaysUtf8) {
    // The sample ends inside a two-byte character.
    const QByteArray start = "a,b\n\xc3\xa9,\xc3";
    EXPECT_EQ(TCsvDetect::DetectBytes(start, false).Encoding, "UTF-8");
    EXPECT_EQ(TCsvDetect::DetectBytes(start, true).Encoding, "windows-1252");
}
