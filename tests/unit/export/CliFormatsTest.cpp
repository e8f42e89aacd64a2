#include "platform/gridexport/ExportBIF.h"
#include "support/TestSupport.h"
#include "unit/export/ExportFixture.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

class CliFormatsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        db_ = dir_.filePath(QStringLiteral("t.db"));
        test::RunTool(QStringLiteral("sqlite3"),
                      {db_, "create table t(id integer primary key, name text, price real, "
                            "b blob); insert into t values (1, 'Smith & Co', 12.5, x'00ff'), "
                            "(2, null, 0.00001, null);"});
    }
    QByteArray Run(const QStringList& args, int* exitCode = nullptr) {
        QProcess p;
        p.start(test::tessalyCliExe(),
                QStringList{"query", "--connection",
                            QStringLiteral("Provider=SQLite;Data Source=%1").arg(db_), "--sql",
                            "select * from t order by id"} +
                    args);
        EXPECT_TRUE(p.waitForFinished(60000));
        if (exitCode)
            *exitCode = p.exitCode();
        else
            EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return p.readAllStandardOutput();
    }

    QTemporaryDir dir_;
    QString db_;
};

TEST_F(CliFormatsTest, EveryFormatWritesTheResult) {
    EXPECT_EQ(Run({"--format", "csv"}), QByteArray("id,name,price,b\r\n"
                                                   "1,Smith & Co,12.5,0x00ff\r\n"
                                                   "2,,1e-05,\r\n"));
    EXPECT_EQ(Run({"--format", "text"}), QByteArray("id\tname\tprice\tb\r\n"
                                                    "1\tSmith & Co\t12.5\t0x00ff\r\n"
                                                    "2\t\t1e-05\t\r\n"));
    const QByteArray xml = Run({"--format", "xml"});
    EXPECT_TRUE(
        xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"));
    EXPECT_NE(xml.indexOf("<ROW id=\"1\" name=\"Smith &amp; Co\" price=\"12.5\" b=\"0x00ff\"/>\r\n"
                          "<ROW id=\"2\" name=\"\" price=\"1E-5\" b=\"\"/>\r\n"),
              -1)
        << xml.toStdString();
    EXPECT_TRUE(Run({"--format", "html"}).contains("<td>Smith &amp; Co</td>"));
    EXPECT_TRUE(Run({"--format", "rtf"}).startsWith("{\\rtf1"));

    // Into files: the workbook and BIF read back by their readers.
    const QString xls = dir_.filePath(QStringLiteral("out.xls"));
    Run({"--format", "xls", "--output", xls});
    EXPECT_EQ(test::RunPython("import sys, xlrd\n"
                              "s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)\n"
                              "print([s.row_values(r) for r in range(s.nrows)])\n",
                              {xls})
                  .trimmed(),
              QByteArray("[['id', 'name', 'price', 'b'], [1.0, 'Smith & Co', 12.5, '0x00ff'], "
                         "[2.0, '', 1e-05, '']]"));
    const QString bif = dir_.filePath(QStringLiteral("out.bif"));
    Run({"--format", "bif", "--output", bif});
    const TResultStorage back = TBIFReader::ReadFile(bif);
    ASSERT_EQ(back.RowCount(), 2);
    EXPECT_EQ(back.Text(0, 1), QStringLiteral("Smith & Co"));
    EXPECT_EQ(back.Bytes(0, 3).toByteArray(), QByteArray("\x00\xff", 2));
    EXPECT_TRUE(back.IsNull(1, 1));
    EXPECT_EQ(back.Float(1, 2), 0.00001);
}

TEST_F(CliFormatsTest, UnknownFormatNamesTheKnownOnes) {
    int exitCode = 0;
    QProcess p;
    p.start(test::tessalyCliExe(),
            {"query", "--connection", QStringLiteral("Provider=SQLite;Data Source=%1").arg(db_),
             "--sql", "select 1", "--format", "pdf"});
    ASSERT_TRUE(p.waitForFinished(60000));
    exitCode = p.exitCode();
    EXPECT_EQ(exitCode, 2);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    for (const char* name : {"text", "csv", "html", "rtf", "xls", "bif", "xml"})
        EXPECT_TRUE(err.contains(QLatin1String(name))) << err.toStdString();
}

} // namespace
