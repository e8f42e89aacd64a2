#include "export/MVDataPacket.h"
#include "platform/gridexport/ExportStream.h"
#include "platform/vcl/Exception.h"
#include "unit/export/ExportFixture.h"

#include <QBuffer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <charconv>
#include <clocale>
#include <cmath>
#include <csignal>
#include <limits>

#include <sys/resource.h>

#include <gtest/gtest.h>

using namespace tessaly;
using tessaly::test::TFixtureDataSet;

namespace {

QByteArray Packet(TDataSet& ds, bool declaration = true) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    TMVDataPacket packet;
    packet.DataSet = &ds;
    packet.WriteDeclaration = declaration;
    TWriteStream stream(buffer);
    packet.SaveToStream(stream);
    stream.Flush();
    return buffer.data();
}

QString ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return QStringLiteral("<no error>");
}

// Checks well-formedness with a real XML reader.
QString XmlError(const QByteArray& document) {
    QXmlStreamReader reader(document);
    while (!reader.atEnd())
        reader.readNext();
    return reader.hasError() ? reader.errorString() : QString();
}

const char kWorkedExample[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<DATAPACKET Version=\"2.0\">\r\n"
    "<METADATA>\r\n"
    "<FIELDS>\r\n"
    "<FIELD FieldName=\"ID\" DisplayLabel=\"ID\" FieldType=\"integer\" Size=\"0\" Required=\"yes\" "
    "FieldClass=\"TIntegerField\"/>\r\n"
    "<FIELD FieldName=\"NAME\" DisplayLabel=\"NAME\" FieldType=\"string\" Size=\"20\" "
    "Required=\"no\" FieldClass=\"TStringField\"/>\r\n"
    "<FIELD FieldName=\"PRICE\" DisplayLabel=\"PRICE\" FieldType=\"float\" Size=\"0\" "
    "Required=\"no\" FieldClass=\"TFloatField\"/>\r\n"
    "<FIELD FieldName=\"SOLD\" DisplayLabel=\"SOLD\" FieldType=\"datetime\" Size=\"0\" "
    "Required=\"no\" FieldClass=\"TDateTimeField\"/>\r\n"
    "</FIELDS>\r\n"
    "</METADATA>\r\n"
    "<ROWDATA>\r\n"
    "<ROW ID=\"1\" NAME=\"Smith &amp; Co\" PRICE=\"12.5\" SOLD=\"05-03-2024 14:07:09\"/>\r\n"
    "<ROW ID=\"2\" NAME=\"\" PRICE=\"1E-5\" SOLD=\"06-03-2024\"/>\r\n"
    "</ROWDATA>\r\n"
    "</DATAPACKET>\r\n";

TEST(DataPacketTest, WorkedExampleByteForByte) {
    QTemporaryDir dir;
    TFixtureDataSet ds;
    test::FillWorkedExample(ds);
    ds.Open();
    const QString file = dir.filePath(QStringLiteral("example.xml"));
    TMVDataPacket packet;
    packet.DataSet = &ds;
    packet.SaveToFile(file);
    EXPECT_EQ(test::ReadAll(file), QByteArray(kWorkedExample));
    EXPECT_TRUE(XmlError(test::ReadAll(file)).isEmpty());
}

TEST(DataPacketTest, SaveToFileEmptiesAnExistingFile) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("x.xml"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(100000, 'z'));
    }
    TFixtureDataSet ds;
    test::FillWorkedExample(ds);
    ds.Open();
    TMVDataPacket packet;
    packet.DataSet = &ds;
    packet.SaveToFile(file);
    EXPECT_EQ(test::ReadAll(file), QByteArray(kWorkedExample));
}

TEST(DataPacketTest, WithoutDeclarationTheHeaderComesFirst) {
    TFixtureDataSet ds;
    test::FillWorkedExample(ds);
    ds.Open();
    const QByteArray out = Packet(ds, false);
    EXPECT_TRUE(out.startsWith("<DATAPACKET Version=\"2.0\">\r\n"));
    EXPECT_EQ(out, QByteArray(kWorkedExample).mid(QByteArray(kWorkedExample).indexOf('\n') + 1));
}

TEST(DataPacketTest, FloatTexts) {
    const std::pair<double, const char*> cases[] = {
        {0.0001, "0.0001"},
        {0.00001, "1E-5"},
        {1e15, "1E15"},
        {123456789012345.0, "123456789012345"},
        {1.0 / 3, "0.333333333333333"},
        {-2.50, "-2.5"},
        {0.0, "0"},
        {12.5, "12.5"},
        {100.0, "100"},
        {-1.5e-20, "-1.5E-20"},
        {6.02214076e23, "6.02214076E23"},
        {999999999999999.0, "999999999999999"},
        {0.1 + 0.2, "0.3"},
        {1234.5678, "1234.5678"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(TMVDataPacket::FloatText(value), QString::fromLatin1(text)) << text;
}

TEST(DataPacketTest, BCDTexts) {
    const std::pair<const char*, const char*> cases[] = {
        {"12.3400", "12.34"},    {"-0.5", "-0.5"},
        {"100", "100"},          {"1.23456", "1.2346"},
        {"-1.23455", "-1.2346"}, {"9.99995", "10"},
        {"0.00004", "0"},        {"-0.00004", "0"},
        {"007.10", "7.1"},       {".5", "0.5"},
        {"1E3", "1000"},         {"12345678901234567890.12345", "12345678901234567890.1235"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(TMVDataPacket::BCDText(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;
}

// Regional settings with a comma and another date order change nothing, and
// are left as they were.
TEST(DataPacketTest, ValuesIgnoreTheRegionalSettings) {
    const QLocale before;
    const std::string cBefore = std::setlocale(LC_ALL, nullptr);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const char* german = std::setlocale(LC_ALL, "de_DE.UTF-8");
    if (!german)
        german = std::setlocale(LC_NUMERIC, "de_DE");

    TFixtureDataSet ds;
    ds.AddColumn(QStringLiteral("F"), ftFloat);
    ds.AddColumn(QStringLiteral("C"), ftCurrency);
    ds.AddColumn(QStringLiteral("B"), ftBCD, 4);
    ds.AddColumn(QStringLiteral("D"), ftDate);
    ds.AddColumn(QStringLiteral("T"), ftTime);
    ds.AddColumn(QStringLiteral("DT"), ftDateTime);
    ds.AddColumn(QStringLiteral("L"), ftLargeint);
    ds.AddColumn(QStringLiteral("OK"), ftBoolean);
    ds.Rows = {
        {1234567.25, -2.5, QStringLiteral("1234.56789"), QDate(2024, 3, 5), QTime(7, 8, 9),
         QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59)), qint64(-1234567890123LL), true},
        {1.0 / 3, 0.0001, QStringLiteral("-0.1"), QDate(1, 1, 1), QTime(0, 0),
         qint64(QDateTime(QDate(2024, 3, 6), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch() * 1000 +
                500000),
         qint64(0), false},
    };
    ds.Open();
    const QByteArray out = Packet(ds);
    EXPECT_NE(out.indexOf("<ROW F=\"1234567.25\" C=\"-2.5\" B=\"1234.5679\" D=\"05-03-2024\" "
                          "T=\"07:08:09\" DT=\"31-12-2024 23:59:59\" L=\"-1234567890123\" "
                          "OK=\"True\"/>\r\n"),
              -1)
        << out.toStdString();
    // Half a second past midnight still counts as midnight.
    EXPECT_NE(out.indexOf("<ROW F=\"0.333333333333333\" C=\"0.0001\" B=\"-0.1\" D=\"01-01-0001\" "
                          "T=\"00:00:00\" DT=\"06-03-2024\" L=\"0\" OK=\"False\"/>\r\n"),
              -1)
        << out.toStdString();

    EXPECT_EQ(QLocale().decimalPoint(), QStringLiteral(","));
    if (german) {
        EXPECT_EQ(std::localeconv()->decimal_point, std::string(","));
    }
    std::setlocale(LC_ALL, cBefore.c_str());
    QLocale::setDefault(before);
}

TEST(DataPacketTest, RowIsRestoredAndViewsResume) {
    TFixtureDataSet ds;
    ds.AddColumn(QStringLiteral("N"), ftInteger);
    for (int i = 1; i <= 10; ++i)
        ds.Rows.append(QList<QVariant>{qint64(i)});
    ds.Open();
    ds.SetRecNo(3);
    int moves = 0;
    QObject::connect(&ds, &TDataSet::CurrentRowChanged, [&](qint64) { ++moves; });
    const QByteArray out = Packet(ds);
    EXPECT_EQ(ds.RecNo(), 3);
    EXPECT_FALSE(ds.ControlsDisabled());
    EXPECT_EQ(moves, 0) << "the views followed the walk";
    EXPECT_EQ(out.count("<ROW "), 10);
    EXPECT_NE(out.indexOf("<ROW N=\"1\"/>\r\n<ROW N=\"2\"/>"), -1);
}

// A failing write ends the save at once; the row and the views come back.
TEST(DataPacketTest, RowIsRestoredWhenWritingFails) {
    TFixtureDataSet ds;
    ds.AddColumn(QStringLiteral("N"), ftInteger);
    for (int i = 1; i <= 10; ++i)
        ds.Rows.append(QList<QVariant>{qint64(i)});
    ds.Open();
    ds.SetRecNo(3);
    QFile full(QStringLiteral("/dev/full"));
    ASSERT_TRUE(full.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    TMVDataPacket packet;
    packet.DataSet = &ds;
    EXPECT_EQ(ErrorOf([&] {
                  TWriteStream stream(full, 64); // small, so rows reach the device
                  packet.SaveToStream(stream);
                  stream.Flush();
              }),
              QStringLiteral("Stream write error"));
    EXPECT_EQ(ds.RecNo(), 3);
    EXPECT_FALSE(ds.ControlsDisabled());
    EXPECT_EQ(packet.Writer->Stream, nullptr);
}

TEST(DataPacketTest, NoRowsLeavesThePositionAlone) {
    TFixtureDataSet ds;
    ds.AddColumn(QStringLiteral("N"), ftInteger);
    ds.Open();
    const QByteArray out = Packet(ds);
    EXPECT_NE(out.indexOf("<ROWDATA>\r\n</ROWDATA>\r\n</DATAPACKET>\r\n"), -1);
    EXPECT_TRUE(ds.Eof());
}

TEST(DataPacketTest, NoColumns) {
    TFixtureDataSet ds;
    ds.Rows = {{}, {}};
    ds.Open();
    const QByteArray out = Packet(ds);
    EXPECT_NE(out.indexOf("<FIELDS>\r\n</FIELDS>\r\n"), -1);
    EXPECT_NE(out.indexOf("<ROWDATA>\r\n<ROW />\r\n<ROW />\r\n</ROWDATA>\r\n"), -1);
    EXPECT_TRUE(XmlError(out).isEmpty());
}

TEST(DataPacketTest, ValuesAreEscapedApostropheStays) {
    TFixtureDataSet ds;
    ds.AddColumn(QStringLiteral("S"), ftString, 50);
    ds.AddColumn(QStringLiteral("M"), ftMemo);
    ds.Rows = {{QStringLiteral("a\"b&c<d>e'f"), QStringLiteral("x\r\ny Ω")}};
    ds.Open();
    const QByteArray out = Packet(ds);
    EXPECT_NE(
        out.indexOf(
            QStringLiteral("<ROW S=\"a&quot;b&amp;c&lt;d&gt;e'f\" M=\"x\r\ny Ω\"/>").toUtf8()),
        -1)
        << out.toStdString();
}

TEST(DataPacketTest, FieldTypeTable) {
    const std::tuple<TFieldType, const char*, const char*> cases[] = {
        {ftUnknown, "unknown", "TField"},
        {ftString, "string", "TStringField"},
        {ftWideString, "string", "TWideStringField"},
        {ftFmtMemo, "fmtmemo", "TBlobField"},
        {ftCursor, "cursor", "TField"},
        {ftOraClob, "oraclob", "TMemoField"},
        {ftGuid, "guid", "TGuidField"},
        {ftTimeStamp, "unknown", "TSQLTimeStampField"},
        {ftFMTBcd, "unknown", "TFMTBCDField"},
        {ftAutoInc, "autoinc", "TAutoIncField"},
    };
    for (const auto& [type, name, cls] : cases) {
        EXPECT_EQ(TMVDataPacket::FieldTypeName(type), QLatin1String(name)) << name;
        EXPECT_EQ(TMVDataPacket::FieldClassName(type), QLatin1String(cls)) << cls;
    }
    EXPECT_EQ(TMVDataPacket::FieldTypeName(static_cast<TFieldType>(40)), QStringLiteral("unknown"));
}

TEST(DataPacketTest, WideStringAndBooleanColumns) {
    TFixtureDataSet ds;
    ds.AddColumn(QStringLiteral("W"), ftWideString, 10);
    ds.AddColumn(QStringLiteral("B"), ftBoolean);
    ds.Rows = {{QStringLiteral("x"), true}, {QVariant(), false}};
    ds.Open();
    const QByteArray out = Packet(ds);
    EXPECT_NE(out.indexOf("FieldType=\"string\" Size=\"10\" Required=\"no\" "
                          "FieldClass=\"TWideStringField\""),
              -1);
    EXPECT_NE(out.indexOf("<ROW W=\"x\" B=\"True\"/>\r\n<ROW W=\"\" B=\"False\"/>"), -1);
}

// Names that are no XML names and binary values that are no text still give
// a document XML readers accept.
TEST(DataPacketTest, MalformedNamesAndBinaryStayValidXml) {
    TFixtureDataSet ds;
    ds.AddColumn(QStringLiteral("unit price"), ftFloat);
    ds.AddColumn(QStringLiteral("1st"), ftInteger);
    ds.AddColumn(QStringLiteral("a\"<&>"), ftString, 5);
    ds.AddColumn(QStringLiteral("dup"), ftInteger);
    ds.AddColumn(QStringLiteral("dup"), ftInteger);
    ds.AddColumn(QString(), ftInteger);
    ds.AddColumn(QStringLiteral("ns:x"), ftInteger);
    ds.AddColumn(QStringLiteral("bin"), ftBlob);
    ds.AddColumn(QStringLiteral("txt"), ftBlob);
    ds.AddColumn(QStringLiteral("ctl"), ftMemo);
    ds.Rows = {{1.5, qint64(1), QStringLiteral("v"), qint64(2), qint64(3), qint64(4), qint64(5),
                QByteArray("\x00\x01\xFF", 3), QByteArray("plain"), QStringLiteral("a\x01z")}};
    ds.Open();
    const QByteArray out = Packet(ds);
    EXPECT_TRUE(XmlError(out).isEmpty()) << XmlError(out).toStdString() << out.toStdString();
    EXPECT_NE(out.indexOf("FieldName=\"a&quot;&lt;&amp;&gt;\""), -1);
    EXPECT_NE(out.indexOf("<ROW unit_x0020_price=\"1.5\" _x0031_st=\"1\" "
                          "a_x0022__x003C__x0026__x003E_=\"v\" dup=\"2\" dup_2=\"3\" _=\"4\" "
                          "ns_x003A_x=\"5\" bin=\"0x0001ff\" txt=\"plain\" "
                          "ctl=\"a\xEF\xBF\xBDz\"/>"),
              -1)
        << out.toStdString();
    EXPECT_EQ(TMVDataPacket::AttributeName(QStringLiteral("Ωmega_1.x-y")),
              QStringLiteral("Ωmega_1.x-y"));
}

TEST(DataPacketTest, AttributeNamesFollowTheXmlNameRules) {
    const std::pair<const char*, const char*> cases[] = {
        {"µ", "_x00B5_"}, // a letter to Unicode, no name character to XML
        {"ª", "_x00AA_"},
        {"x²", "x_x00B2_"},
        {"x½", "x_x00BD_"},
        {"ǅ", "_x01C5_"},             // titlecase with a compatibility decomposition
        {"xmlns", "_x0078_mlns"},     // reserved: would declare a namespace
        {"XmlData", "_x0058_mlData"}, // "xml" in any case is reserved
        {"xml", "_x0078_ml"},
        {"xm", "xm"},
        {"Grüße", "Grüße"},
        {"Ωmega_1.x-y", "Ωmega_1.x-y"},
        {"名前", "名前"},
        {"😀", "_x0001F600_"},
        {"a:b", "a_x003A_b"},
        {"-x", "_x002D_x"},
        {"·x", "_x00B7_x"},
    };
    for (const auto& [name, attribute] : cases)
        EXPECT_EQ(TMVDataPacket::AttributeName(QString::fromUtf8(name)),
                  QString::fromUtf8(attribute))
            << name;
}

// Expat, as strict as XML readers come, reads the packet with namespaces on
// and off: every column's value is there, under FIELD lines that keep the
// real names.
TEST(DataPacketTest, UnusualNamesReadBackWithAStrictParser) {
    const QStringList names = {"µ",        "ª", "x²",  "x½",    "ǅ",   "xmlns", "XMLdata",
                               "xml:lang", "😀", "a b", "Ωmega", "dup", "dup"};
    TFixtureDataSet ds;
    QList<QVariant> row;
    for (int i = 0; i < names.size(); ++i) {
        ds.AddColumn(names[i], ftString, 10);
        row.append(QStringLiteral("v%1").arg(i));
    }
    ds.Rows = {row};
    ds.Open();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("names.xml"));
    TMVDataPacket packet;
    packet.DataSet = &ds;
    packet.SaveToFile(file);
    const QByteArray json = test::RunPython(
        "import json, sys, xml.dom.minidom, xml.parsers.expat\n"
        "data = open(sys.argv[1], 'rb').read()\n"
        "out = []\n"
        "for sep in (None, '|'):\n"
        "    p = xml.parsers.expat.ParserCreate(namespace_separator=sep)\n"
        "    p.ordered_attributes = True\n"
        "    fields, rows = [], []\n"
        "    def start(name, attrs):\n"
        "        pairs = list(zip(attrs[::2], attrs[1::2]))\n"
        "        if name == 'FIELD': fields.append(dict(pairs)['FieldName'])\n"
        "        if name == 'ROW': rows.append([v for k, v in pairs])\n"
        "    p.StartElementHandler = start\n"
        "    p.Parse(data, True)\n"
        "    out.append([fields, rows])\n"
        "doc = xml.dom.minidom.parseString(data)\n"
        "r = doc.getElementsByTagName('ROW')[0]\n"
        "out.append(sorted(r.attributes.item(i).value for i in range(r.attributes.length)))\n"
        "print(json.dumps(out))\n",
        {file});
    const QJsonArray result = QJsonDocument::fromJson(json).array();
    ASSERT_EQ(result.size(), 3) << json.toStdString();
    QJsonArray values;
    for (const QVariant& v : row)
        values.append(v.toString());
    // One row holding the values; spelled out, as braces around an array
    // read as a copy to one compiler and as a one-element list to another.
    QJsonArray oneRow;
    oneRow.append(values);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(result[i][0].toArray(), QJsonArray::fromStringList(names)) << i;
        EXPECT_EQ(result[i][1].toArray(), oneRow) << json.toStdString();
    }
    QStringList sorted;
    for (const QVariant& v : row)
        sorted.append(v.toString());
    sorted.sort();
    EXPECT_EQ(result[2].toArray(), QJsonArray::fromStringList(sorted));
}

TEST(DataPacketTest, FloatTextsNextToTheLargestDouble) {
    const double max = std::numeric_limits<double>::max();
    const std::pair<double, const char*> cases[] = {
        {max, "1.7976931348623157E308"},
        {-max, "-1.7976931348623157E308"},
        {std::nextafter(max, 0.0), "1.7976931348623155E308"},
        {1.79769313486231e308, "1.79769313486231E308"}, // 15 digits read back: kept
        {1e308, "1E308"},
    };
    for (const auto& [value, text] : cases) {
        const QString written = TMVDataPacket::FloatText(value);
        EXPECT_EQ(written, QString::fromLatin1(text)) << text;
        double back = 0;
        const QByteArray latin = written.toLatin1();
        const auto [end, ec] =
            std::from_chars(latin.constData(), latin.constData() + latin.size(), back);
        EXPECT_TRUE(ec == std::errc() && std::isfinite(back)) << text;
    }
}

// Exact decimals that SQLite keeps as REAL arrive in exponent form; the
// packet writes them in plain digits, shifting the digits, not rounding
// through a double.
TEST(DataPacketTest, ExactDecimalsInPlainDigits) {
    const std::pair<const char*, const char*> fmtBcd[] = {
        {"1.23456789012346e+29", "123456789012346000000000000000"},
        {"-1.0e-05", "-0.00001"},
        {"1E3", "1000"},
        {"2.5e0", "2.5"},
        {"-0.0e5", "0"},
        {"12345678901234567890.123456789", "12345678901234567890.123456789"},
        {"12.3400", "12.3400"},
        {"not a number", "not a number"},
        {"1e999999", "1e999999"},
    };
    for (const auto& [in, out] : fmtBcd)
        EXPECT_EQ(TMVDataPacket::DecimalText(QString::fromLatin1(in)), QString::fromLatin1(out))
            << in;
    const std::pair<const char*, const char*> bcd[] = {
        {"1.5e-3", "0.0015"},
        {"-1.0e-05", "0"},
        {"9.99995e0", "10"},
        {"1.23456789012346e+29", "123456789012346000000000000000"},
    };
    for (const auto& [in, out] : bcd)
        EXPECT_EQ(TMVDataPacket::BCDText(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;

    TFixtureDataSet ds;
    ds.AddColumn(QStringLiteral("N"), ftFMTBcd);
    ds.AddColumn(QStringLiteral("B"), ftBCD, 4);
    ds.Rows = {{QStringLiteral("1.23456789012346e+29"), QStringLiteral("-1.5E-2")}};
    ds.Open();
    EXPECT_NE(Packet(ds).indexOf("<ROW N=\"123456789012346000000000000000\" B=\"-0.015\"/>"), -1);
}

TEST(DataPacketTest, EndOfDayTime) {
    TFixtureDataSet ds;
    ds.AddColumn(QStringLiteral("T"), ftTime);
    ds.Rows = {{qint64(86400000000LL)}, {QVariant()}};
    ds.Open();
    EXPECT_NE(Packet(ds).indexOf("<ROW T=\"24:00:00\"/>\r\n<ROW T=\"\"/>"), -1);
}

TEST(DataPacketTest, UnwritablePathGivesCannotCreateFile) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("missing/out.xml"));
    TFixtureDataSet ds;
    test::FillWorkedExample(ds);
    ds.Open();
    TMVDataPacket packet;
    packet.DataSet = &ds;
    EXPECT_EQ(ErrorOf([&] { packet.SaveToFile(file); }),
              QStringLiteral("Cannot create file \"%1\". No such file or directory").arg(file));
    EXPECT_FALSE(QFileInfo::exists(file));
}

TEST(DataPacketTest, FullDiskGivesStreamWriteError) {
    TFixtureDataSet ds;
    test::FillWorkedExample(ds);
    ds.Open();
    ds.SetRecNo(2);
    TMVDataPacket packet;
    packet.DataSet = &ds;
    EXPECT_EQ(ErrorOf([&] { packet.SaveToFile(QStringLiteral("/dev/full")); }),
              QStringLiteral("Stream write error"));
    EXPECT_EQ(ds.RecNo(), 2);
}

// With the file size limited, the write past the limit fails: the error is
// reported and every byte before it stays in the file.
TEST(DataPacketTest, PartialFileIsKept) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("partial.xml"));
    TFixtureDataSet ds;
    ds.AddColumn(QStringLiteral("N"), ftInteger);
    for (int i = 0; i < 200000; ++i)
        ds.Rows.append(QList<QVariant>{qint64(i)});
    ds.Open();
    TMVDataPacket packet;
    packet.DataSet = &ds;

    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = old;
    limited.rlim_cur = 100000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const QString error = ErrorOf([&] { packet.SaveToFile(file); });
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(error, QStringLiteral("Stream write error"));
    const QByteArray kept = test::ReadAll(file);
    EXPECT_EQ(kept.size(), 100000);
    EXPECT_TRUE(kept.startsWith(QByteArray(kWorkedExample).left(55)));
    EXPECT_NE(kept.indexOf("<ROW N=\"0\"/>\r\n<ROW N=\"1\"/>"), -1);
}

} // namespace
