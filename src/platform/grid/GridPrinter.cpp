#include "platform/grid/GridPrinter.h"

#include "platform/grid/DBGrid.h"
#include "platform/grid/GridHeader.h"
#include "platform/grid/GridModel.h"
#include "platform/grid/GridPrintPreview.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QPrinter>
#include <QScreen>

#include <algorithm>
#include <climits>
#include <cmath>

namespace tessaly {

namespace {

constexpr int kPrintPointSize = 8;

int ScreenDpi() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? qRound(screen->logicalDotsPerInch()) : 96;
}

} // namespace

struct TGridPrinter::TLayout {
    QList<int> Columns;  // grid columns in print order
    QList<double> Left;  // left edge of each, in layout units
    QList<double> Width; // width of each
    double TotalWidth = 0;
    double Scale = 1;      // layout units to printer device units
    double PageHeight = 0; // in layout units
    double LevelHeight = 0;
    int Levels = 1;
    double RowHeight = 0;
    qint64 RowsPerPage = 1;
    qint64 Rows = 0;
    QFont Font;
};

TGridPrinter::TGridPrinter(TDBGrid* grid, QObject* parent) : QObject(parent), grid_(grid) {
    font_ = QFont(DefaultFontFamily(), kPrintPointSize);
}

QString TGridPrinter::DefaultFontFamily() {
    const QStringList families = QFontDatabase::families();
    // Liberation Sans has Arial's metrics, so pages break the same way.
    for (const QString& face : {QStringLiteral("Arial"), QStringLiteral("Liberation Sans")})
        if (families.contains(face, Qt::CaseInsensitive))
            return face;
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

void TGridPrinter::SetUpPrinter(QPrinter& printer) const {
    printer.setPageMargins(margins_, QPageLayout::Millimeter);
}

TGridPrinter::TLayout TGridPrinter::MakeLayout(QPrinter& printer) const {
    TLayout layout;
    // Layout units are screen pixels, so the columns keep the widths they
    // have on screen; the painter scales them to the printer.
    const double toDevice = double(printer.resolution()) / ScreenDpi();
    const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
    layout.Font = font_;
    layout.Font.setPixelSize(qMax(1, qRound(font_.pointSizeF() * ScreenDpi() / 72.0)));
    const QFontMetricsF fm(layout.Font);
    layout.RowHeight = std::ceil(fm.height()) + 4;
    layout.LevelHeight = std::ceil(fm.height()) + 6;
    if (grid_) {
        auto* header = static_cast<TGridHeader*>(grid_->horizontalHeader());
        layout.Levels = header->LevelCount();
        for (const int column : grid_->VisibleColumns()) {
            layout.Columns.append(column);
            layout.Left.append(layout.TotalWidth);
            layout.Width.append(header->sectionSize(column));
            layout.TotalWidth += header->sectionSize(column);
        }
        layout.Rows = grid_->GridModel()->rowCount();
    }
    double scale = toDevice;
    if (layout.TotalWidth * scale > page.width() && layout.TotalWidth > 0)
        scale = page.width() / layout.TotalWidth; // fit to the page width
    layout.Scale = scale;
    layout.PageHeight = page.height() / scale;
    const double titles = layout.Levels * layout.LevelHeight;
    layout.RowsPerPage =
        qMax<qint64>(1, static_cast<qint64>((layout.PageHeight - titles) / layout.RowHeight));
    return layout;
}

int TGridPrinter::PageCountOf(const TLayout& layout) {
    const qint64 pages = (layout.Rows + layout.RowsPerPage - 1) / layout.RowsPerPage;
    return static_cast<int>(std::clamp<qint64>(pages, 1, INT_MAX));
}

int TGridPrinter::PageCount(QPrinter& printer) const {
    return PageCountOf(MakeLayout(printer));
}

int TGridPrinter::Print(QPrinter& printer) const {
    const TLayout layout = MakeLayout(printer);
    const int pages = PageCountOf(layout);
    QPainter painter;
    if (!painter.begin(&printer))
        return 0;
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            printer.newPage();
        PaintRows(painter, layout, page * layout.RowsPerPage);
    }
    painter.end();
    return pages;
}

void TGridPrinter::PaintPage(QPainter& painter, QPrinter& printer, int page) const {
    const TLayout layout = MakeLayout(printer);
    if (page >= 0 && page < PageCountOf(layout))
        PaintRows(painter, layout, qint64(page) * layout.RowsPerPage);
}

void TGridPrinter::PaintRows(QPainter& painter, const TLayout& layout, qint64 firstRow) const {
    painter.save();
    painter.scale(layout.Scale, layout.Scale);
    painter.setFont(layout.Font);
    const QPen line(Qt::black, 0);
    if (!grid_ || layout.Columns.isEmpty()) {
        painter.restore();
        return;
    }
    auto* header = static_cast<TGridHeader*>(grid_->horizontalHeader());
    TGridModel* model = grid_->GridModel();
    const double titles = layout.Levels * layout.LevelHeight;
    auto cellText = [&](const QRectF& cell, const QString& text, Qt::Alignment alignment) {
        const QRectF inner = cell.adjusted(2, 0, -2, 0);
        painter.drawText(inner, static_cast<int>(alignment),
                         painter.fontMetrics().elidedText(text, Qt::ElideRight,
                                                          static_cast<int>(inner.width())));
    };

    // Titles: shared upper parts once over their columns, then each column's own.
    for (int i = 0; i < layout.Columns.size(); ++i) {
        const int column = layout.Columns[i];
        const QStringList parts = header->TitleParts(column);
        for (int level = 0; level < parts.size(); ++level) {
            const double top = level * layout.LevelHeight;
            const auto [first, last] = header->GroupSpan(column, level);
            if (first >= 0) {
                // Drawn by the first printed column of the group only.
                if (i > 0 && header->GroupSpan(layout.Columns[i - 1], level).first == first)
                    continue;
                double right = layout.Left[i];
                for (int j = i;
                     j < layout.Columns.size() && header->visualIndex(layout.Columns[j]) <= last;
                     ++j)
                    right = layout.Left[j] + layout.Width[j];
                const QRectF cell(layout.Left[i], top, right - layout.Left[i], layout.LevelHeight);
                painter.fillRect(cell, QColor(0xE0, 0xE0, 0xE0));
                painter.setPen(line);
                painter.drawRect(cell);
                cellText(cell, parts[level], Qt::AlignCenter);
                continue;
            }
            const QRectF cell(layout.Left[i], top, layout.Width[i], titles - top);
            painter.fillRect(cell, QColor(0xE0, 0xE0, 0xE0));
            painter.setPen(line);
            painter.drawRect(cell);
            cellText(cell, parts[level], grid_->Column(column).TitleAlignment);
            break;
        }
    }

    const qint64 lastRow = qMin(layout.Rows, firstRow + layout.RowsPerPage);
    for (qint64 row = firstRow; row < lastRow; ++row) {
        const double top = titles + (row - firstRow) * layout.RowHeight;
        for (int i = 0; i < layout.Columns.size(); ++i) {
            const int column = layout.Columns[i];
            const QRectF cell(layout.Left[i], top, layout.Width[i], layout.RowHeight);
            painter.setPen(line);
            painter.drawRect(cell);
            const QModelIndex index = model->index(static_cast<int>(row), column);
            const QVariant check = index.data(Qt::CheckStateRole);
            if (check.isValid()) {
                const double size = layout.RowHeight - 6;
                QRectF box(0, 0, size, size);
                box.moveCenter(cell.center());
                painter.drawRect(box);
                if (check.value<Qt::CheckState>() == Qt::Checked) {
                    painter.drawLine(box.topLeft(), box.bottomRight());
                    painter.drawLine(box.bottomLeft(), box.topRight());
                }
                continue;
            }
            const auto alignment = Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt());
            cellText(cell, model->CellText(row, column), alignment);
        }
    }
    painter.restore();
}

void TGridPrinter::Preview(QWidget* parent) {
    QPrinter printer(QPrinter::HighResolution);
    SetUpPrinter(printer);
    TGridPrintPreview dialog(this, &printer, parent);
    dialog.exec();
}

} // namespace tessaly
