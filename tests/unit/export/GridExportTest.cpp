#include "export/ResultFormats.h"
#include "platform/gridexport/ExportBIF.h"
#include "platform/gridexport/ExportGrid.h"
#include "platform/gridexport/ExportHTML.h"
#include "platform/vcl/Exception.h"
#include "unit/export/ExportFixture.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QTemporaryDir>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>

#include <gtest/gtest.h>

using namespace tessaly;
using tessaly::test::TFixtureDataSet;

namespace {

class GridExportTest : public ::testing::Test {
protected:
    QString Save(TGridExportFormat format, TDataSet& ds, const QString& name) {
        const QString file = dir_.filePath(name);
        SaveGridExport(format, ds, AllExportColumns(ds), file);
        return file;
    }
    static QString ErrorOf(const std::function<void()>& f) {
        try {
            f();
        } catch (const Exception& e) {
            return e.Message();
        }
        return QStringLiteral("<no error>");
    }
    static QList<QStringList> Table(const QByteArray& json) {
        QList<QStringList> rows;
        for (const QJsonValue& row : QJsonDocument::fromJson(json).array()) {
            QStringList cells;
            for (const QJsonValue& cell : row.toArray())
                cells.append(cell.toString());
            rows.append(cells);
        }
        return rows;
    }

    QTemporaryDir dir_;
};

// What the text formats show for FillEveryType: the title row, then the rows.
QList<QStringList> EveryTypeAsText() {
    return {
        {"int_col", "big_col", "float_col", "money_col", "bcd_col", "bool_col", "date_col",
         "time_col", "stamp_col", "text_col", "memo_col", "blob_col", "guid_col"},
        {"1", "9007199254740993", "3.25", "19.99", "12.3400", "True", "2024-03-05", "14:07:09",
         "2024-03-05 14:07:09.500", "Grüße, \"quoted\" <b>&</b>", "line one\r\nline two\ttab",
         "0x0001ff7a", "{0f8fad5b-d9cb-469f-a165-70867728950e}"},
        {"-2", "", "-1e-07", "", "-0.5", "False", "1999-12-31", "00:00:00", "2000-01-01 00:00:00",
         "Ωmega {braces} \\ back", "", "", ""},
        {"3", "-5", "", "0", "", "", "", "", "", "", "=1+1, 'single'", "0x616263", ""},
    };
}

TEST_F(GridExportTest, TextIsTabSeparatedWithCrLf) {
    TFixtureDataSet ds;
    test::FillWorkedExample(ds);
    ds.Open();
    const QString file = Save(TGridExportFormat::Text, ds, QStringLiteral("t.txt"));
    EXPECT_EQ(test::ReadAll(file), QByteArray("ID\tNAME\tPRICE\tSOLD\r\n"
                                              "1\tSmith & Co\t12.5\t2024-03-05 14:07:09\r\n"
                                              "2\t\t1e-05\t2024-03-06 00:00:00\r\n"));
}

TEST_F(GridExportTest, CsvReadBackByPythonCsv) {
    TFixtureDataSet ds;
    test::FillEveryType(ds);
    ds.Open();
    const QString file = Save(TGridExportFormat::CSV, ds, QStringLiteral("t.csv"));
    const QByteArray raw = test::ReadAll(file);
    EXPECT_TRUE(raw.startsWith("int_col,big_col,"));
    EXPECT_TRUE(raw.endsWith(",\"=1+1, 'single'\",0x616263,\r\n"));
    EXPECT_NE(raw.indexOf("\"Grüße, \"\"quoted\"\" <b>&</b>\""), -1);
    const QByteArray json =
        test::RunPython("import csv, json, sys\n"
                        "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                        "    print(json.dumps(list(csv.reader(f, strict=True))))\n",
                        {file});
    EXPECT_EQ(Table(json), EveryTypeAsText());
}

TEST_F(GridExportTest, CsvKeepsALoneEmptyFieldAsARow) {
    TFixtureDataSet ds;
    ds.AddColumn(QStringLiteral("only"), ftString, 5);
    ds.Rows = {{QVariant()}, {QStringLiteral("x")}};
    ds.Open();
    const QString file = Save(TGridExportFormat::CSV, ds, QStringLiteral("one.csv"));
    EXPECT_EQ(test::ReadAll(file), QByteArray("only\r\n\"\"\r\nx\r\n"));
}

// Which fields CSV quotes is decided eight bytes at a time: a special
// character in every place of a block, next to bytes of multi-byte UTF-8
// characters, must still be seen, and only then quoted.
TEST_F(GridExportTest, CsvQuotesASpecialCharacterAnywhereInAField) {
    TFixtureDataSet ds;
    ds.AddColumn(QStringLiteral("v"), ftMemo);
    ds.AddColumn(QStringLiteral("n"), ftInteger);
    QByteArray expected = "v,n\r\n";
    for (const char special : {',', '"', '\r', '\n', '+', ' '}) {
        for (int at = 0; at < 19; ++at) {
            QByteArray field = QByteArray("0123456789abcdefgh").left(at) + special + "ü-9";
            ds.Rows.append({QString::fromUtf8(field), at});
            const bool quoted = special != '+' && special != ' ';
            if (quoted)
                field = '"' + field.replace("\"", "\"\"") + '"';
            expected += field + ',' + QByteArray::number(at) + "\r\n";
        }
    }
    ds.Open();
    EXPECT_EQ(test::ReadAll(Save(TGridExportFormat::CSV, ds, QStringLiteral("q.csv"))), expected);
}

// Floats are written as C's "%.15g" writes them where that reads back as the
// same double, else with the fewest digits that do (C's "%.16g" or "%.17g"),
// and dates in ISO form for the whole calendar the text formats show so: the
// cases where the layout turns (to and from exponents, at 15 digits,
// subnormal numbers, values 15 digits do not name) and the days where the
// calendar turns.
TEST_F(GridExportTest, CsvFloatsAndDatesMatchPrintfAndTheCalendar) {
    TFixtureDataSet ds;
    ds.AddColumn(QStringLiteral("f"), ftFloat);
    ds.AddColumn(QStringLiteral("d"), ftDate);
    const double floats[] = {0.0,
                             -0.0,
                             1e-4,
                             1e-5,
                             1.5e-5,
                             -0.000123456789012345,
                             0.1 + 0.2,
                             12.5,
                             100,
                             1e6,
                             123456789012345.0,
                             999999999999999.0,
                             1e15,
                             1234567890123456.0,
                             9999999999999999.0,
                             2.0 / 3.0,
                             1e22,
                             -1.25e-300,
                             std::numeric_limits<double>::min(),
                             std::numeric_limits<double>::denorm_min(),
                             3e-310,
                             1e308,
                             5e-324 * 12345,
                             std::numeric_limits<double>::max()};
    const QDate dates[] = {QDate(1, 1, 1),      QDate(1, 12, 31),   QDate(1582, 10, 15),
                           QDate(1600, 2, 29),  QDate(1900, 2, 28), QDate(1900, 3, 1),
                           QDate(1969, 12, 31), QDate(1970, 1, 1),  QDate(2000, 2, 29),
                           QDate(2024, 3, 1),   QDate(9999, 12, 31)};
    QByteArray expected = "f,d\r\n";
    for (std::size_t i = 0; i < std::size(floats) || i < std::size(dates); ++i) {
        QList<QVariant> row = {QVariant(), QVariant()};
        QByteArray line = ",";
        if (i < std::size(floats)) {
            row[0] = floats[i];
            char printed[64];
            for (int digits = 15; digits <= 17; ++digits) {
                std::snprintf(printed, sizeof printed, "%.*g", digits, floats[i]);
                const double back = std::strtod(printed, nullptr);
                if (std::memcmp(&back, &floats[i], sizeof back) == 0)
                    break;
            }
            line.prepend(printed);
        }
        if (i < std::size(dates)) {
            row[1] = dates[i];
            line += dates[i].toString(Qt::ISODate).toLatin1();
        }
        ds.Rows.append(row);
        expected += line + "\r\n";
    }
    ds.Open();
    const QByteArray written =
        test::ReadAll(Save(TGridExportFormat::CSV, ds, QStringLiteral("n.csv")));
    EXPECT_EQ(written.toStdString(), expected.toStdString());
    EXPECT_NE(written.indexOf("\r\n0.30000000000000004,"), -1);
    EXPECT_NE(written.indexOf("\r\n2.2250738585072014e-308,"), -1);
}

// An empty text and a NULL read back apart, as with PostgreSQL's COPY: the
// empty text in quotes, the NULL as nothing.
TEST_F(GridExportTest, CsvQuotesAnEmptyTextAndLeavesNullEmpty) {
    TFixtureDataSet ds;
    ds.AddColumn(QStringLiteral("s"), ftString, 5);
    ds.AddColumn(QStringLiteral("m"), ftMemo);
    ds.AddColumn(QStringLiteral("n"), ftInteger);
    ds.Rows = {{QString(""), QVariant(), QVariant()},
               {QVariant(), QString(""), 1},
               {QStringLiteral("a"), QStringLiteral("b,c"), 2}};
    ds.Open();
    const QString file = Save(TGridExportFormat::CSV, ds, QStringLiteral("e.csv"));
    EXPECT_EQ(test::ReadAll(file), QByteArray("s,m,n\r\n\"\",,\r\n,\"\",1\r\na,\"b,c\",2\r\n"));
    // A lone empty text is a row of its own too.
    TFixtureDataSet one;
    one.AddColumn(QStringLiteral("only"), ftString, 5);
    one.Rows = {{QString("")}, {QStringLiteral("x")}};
    one.Open();
    EXPECT_EQ(test::ReadAll(Save(TGridExportFormat::CSV, one, QStringLiteral("one.csv"))),
              QByteArray("only\r\n\"\"\r\nx\r\n"));
}

TEST_F(GridExportTest, HtmlReadBackByHtmlParser) {
    TFixtureDataSet ds;
    test::FillEveryType(ds);
    ds.Open();
    const QString file = Save(TGridExportFormat::HTML, ds, QStringLiteral("t.html"));
    const QByteArray raw = test::ReadAll(file);
    EXPECT_TRUE(raw.startsWith("<!DOCTYPE html>\r\n"));
    EXPECT_NE(raw.indexOf("<meta charset=\"utf-8\">"), -1);
    EXPECT_EQ(raw.count("<table"), 1);
    EXPECT_NE(raw.indexOf("&lt;b&gt;&amp;&lt;/b&gt;"), -1) << "markup in data must be escaped";
    const QByteArray json = test::RunPython(
        "import html.parser, json, sys\n"
        "class P(html.parser.HTMLParser):\n"
        "    def __init__(self):\n"
        "        super().__init__(convert_charrefs=True)\n"
        "        self.rows, self.cell, self.heads = [], None, 0\n"
        "    def handle_starttag(self, tag, attrs):\n"
        "        if tag == 'tr': self.rows.append([])\n"
        "        if tag in ('td', 'th'): self.cell = ''\n"
        "        if tag == 'th': self.heads += 1\n"
        "        if tag not in ('td', 'th', 'tr', 'thead', 'tbody', 'table', 'html', 'head',\n"
        "                       'body', 'meta', 'title'): raise SystemExit('tag ' + tag)\n"
        "    def handle_endtag(self, tag):\n"
        "        if tag in ('td', 'th'): self.rows[-1].append(self.cell); self.cell = None\n"
        "    def handle_data(self, data):\n"
        "        if self.cell is not None: self.cell += data\n"
        "p = P()\n"
        "p.feed(open(sys.argv[1], encoding='utf-8', newline='').read())\n"
        "assert p.heads == len(p.rows[0])\n"
        "print(json.dumps(p.rows))\n",
        {file});
    EXPECT_EQ(Table(json), EveryTypeAsText());
}

// The exact references: the five markup characters, the control characters
// HTML does not allow as numbers, and everything else (tab, line breaks,
// text beyond ASCII) as it is, also inside long runs of plain text.
TEST(HtmlEscapeTest, MarkupAndControlCharactersBecomeReferences) {
    const std::pair<QByteArray, QByteArray> cases[] = {
        {"", ""},
        {"plain text longer than one block of eight", "plain text longer than one block of eight"},
        {"<b>&'\"</b>", "&lt;b&gt;&amp;&#39;&quot;&lt;/b&gt;"},
        {QByteArray("a\0b\1c\x1f", 6), "a&#0;b&#1;c&#31;"},
        {"tab\tLF\nCR\r", "tab\tLF\nCR\r"},
        {"ünïcödé € 漢字 and then plain ASCII again", "ünïcödé € 漢字 and then plain ASCII again"},
        {"seventeen chars.<", "seventeen chars.&lt;"},
    };
    for (const auto& [in, out] : cases) {
        TByteBuilder escaped;
        TGridExportHTML::AppendEscaped(escaped, in);
        EXPECT_EQ(escaped.View().toByteArray(), out) << in.toStdString();
    }
}

// unrtf turns the document into HTML; its table cells are read back with
// html.parser (line breaks come as <br>, a tab as eight no-break spaces).
TEST_F(GridExportTest, RtfReadBackByUnrtf) {
    TFixtureDataSet ds;
    test::FillEveryType(ds);
    ds.Open();
    const QString file = Save(TGridExportFormat::RTF, ds, QStringLiteral("t.rtf"));
    const QByteArray raw = test::ReadAll(file);
    EXPECT_TRUE(raw.startsWith("{\\rtf1"));
    EXPECT_NE(raw.indexOf("{\\f0 \\u937\\'3fmega \\{braces\\} \\\\ back}\\cell"), -1);
    EXPECT_EQ(raw.count("\\row"), 4);
    const QString htmlFile = dir_.filePath(QStringLiteral("unrtf.html"));
    {
        QFile out(htmlFile);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(test::RunTool(QStringLiteral("unrtf"), {QStringLiteral("--html"), file}));
    }
    const QByteArray json = test::RunPython(
        "import html.parser, json, sys\n"
        "class P(html.parser.HTMLParser):\n"
        "    def __init__(self):\n"
        "        super().__init__(convert_charrefs=True)\n"
        "        self.rows, self.cell = [], None\n"
        "    def handle_starttag(self, tag, attrs):\n"
        "        if tag == 'tr': self.rows.append([])\n"
        "        if tag == 'td': self.cell = ''\n"
        "        if tag == 'br' and self.cell is not None: self.cell += '\\n'\n"
        "    def handle_endtag(self, tag):\n"
        "        if tag == 'td': self.rows[-1].append(self.cell); self.cell = None\n"
        "    def handle_data(self, data):\n"
        "        if self.cell is not None:\n"
        "            self.cell += data.replace('\\n', '').replace('\\xa0' * 8, '\\t')\n"
        "p = P()\n"
        "p.feed(open(sys.argv[1], encoding='utf-8').read())\n"
        "print(json.dumps(p.rows))\n",
        {htmlFile});
    QList<QStringList> expected = EveryTypeAsText();
    expected[1][10] = QStringLiteral("line one\nline two\ttab");
    EXPECT_EQ(Table(json), expected);
}

TEST_F(GridExportTest, XlsReadBackByXlrd) {
    TFixtureDataSet ds;
    test::FillEveryType(ds);
    ds.Open();
    const QString file = Save(TGridExportFormat::XLS, ds, QStringLiteral("t.xls"));
    const QByteArray json =
        test::RunPython("import json, sys, xlrd\n"
                        "b = xlrd.open_workbook(sys.argv[1])\n"
                        "out = []\n"
                        "for s in b.sheets():\n"
                        "    for r in range(s.nrows):\n"
                        "        row = []\n"
                        "        for c in range(s.ncols):\n"
                        "            cell = s.cell(r, c)\n"
                        "            t, v = cell.ctype, cell.value\n"
                        "            if t == xlrd.XL_CELL_DATE:\n"
                        "                v = 'date:%04d-%02d-%02d %02d:%02d:%02d' % "
                        "xlrd.xldate_as_tuple(v, b.datemode)\n"
                        "            elif t == xlrd.XL_CELL_NUMBER: v = 'num:' + repr(v)\n"
                        "            elif t == xlrd.XL_CELL_BOOLEAN: v = 'bool:' + str(bool(v))\n"
                        "            elif t == xlrd.XL_CELL_TEXT: v = 'text:' + v\n"
                        "            elif t == xlrd.XL_CELL_EMPTY: v = ''\n"
                        "            else: v = 'other:' + repr(v)\n"
                        "            row.append(v)\n"
                        "        out.append(row)\n"
                        "print(json.dumps([b.nsheets, b.sheet_names()[0]] + out))\n",
                        {file});
    QList<QStringList> rows = Table(json);
    const QJsonArray head = QJsonDocument::fromJson(json).array();
    ASSERT_GE(head.size(), 2);
    EXPECT_EQ(head[0].toInt(), 1);
    EXPECT_EQ(head[1].toString(), QStringLiteral("Sheet1"));
    rows.remove(0, 2);
    QList<QStringList> expected = {
        {"text:int_col", "text:big_col", "text:float_col", "text:money_col", "text:bcd_col",
         "text:bool_col", "text:date_col", "text:time_col", "text:stamp_col", "text:text_col",
         "text:memo_col", "text:blob_col", "text:guid_col"},
        {"num:1.0", "text:9007199254740993", "num:3.25", "num:19.99", "num:12.34", "bool:True",
         "date:2024-03-05 00:00:00", "date:0000-00-00 14:07:09", "date:2024-03-05 14:07:09",
         "text:Grüße, \"quoted\" <b>&</b>", "text:line one\r\nline two\ttab", "text:0x0001ff7a",
         "text:{0f8fad5b-d9cb-469f-a165-70867728950e}"},
        {"num:-2.0", "", "num:-1e-07", "", "num:-0.5", "bool:False", "date:1999-12-31 00:00:00",
         "date:0000-00-00 00:00:00", "date:2000-01-01 00:00:00", "text:Ωmega {braces} \\ back", "",
         "", ""},
        {"num:3.0", "num:-5.0", "", "num:0.0", "", "", "", "", "", "text:", "text:=1+1, 'single'",
         "text:0x616263", ""},
    };
    EXPECT_EQ(rows, expected);
}

// Past 65,536 rows a sheet the rows go on to further sheets, each with the
// titles; a workbook this big also needs the allocation table's extension.
TEST_F(GridExportTest, XlsContinuesOnFurtherSheets) {
    TFixtureDataSet ds;
    ds.AddColumn(QStringLiteral("n"), ftInteger);
    ds.AddColumn(QStringLiteral("x"), ftFloat);
    ds.AddColumn(QStringLiteral("s"), ftString, 10);
    const int rows = 150000;
    ds.Rows.reserve(rows);
    for (int i = 0; i < rows; ++i)
        ds.Rows.append({qint64(i), i * 0.5, QStringLiteral("r%1").arg(i % 1000)});
    ds.Open();
    const QString file = Save(TGridExportFormat::XLS, ds, QStringLiteral("big.xls"));
    EXPECT_GT(QFileInfo(file).size(), 109 * 128 * 512) << "does not reach the table extension";
    const QByteArray out = test::RunPython(
        "import sys, xlrd\n"
        "b = xlrd.open_workbook(sys.argv[1])\n"
        "print(b.sheet_names())\n"
        "print([s.nrows for s in b.sheets()])\n"
        "n = 0\n"
        "for s in b.sheets():\n"
        "    assert s.cell_value(0, 0) == 'n' and s.cell_value(0, 2) == 's'\n"
        "    for r in range(1, s.nrows):\n"
        "        assert s.cell_value(r, 0) == n, (s.name, r, s.cell_value(r, 0), n)\n"
        "        assert s.cell_value(r, 1) == n * 0.5\n"
        "        assert s.cell_value(r, 2) == 'r%d' % (n % 1000)\n"
        "        n += 1\n"
        "print(n)\n",
        {file});
    EXPECT_EQ(QString::fromUtf8(out).split(u'\n').mid(0, 3),
              QStringList({"['Sheet1', 'Sheet2', 'Sheet3']", "[65536, 65536, 18931]", "150000"}));
}

// Strings longer than a record are continued in CONTINUE records.
TEST_F(GridExportTest, XlsLongStringsSpanRecords) {
    TFixtureDataSet ds;
    ds.AddColumn(QStringLiteral("s"), ftMemo);
    const QString wide = QString(9000, QChar(0x0416)) + QStringLiteral("end");
    const QString narrow = QString(20000, u'é') + QStringLiteral("end");
    const QString tooLong = QString(40000, u'x');
    const QString ascii = QString(10000, u'a') + QStringLiteral("end");
    ds.Rows = {{wide}, {narrow}, {tooLong}, {QStringLiteral("short")}, {ascii}, {ascii}};
    ds.Open();
    const QString file = Save(TGridExportFormat::XLS, ds, QStringLiteral("long.xls"));
    const QByteArray out = test::RunPython(
        "import sys, xlrd\n"
        "s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)\n"
        "v = [s.cell_value(r, 0) for r in range(s.nrows)]\n"
        "print(v[1] == '\\u0416' * 9000 + 'end', v[2] == '\\u00e9' * 20000 + 'end',\n"
        "      len(v[3]), v[4], v[5] == v[6] == 'a' * 10000 + 'end')\n",
        {file});
    EXPECT_EQ(out.trimmed(), QByteArray("True True 32767 short True"));
}

// Emoji are two UTF-16 units each; a record boundary of the string table
// that fell between the two made the whole workbook unreadable.
TEST_F(GridExportTest, XlsNeverSplitsACharacterAcrossRecords) {
    TFixtureDataSet ds;
    ds.AddColumn(QStringLiteral("s"), ftMemo);
    const QStringList emoji = {QStringLiteral("😀"), QStringLiteral("👍🏽"),
                               QStringLiteral("🇩🇪"), QStringLiteral("𝄞"), QStringLiteral("é")};
    for (int i = 0; i < 400; ++i) {
        QString text;
        for (int k = 0; k < i % 37 + 1; ++k)
            text += emoji[(i + k) % emoji.size()];
        ds.Rows.append({text});
    }
    // One longer than a whole record, so a string is continued in its middle.
    ds.Rows.append({QString(2500, u'x') + QStringLiteral("😀").repeated(3000)});
    ds.Open();
    const QString file = Save(TGridExportFormat::XLS, ds, QStringLiteral("emoji.xls"));
    const QString expected = dir_.filePath(QStringLiteral("expected.txt"));
    {
        QFile f(expected);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (const QList<QVariant>& row : ds.Rows)
            f.write(row[0].toString().toUtf8() + '\n');
    }
    const QByteArray out =
        test::RunPython("import sys, xlrd\n"
                        "s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)\n"
                        "want = open(sys.argv[2], encoding='utf-8').read().split('\\n')[:-1]\n"
                        "got = [s.cell_value(r, 0) for r in range(1, s.nrows)]\n"
                        "bad = [i for i, (a, b) in enumerate(zip(got, want)) if a != b]\n"
                        "print(len(got), len(want), bad[:5])\n",
                        {file, expected});
    EXPECT_EQ(out.trimmed(), QByteArray("401 401 []"));
}

// Values the text formats used to lose or mangle: the end of a day (PostgreSQL's
// 24:00:00), the largest doubles, and tabs, line breaks and backslashes.
TEST_F(GridExportTest, EdgeValuesReadBackInEveryTextFormat) {
    TFixtureDataSet ds;
    ds.AddColumn(QStringLiteral("t"), ftTime);
    ds.AddColumn(QStringLiteral("f"), ftFloat);
    ds.AddColumn(QStringLiteral("s\tab"), ftMemo);
    const double max = std::numeric_limits<double>::max();
    ds.Rows = {
        {qint64(86400000000LL), max, QStringLiteral("a\tb")},
        {QVariant(), -max, QStringLiteral("one\ntwo\r\nthree")},
        {QTime(0, 0), 1.79769313486231e308, QStringLiteral("back\\slash \\t end\\")},
        {QTime(23, 59, 59), 0.1, QString()},
    };
    ds.Open();
    const QList<QStringList> expected = {
        {"t", "f", "s\tab"},
        {"24:00:00", "1.7976931348623157e+308", "a\tb"},
        {"", "-1.7976931348623157e+308", "one\ntwo\r\nthree"},
        {"00:00:00", "1.79769313486231e+308", "back\\slash \\t end\\"},
        {"23:59:59", "0.1", ""},
    };
    const std::pair<TGridExportFormat, const char*> formats[] = {
        {TGridExportFormat::Text, "text"},
        {TGridExportFormat::CSV, "csv"},
        {TGridExportFormat::HTML, "html"},
        {TGridExportFormat::RTF, "rtf"},
    };
    for (const auto& [format, name] : formats) {
        const QString file = Save(format, ds, QStringLiteral("edge.%1").arg(QLatin1String(name)));
        QList<QStringList> want = expected;
        if (format == TGridExportFormat::RTF)
            want[2][2] = QStringLiteral("one\ntwo\nthree"); // one \line for CR LF
        EXPECT_EQ(Table(test::ReadBackAsJson(QLatin1String(name), file)), want) << name;
    }
    // The text form: one line a row, escapes as documented.
    const QString text = Save(TGridExportFormat::Text, ds, QStringLiteral("edge.txt"));
    EXPECT_EQ(test::ReadAll(text), QByteArray("t\tf\ts\\tab\r\n"
                                              "24:00:00\t1.7976931348623157e+308\ta\\tb\r\n"
                                              "\t-1.7976931348623157e+308\tone\\ntwo\\r\\nthree\r\n"
                                              "00:00:00\t1.79769313486231e+308\t"
                                              "back\\\\slash \\\\t end\\\\\r\n"
                                              "23:59:59\t0.1\t\r\n"));
}

// Nothing a writer puts out depends on the locale the program runs in: the
// same bytes under German settings (decimal comma, other date order) as
// under C, in every format.
TEST_F(GridExportTest, EveryFormatIgnoresTheLocale) {
    TFixtureDataSet ds;
    test::FillEveryType(ds);
    ds.Rows[0][2] = 1234567.5;
    ds.Rows[0][4] = QStringLiteral("1.5");
    ds.Open();
    auto writeAll = [&] {
        QList<QByteArray> out;
        for (const QString& name : ResultFormatNames()) {
            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            EXPECT_TRUE(WriteResultFormat(name, ds, buffer));
            out.append(buffer.data());
        }
        return out;
    };
    const std::string cBefore = std::setlocale(LC_ALL, nullptr);
    const QLocale qBefore;
    std::setlocale(LC_ALL, "C");
    const QList<QByteArray> plain = writeAll();
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    const QList<QByteArray> localised = writeAll();
    const std::string decimalPoint = std::localeconv()->decimal_point;
    std::setlocale(LC_ALL, cBefore.c_str());
    QLocale::setDefault(qBefore);
    if (!german)
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
    EXPECT_EQ(decimalPoint, ",");
    ASSERT_EQ(plain.size(), localised.size());
    for (int i = 0; i < plain.size(); ++i)
        EXPECT_TRUE(plain[i] == localised[i]) << ResultFormatNames()[i].toStdString();
    EXPECT_NE(plain[1].indexOf("1234567.5,"), -1) << plain[1].toStdString();
    EXPECT_NE(plain[6].indexOf("float_col=\"1234567.5\""), -1);
    EXPECT_NE(plain[6].indexOf("bcd_col=\"1.5\""), -1);
}

TEST_F(GridExportTest, XlsRefusesMoreColumnsThanASheetHas) {
    TFixtureDataSet ds;
    for (int i = 0; i < 257; ++i)
        ds.AddColumn(QStringLiteral("c%1").arg(i), ftInteger);
    ds.Open();
    const QString file = dir_.filePath(QStringLiteral("wide.xls"));
    EXPECT_EQ(
        ErrorOf([&] { SaveGridExport(TGridExportFormat::XLS, ds, AllExportColumns(ds), file); }),
        QStringLiteral("An Excel 97-2003 workbook holds at most 256 columns; the result has "
                       "257"));
    EXPECT_FALSE(QFileInfo::exists(file));
}

void ExpectSameStorage(const TResultStorage& a, const TResultStorage& b) {
    ASSERT_EQ(a.ColumnCount(), b.ColumnCount());
    ASSERT_EQ(a.RowCount(), b.RowCount());
    for (int c = 0; c < a.ColumnCount(); ++c) {
        EXPECT_EQ(a.Column(c).Name, b.Column(c).Name);
        EXPECT_EQ(a.Column(c).DataType, b.Column(c).DataType);
        EXPECT_EQ(a.Column(c).Size, b.Column(c).Size);
        EXPECT_EQ(a.Column(c).Required, b.Column(c).Required);
        for (qint64 r = 0; r < a.RowCount(); ++r) {
            ASSERT_EQ(a.IsNull(r, c), b.IsNull(r, c)) << r << "," << c;
            if (a.IsNull(r, c))
                continue;
            switch (a.Kind(c)) {
            case TStorageKind::Double: {
                const double x = a.Float(r, c), y = b.Float(r, c);
                EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0) << r << "," << c;
                break;
            }
            case TStorageKind::Text:
            case TStorageKind::Bytes:
                EXPECT_EQ(a.Bytes(r, c).toByteArray(), b.Bytes(r, c).toByteArray());
                break;
            case TStorageKind::Bool:
                EXPECT_EQ(a.Bool(r, c), b.Bool(r, c));
                break;
            default:
                EXPECT_EQ(a.Int(r, c), b.Int(r, c)) << r << "," << c;
            }
        }
    }
}

TEST_F(GridExportTest, BifRoundTripsEveryTypeExactly) {
    TFixtureDataSet ds;
    test::FillEveryType(ds);
    // Values a text form would lose: microseconds, the last bits of a double.
    ds.Rows[2][7] = qint64(86399999999LL);
    ds.Rows[2][8] = qint64(-62135596800000000LL + 1);
    ds.Rows[2][2] = 0.1 + 0.2;
    ds.Open();
    const QString file = Save(TGridExportFormat::BIF, ds, QStringLiteral("t.bif"));
    ExpectSameStorage(ds.Storage(), TBIFReader::ReadFile(file));
}

TEST_F(GridExportTest, BifNoColumnsAndNoRows) {
    TFixtureDataSet none;
    none.Rows = {{}, {}, {}};
    none.Open();
    ExpectSameStorage(none.Storage(),
                      TBIFReader::ReadFile(Save(TGridExportFormat::BIF, none, "none.bif")));
    TFixtureDataSet empty;
    empty.AddColumn(QStringLiteral("a"), ftString, 3, true);
    empty.Open();
    ExpectSameStorage(empty.Storage(),
                      TBIFReader::ReadFile(Save(TGridExportFormat::BIF, empty, "empty.bif")));
}

TEST_F(GridExportTest, BifReaderRejectsDamagedFiles) {
    TFixtureDataSet ds;
    test::FillEveryType(ds);
    ds.Open();
    const QByteArray good = test::ReadAll(Save(TGridExportFormat::BIF, ds, "g.bif"));
    auto read = [](const QByteArray& bytes) {
        return ErrorOf([&] {
            QBuffer b;
            b.setData(bytes);
            b.open(QIODevice::ReadOnly);
            TBIFReader::Read(b);
        });
    };
    EXPECT_EQ(read("PK\x03\x04 not at all"), QStringLiteral("Not a BIF file"));
    EXPECT_EQ(read(good.left(4)), QStringLiteral("Not a BIF file"));
    QByteArray future = good;
    future[8] = 9;
    EXPECT_EQ(read(future), QStringLiteral("BIF version 9 is not supported"));
    EXPECT_EQ(read(good.left(good.size() - 3)), QStringLiteral("The BIF file is cut off"));
    EXPECT_EQ(read(good), QStringLiteral("<no error>"));
    // A column title that claims nearly 4 GB in a 30-byte file: cut off, and
    // (under the sanitizers' allocation limit) without allocating the claim.
    const QByteArray header = good.left(16);
    EXPECT_EQ(read(header + QByteArray("\xF0\xFF\xFF\xFF"
                                       "title",
                                       9)),
              QStringLiteral("The BIF file is cut off"));
}

// Every format: the visible columns in the order given, under their titles.
TEST_F(GridExportTest, WritesTheGivenColumnsInTheGivenOrder) {
    TFixtureDataSet ds;
    test::FillWorkedExample(ds);
    ds.Open();
    const QList<TExportColumn> columns = {{3, QStringLiteral("Sold|When")},
                                          {0, QStringLiteral("No.")}};
    const QString file = dir_.filePath(QStringLiteral("cols.csv"));
    SaveGridExport(TGridExportFormat::CSV, ds, columns, file);
    EXPECT_EQ(test::ReadAll(file), QByteArray("Sold|When,No.\r\n"
                                              "2024-03-05 14:07:09,1\r\n"
                                              "2024-03-06 00:00:00,2\r\n"));
    const QString bif = dir_.filePath(QStringLiteral("cols.bif"));
    SaveGridExport(TGridExportFormat::BIF, ds, columns, bif);
    const TResultStorage back = TBIFReader::ReadFile(bif);
    ASSERT_EQ(back.ColumnCount(), 2);
    EXPECT_EQ(back.Column(0).Name, QStringLiteral("Sold|When"));
    EXPECT_EQ(back.Column(1).DataType, ftInteger);
    EXPECT_EQ(back.Int(1, 1), 2);
}

TEST_F(GridExportTest, ErrorsOfEveryFormat) {
    TFixtureDataSet ds;
    test::FillEveryType(ds);
    ds.Open();
    const QString missing = dir_.filePath(QStringLiteral("no/such/folder/out"));
    for (TGridExportFormat format :
         {TGridExportFormat::Text, TGridExportFormat::CSV, TGridExportFormat::HTML,
          TGridExportFormat::RTF, TGridExportFormat::XLS, TGridExportFormat::BIF}) {
        EXPECT_EQ(
            ErrorOf([&] { SaveGridExport(format, ds, AllExportColumns(ds), missing); }),
            QStringLiteral("Cannot create file \"%1\". No such file or directory").arg(missing))
            << int(format);
        EXPECT_EQ(ErrorOf([&] {
                      SaveGridExport(format, ds, AllExportColumns(ds), QStringLiteral("/dev/full"));
                  }),
                  QStringLiteral("Stream write error"))
            << int(format);
    }
}

TEST_F(GridExportTest, RowPositionIsUntouched) {
    TFixtureDataSet ds;
    test::FillEveryType(ds);
    ds.Open();
    ds.SetRecNo(2);
    int moves = 0;
    QObject::connect(&ds, &TDataSet::CurrentRowChanged, [&](qint64) { ++moves; });
    for (TGridExportFormat format :
         {TGridExportFormat::Text, TGridExportFormat::CSV, TGridExportFormat::HTML,
          TGridExportFormat::RTF, TGridExportFormat::XLS, TGridExportFormat::BIF})
        Save(format, ds, QStringLiteral("pos%1").arg(int(format)));
    EXPECT_EQ(ds.RecNo(), 2);
    EXPECT_EQ(moves, 0);
}

} // namespace
