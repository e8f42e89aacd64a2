#pragma once

#include "platform/data/DataSet.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QVariant>

#include <gtest/gtest.h>

// Readable failure messages for texts.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace tessaly::test {

// A data set over rows given in the test: each cell a QVariant of the
// column's kind (null or invalid for NULL; qint64 for raw microseconds of
// times and date-times when milliseconds are not enough).
class TFixtureDataSet : public TDataSet {
public:
    QList<TColumnInfo> ColumnInfos;
    QList<QList<QVariant>> Rows;

    void AddColumn(const QString& name, TFieldType type, int size = 0, bool required = false) {
        TColumnInfo info;
        info.Name = name;
        info.DataType = type;
        info.Size = size;
        info.Required = required;
        ColumnInfos.append(info);
    }

protected:
    void InternalOpen(TResultStorage& s) override {
        s.Reset(ColumnInfos);
        for (const QList<QVariant>& row : Rows) {
            for (int c = 0; c < ColumnInfos.size(); ++c)
                s.AppendVariant(c, c < row.size() ? row[c] : QVariant());
            s.FinishRow();
        }
    }
};

// The result of the worked example: ID, NAME, PRICE, SOLD and two rows.
inline void FillWorkedExample(TFixtureDataSet& ds) {
    ds.AddColumn(QStringLiteral("ID"), ftInteger, 0, true);
    ds.AddColumn(QStringLiteral("NAME"), ftString, 20);
    ds.AddColumn(QStringLiteral("PRICE"), ftFloat);
    ds.AddColumn(QStringLiteral("SOLD"), ftDateTime);
    ds.Rows = {
        {qint64(1), QStringLiteral("Smith & Co"), 12.5,
         QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9))},
        {qint64(2), QVariant(), 0.00001, QDateTime(QDate(2024, 3, 6), QTime(0, 0))},
    };
}

// One column of every kind of value the results hold, with awkward values
// and NULLs: the same set for every format's read-back.
inline void FillEveryType(TFixtureDataSet& ds) {
    ds.AddColumn(QStringLiteral("int_col"), ftInteger, 0, true);
    ds.AddColumn(QStringLiteral("big_col"), ftLargeint);
    ds.AddColumn(QStringLiteral("float_col"), ftFloat);
    ds.AddColumn(QStringLiteral("money_col"), ftCurrency);
    ds.AddColumn(QStringLiteral("bcd_col"), ftBCD, 4);
    ds.AddColumn(QStringLiteral("bool_col"), ftBoolean);
    ds.AddColumn(QStringLiteral("date_col"), ftDate);
    ds.AddColumn(QStringLiteral("time_col"), ftTime);
    ds.AddColumn(QStringLiteral("stamp_col"), ftDateTime);
    ds.AddColumn(QStringLiteral("text_col"), ftWideString, 40);
    ds.AddColumn(QStringLiteral("memo_col"), ftMemo);
    ds.AddColumn(QStringLiteral("blob_col"), ftBlob);
    ds.AddColumn(QStringLiteral("guid_col"), ftGuid, 38);
    ds.Rows = {
        {qint64(1), qint64(9007199254740993LL), 3.25, 19.99, QStringLiteral("12.3400"), true,
         QDate(2024, 3, 5), QTime(14, 7, 9), QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 500)),
         QStringLiteral("Grüße, \"quoted\" <b>&</b>"), QStringLiteral("line one\r\nline two\ttab"),
         QByteArray("\x00\x01\xFFz", 4), QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}")},
        {qint64(-2), QVariant(), -1e-7, QVariant(), QStringLiteral("-0.5"), false,
         QDate(1999, 12, 31), QTime(0, 0), QDateTime(QDate(2000, 1, 1), QTime(0, 0)),
         QStringLiteral("Ωmega {braces} \\ back"), QVariant(), QVariant(), QVariant()},
        {qint64(3), qint64(-5), QVariant(), 0.0, QVariant(), QVariant(), QVariant(), QVariant(),
         QVariant(), QStringLiteral(""), QStringLiteral("=1+1, 'single'"), QByteArray("abc"),
         QVariant()},
    };
}

inline QByteArray ReadAll(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// The system's Python with the readers the tests use (xlrd, csv, html.parser).
inline QString Python() {
    return QFileInfo::exists(QStringLiteral("/usr/bin/python3"))
               ? QStringLiteral("/usr/bin/python3")
               : QStringLiteral("python3");
}

// Runs a program and answers its standard output; a failure to run or a
// non-zero exit fails the test with its standard error.
inline QByteArray RunTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(120000)) {
        ADD_FAILURE() << "could not run " << program.toStdString() << ": "
                      << p.errorString().toStdString();
        return {};
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString()
                      << " failed: " << p.readAllStandardError().toStdString();
        return {};
    }
    return p.readAllStandardOutput();
}

inline QByteArray RunPython(const QString& script, const QStringList& args) {
    return RunTool(Python(), QStringList{QStringLiteral("-c"), script} + args);
}

// Reads a text, CSV, HTML or RTF export back with that format's reader and
// answers its rows of cells as JSON: the text export by its documented
// escapes (each line must hold exactly the titles' number of cells), CSV with
// Python's csv module, HTML with html.parser, RTF with unrtf and html.parser
// (unrtf gives a line break as <br> and a tab as no-break spaces up to the
// next tab stop).
inline QByteArray ReadBackAsJson(const QString& format, const QString& file) {
    static const char* const kScript =
        "import csv, html.parser, json, re, subprocess, sys\n"
        "fmt, name = sys.argv[1], sys.argv[2]\n"
        "class P(html.parser.HTMLParser):\n"
        "    def __init__(self):\n"
        "        super().__init__(convert_charrefs=True)\n"
        "        self.rows, self.cell = [], None\n"
        "    def handle_starttag(self, tag, attrs):\n"
        "        if tag == 'tr': self.rows.append([])\n"
        "        if tag in ('td', 'th'): self.cell = ''\n"
        "        if tag == 'br' and self.cell is not None: self.cell += '\\n'\n"
        "    def handle_endtag(self, tag):\n"
        "        if tag in ('td', 'th'): self.rows[-1].append(self.cell); self.cell = None\n"
        "    def handle_data(self, data):\n"
        "        if self.cell is not None:\n"
        "            if fmt == 'rtf':\n"
        "                data = re.sub('\\xa0+', '\\t', data.replace('\\n', ''))\n"
        "            self.cell += data\n"
        "if fmt == 'text':\n"
        "    data = open(name, encoding='utf-8', newline='').read()\n"
        "    assert data.endswith('\\r\\n')\n"
        "    lines = data[:-2].split('\\r\\n')\n"
        "    esc = {'t': '\\t', 'n': '\\n', 'r': '\\r', '\\\\': '\\\\'}\n"
        "    rows = []\n"
        "    for line in lines:\n"
        "        assert '\\n' not in line and '\\r' not in line, line\n"
        "        rows.append([re.sub(r'\\\\(.)', lambda m: esc[m.group(1)], c)\n"
        "                     for c in line.split('\\t')])\n"
        "    assert all(len(r) == len(rows[0]) for r in rows), rows\n"
        "elif fmt == 'csv':\n"
        "    with open(name, newline='', encoding='utf-8') as f:\n"
        "        rows = list(csv.reader(f, strict=True))\n"
        "else:\n"
        "    if fmt == 'rtf':\n"
        "        text = subprocess.run(['unrtf', '--html', name], check=True,\n"
        "                              capture_output=True).stdout.decode('utf-8')\n"
        "    else:\n"
        "        text = open(name, encoding='utf-8', newline='').read()\n"
        "    p = P()\n"
        "    p.feed(text)\n"
        "    rows = p.rows\n"
        "print(json.dumps(rows))\n";
    return RunPython(QString::fromLatin1(kScript), {format, file});
}

} // namespace tessaly::test
