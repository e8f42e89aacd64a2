#include "platform/grid/GridPrinter.h"
#include "platform/grid/DBGrid.h"

#include "SqliteFixture.h"

#include <QFile>
#include <QHeaderView>
#include <QPrinter>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

int PdfPageCount(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?![s\\w])"));
    return static_cast<int>(QString::fromLatin1(file.readAll()).count(page));
}

class GridPrinterTest : public ::testing::Test {
protected:
    void SetUp() override {
        db_.Exec(QStringLiteral("CREATE TABLE t (id INTEGER, name VARCHAR(40), note TEXT)"));
        grid_.SetDataSet(&db_.query);
        grid_.resize(500, 300);
    }
    void Print(int rows, const QString& pdf, int* pages, int* counted) {
        db_.Exec(QStringLiteral(
                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                     "INSERT INTO t SELECT i, 'name ' || i, 'a note' FROM n")
                     .arg(rows));
        db_.Open(QStringLiteral("SELECT * FROM t"));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        TGridPrinter gridPrinter(&grid_);
        gridPrinter.SetUpPrinter(printer);
        *pages = gridPrinter.Print(printer);
        *counted = PdfPageCount(pdf);
    }

    test::SqliteDatabase db_;
    TDBGrid grid_;
};

TEST_F(GridPrinterTest, ResultRendersToPdfPages) {
    int pages = 0;
    int counted = 0;
    Print(300, db_.dir.filePath(QStringLiteral("long.pdf")), &pages, &counted);
    EXPECT_GT(pages, 1) << "300 rows do not fit one page";
    EXPECT_EQ(counted, pages);
}

TEST_F(GridPrinterTest, FewRowsMakeOnePage) {
    int pages = 0;
    int counted = 0;
    Print(3, db_.dir.filePath(QStringLiteral("short.pdf")), &pages, &counted);
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(counted, 1);
}

TEST_F(GridPrinterTest, WideGridIsScaledDownToThePageWidth) {
    int pages = 0;
    int counted = 0;
    Print(300, db_.dir.filePath(QStringLiteral("narrow.pdf")), &pages, &counted);
    // Far wider than the page: scaled down, so its rows get smaller and more
    // of them fit a page.
    for (int i = 0; i < 3; ++i)
        grid_.horizontalHeader()->resizeSection(i, 3000);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(db_.dir.filePath(QStringLiteral("wide.pdf")));
    TGridPrinter gridPrinter(&grid_);
    gridPrinter.SetUpPrinter(printer);
    const int widePages = gridPrinter.Print(printer);
    EXPECT_GE(widePages, 1);
    EXPECT_LT(widePages, pages);
}

TEST_F(GridPrinterTest, PrintsInArialOrItsMetricTwin) {
    TGridPrinter gridPrinter(&grid_);
    const QString family = gridPrinter.PrintFont().family();
    EXPECT_TRUE(family == QStringLiteral("Arial") || family == QStringLiteral("Liberation Sans"))
        << family.toStdString();
    QPrinter printer;
    gridPrinter.SetUpPrinter(printer);
    const QMarginsF margins = printer.pageLayout().margins(QPageLayout::Millimeter);
    EXPECT_NEAR(margins.left(), 10.0, 0.1);
}

} // namespace
