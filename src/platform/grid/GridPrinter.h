#pragma once

#include "platform/grid/DBGrid.h"

#include <QFont>
#include <QMarginsF>
#include <QObject>
#include <QPointer>

class QPainter;
class QPrinter;
class QWidget;

namespace tessaly {

// Prints a grid as it is shown: its visible columns in their order and
// widths, titles on top of every page, then the rows, with lines between
// rows and columns. A grid wider than the page is scaled down to the page
// width. No page header or footer text. Page margins are in millimetres.
class TGridPrinter : public QObject {
    Q_OBJECT

public:
    explicit TGridPrinter(TDBGrid* grid, QObject* parent = nullptr);

    TDBGrid* Grid() const { return grid_; }

    QMarginsF PageMargins() const { return margins_; }
    void SetPageMargins(const QMarginsF& millimetres) { margins_ = millimetres; }
    // "Arial", or the face that stands in for it on this machine.
    QFont PrintFont() const { return font_; }
    void SetPrintFont(const QFont& font) { font_ = font; }
    static QString DefaultFontFamily();

    // Gives the printer this printer's margins (in millimetres).
    void SetUpPrinter(QPrinter& printer) const;
    // Renders every page onto the printer; answers the number of pages.
    int Print(QPrinter& printer) const;
    // The pages the grid takes on this printer, without printing.
    int PageCount(QPrinter& printer) const;
    // Paints one page (from 0) as Print() puts it on paper, in the printer's
    // device units with the origin at the top left of the printable area.
    // The preview draws the pages it shows this way, one at a time.
    void PaintPage(QPainter& painter, QPrinter& printer, int page) const;
    // The print preview window, modal; the user prints or sets up the
    // printer from there. Only the pages on screen are ever drawn.
    void Preview(QWidget* parent);

private:
    struct TLayout;
    TLayout MakeLayout(QPrinter& printer) const;
    static int PageCountOf(const TLayout& layout);
    void PaintRows(QPainter& painter, const TLayout& layout, qint64 firstRow) const;

    QPointer<TDBGrid> grid_;
    QMarginsF margins_{10, 10, 10, 10};
    QFont font_;
};

} // namespace tessaly
