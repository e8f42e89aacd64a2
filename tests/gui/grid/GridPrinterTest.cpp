#include "platform/grid/GridPrinter.h"
#include "platform/grid/DBGrid.h"
#include "platform/grid/GridPrintPreview.h"

#include "SqliteFixture.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>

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

// A preview draws the pages it shows and no others: opening it on a hundred
// thousand rows draws one or two pages, and so does going to the last one.
TEST_F(GridPrinterTest, PreviewDrawsOnlyThePagesOnScreen) {
    db_.Exec(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
        "INSERT INTO t SELECT i, 'name ' || i, 'a note' FROM n"));
    db_.Open(QStringLiteral("SELECT * FROM t"));
    QPrinter printer(QPrinter::HighResolution);
    TGridPrinter gridPrinter(&grid_);
    gridPrinter.SetUpPrinter(printer);
    const int pages = gridPrinter.PageCount(printer);
    ASSERT_GT(pages, 1000);

    TGridPrintPreview preview(&gridPrinter, &printer);
    preview.resize(800, 600);
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    TPrintPageView* view = preview.PageView();
    QApplication::processEvents();
    EXPECT_EQ(view->PageCount(), pages);
    EXPECT_GE(view->PagesPainted(), 1);
    // Fit to the width, one page and a bit show, drawn once or twice.
    EXPECT_LE(view->PagesPainted(), 4);
    EXPECT_EQ(preview.SEPage->value(), 1);
    EXPECT_FALSE(preview.acPreviousPage->isEnabled());

    const int before = view->PagesPainted();
    preview.acLastPage->trigger();
    view->viewport()->repaint();
    EXPECT_EQ(view->CurrentPage(), pages);
    EXPECT_EQ(preview.SEPage->value(), pages);
    EXPECT_FALSE(preview.acNextPage->isEnabled());
    EXPECT_LE(view->PagesPainted() - before, 4);

    // Typing a page number goes there; the whole page fits when asked.
    preview.SEPage->setFocus();
    preview.SEPage->selectAll();
    QTest::keyClicks(preview.SEPage, QStringLiteral("500"));
    QTest::keyClick(preview.SEPage, Qt::Key_Return);
    EXPECT_EQ(view->CurrentPage(), 500);
    preview.acFitPage->trigger();
    EXPECT_EQ(view->CurrentPage(), 500);
    EXPECT_LT(view->Zoom(), 1.0);
}

// The preview asks for one page at a time; pages past the end are blank.
TEST_F(GridPrinterTest, PaintPageDrawsOnePageOnItsOwn) {
    db_.Exec(QStringLiteral("INSERT INTO t VALUES (1, 'first', 'x'), (2, 'second', 'y')"));
    db_.Open(QStringLiteral("SELECT * FROM t"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setResolution(96);
    TGridPrinter gridPrinter(&grid_);
    gridPrinter.SetUpPrinter(printer);
    const QSize page = printer.pageLayout().paintRectPixels(96).size();

    QImage byPage(page, QImage::Format_RGB32);
    byPage.fill(Qt::white);
    {
        QPainter painter(&byPage);
        gridPrinter.PaintPage(painter, printer, 0);
    }
    QImage blank(page, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_NE(byPage, blank) << "the page shows titles and rows";
    QImage beyond = blank;
    {
        QPainter painter(&beyond);
        gridPrinter.PaintPage(painter, printer, 1);
    }
    EXPECT_EQ(beyond, blank) << "there is no second page";
}

} // namespace
