#include "platform/grid/GridPrintPreview.h"

#include "platform/grid/GridPrinter.h"
#include "platform/vcl/ErrorBox.h"
#include "platform/vcl/WaitCursor.h"

#include <QAction>
#include <QLabel>
#include <QPageSetupDialog>
#include <QPaintEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

namespace tessaly {

namespace {

constexpr int kGap = 12; // around and between pages, in screen pixels
constexpr double kMinZoom = 0.05;
constexpr double kMaxZoom = 8.0;
constexpr double kZoomStep = 1.25;
// Scroll bars count in int: past this many pixels they count in steps of
// several pixels, so that any number of pages stays reachable.
constexpr qint64 kMaxScrollPixels = 1'000'000'000;

} // namespace

// --- the pages -------------------------------------------------------------------

TPrintPageView::TPrintPageView(const TGridPrinter* gridPrinter, QPrinter* printer, QWidget* parent)
    : QAbstractScrollArea(parent), gridPrinter_(gridPrinter), printer_(printer) {
    setObjectName(QStringLiteral("PrintPageView"));
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    Relayout();
}

void TPrintPageView::Relayout() {
    const int count = gridPrinter_->PageCount(*printer_);
    const bool changed = count != pageCount_;
    pageCount_ = count;
    UpdateZoomForMode();
    UpdateScrollBars();
    viewport()->update();
    if (changed)
        emit PageCountChanged(pageCount_);
}

double TPrintPageView::Scale() const {
    const double res = printer_->resolution() > 0 ? printer_->resolution() : 1200;
    return zoom_ * logicalDpiX() / res;
}

QSize TPrintPageView::PageSize() const {
    const QRect paper = printer_->pageLayout().fullRectPixels(printer_->resolution());
    const double scale = Scale();
    return {qMax(1, qRound(paper.width() * scale)), qMax(1, qRound(paper.height() * scale))};
}

qint64 TPrintPageView::PageTop(int page) const {
    return kGap + qint64(page) * (PageSize().height() + kGap);
}

void TPrintPageView::UpdateZoomForMode() {
    if (zoomMode_ == TZoomMode::Custom)
        return;
    const QRect paper = printer_->pageLayout().fullRectPixels(printer_->resolution());
    if (paper.isEmpty())
        return;
    const double res = printer_->resolution() > 0 ? printer_->resolution() : 1200;
    const double perZoom = double(logicalDpiX()) / res; // screen pixels per printer pixel
    // The vertical scroll bar takes its room whenever there are pages to scroll.
    const int width = viewport()->width();
    const int height = viewport()->height();
    const double fitWidth = (width - 2.0 * kGap) / (paper.width() * perZoom);
    const double fitPage = qMin(fitWidth, (height - 2.0 * kGap) / (paper.height() * perZoom));
    zoom_ = qBound(kMinZoom, zoomMode_ == TZoomMode::FitWidth ? fitWidth : fitPage, kMaxZoom);
}

void TPrintPageView::SetZoomMode(TZoomMode mode) {
    const int page = CurrentPage();
    zoomMode_ = mode;
    UpdateZoomForMode();
    UpdateScrollBars();
    GoToPage(page);
    viewport()->update();
}

void TPrintPageView::ZoomBy(double factor) {
    const int page = CurrentPage();
    zoomMode_ = TZoomMode::Custom;
    zoom_ = qBound(kMinZoom, zoom_ * factor, kMaxZoom);
    UpdateScrollBars();
    GoToPage(page);
    viewport()->update();
}

void TPrintPageView::UpdateScrollBars() {
    const QSize page = PageSize();
    const qint64 total = kGap + qint64(pageCount_) * (page.height() + kGap);
    const qint64 unit = qMax<qint64>(1, (total + kMaxScrollPixels - 1) / kMaxScrollPixels);
    QScrollBar* v = verticalScrollBar();
    v->setProperty("pixelsPerStep", unit);
    v->setRange(0, static_cast<int>(qMax<qint64>(0, total - viewport()->height()) / unit));
    v->setPageStep(static_cast<int>(qMax<qint64>(1, viewport()->height() / unit)));
    v->setSingleStep(static_cast<int>(qMax<qint64>(1, 40 / unit)));
    QScrollBar* h = horizontalScrollBar();
    h->setRange(0, qMax(0, page.width() + 2 * kGap - viewport()->width()));
    h->setPageStep(viewport()->width());
    h->setSingleStep(40);
}

int TPrintPageView::CurrentPage() const {
    const qint64 unit = verticalScrollBar()->property("pixelsPerStep").toLongLong();
    const qint64 y = qint64(verticalScrollBar()->value()) * qMax<qint64>(1, unit) +
                     qMin(viewport()->height() / 3, PageSize().height() / 2);
    const qint64 page = (y - kGap) / (PageSize().height() + kGap);
    return static_cast<int>(std::clamp<qint64>(page, 0, pageCount_ - 1)) + 1;
}

void TPrintPageView::GoToPage(int page) {
    page = qBound(1, page, pageCount_);
    const qint64 unit =
        qMax<qint64>(1, verticalScrollBar()->property("pixelsPerStep").toLongLong());
    verticalScrollBar()->setValue(static_cast<int>((PageTop(page - 1) - kGap) / unit));
    // The last pages cannot scroll to the top: say the page asked for all the same.
    if (lastPage_ != page) {
        lastPage_ = page;
        emit CurrentPageChanged(page);
    }
}

void TPrintPageView::scrollContentsBy(int dx, int dy) {
    QAbstractScrollArea::scrollContentsBy(dx, dy);
    viewport()->update();
    const int page = CurrentPage();
    if (page != lastPage_) {
        lastPage_ = page;
        emit CurrentPageChanged(page);
    }
}

void TPrintPageView::resizeEvent(QResizeEvent* event) {
    // The page last shown, not one worked out from the old size.
    const int page = qMax(1, lastPage_);
    QAbstractScrollArea::resizeEvent(event);
    UpdateZoomForMode();
    UpdateScrollBars();
    if (zoomMode_ != TZoomMode::Custom)
        GoToPage(page);
}

void TPrintPageView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QSize page = PageSize();
    const qint64 unit =
        qMax<qint64>(1, verticalScrollBar()->property("pixelsPerStep").toLongLong());
    const qint64 top = qint64(verticalScrollBar()->value()) * unit;
    const int left =
        qMax(kGap, (viewport()->width() - page.width()) / 2) - horizontalScrollBar()->value();
    const qint64 stride = page.height() + kGap;
    const qint64 first = qMax<qint64>(0, (top - kGap) / stride);
    const double scale = Scale();
    const QRect printable = printer_->pageLayout().paintRectPixels(printer_->resolution());

    for (qint64 i = first; i < pageCount_; ++i) {
        const qint64 y = PageTop(static_cast<int>(i)) - top;
        if (y > viewport()->height())
            break;
        const QRect sheet(left, static_cast<int>(y), page.width(), page.height());
        if (!sheet.intersects(event->rect()))
            continue;
        painter.fillRect(sheet.translated(3, 3), palette().color(QPalette::Shadow));
        painter.fillRect(sheet, Qt::white);
        painter.save();
        painter.setClipRect(sheet & event->rect());
        painter.translate(sheet.left() + printable.left() * scale,
                          sheet.top() + printable.top() * scale);
        painter.scale(scale, scale);
        gridPrinter_->PaintPage(painter, *printer_, static_cast<int>(i));
        painter.restore();
        ++pagesPainted_;
    }
}

// --- the window ------------------------------------------------------------------

TGridPrintPreview::TGridPrintPreview(const TGridPrinter* gridPrinter, QPrinter* printer,
                                     QWidget* parent)
    : QDialog(parent), gridPrinter_(gridPrinter), printer_(printer) {
    setObjectName(QStringLiteral("GridPrintPreview"));
    setWindowTitle(QStringLiteral("Print Preview"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);

    view_ = new TPrintPageView(gridPrinter, printer, this);
    toolBar_ = new QToolBar(this);
    toolBar_->setToolButtonStyle(Qt::ToolButtonTextOnly);

    const auto add = [this](const QString& text, const QKeySequence& key, const char* name,
                            auto slot) {
        QAction* action = toolBar_->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty()) {
            action->setShortcut(key);
            action->setToolTip(QStringLiteral("%1 (%2)").arg(text, key.toString()));
        }
        connect(action, &QAction::triggered, this, GuardedSlot(slot));
        return action;
    };
    acPrint =
        add(QStringLiteral("Print ..."), QKeySequence::Print, "acPrint", [this] { PrintPages(); });
    acPageSetup = add(QStringLiteral("Page Setup ..."), {}, "acPageSetup", [this] { PageSetup(); });
    toolBar_->addSeparator();
    acFitWidth = add(QStringLiteral("Fit Width"), {}, "acFitWidth",
                     [this] { view_->SetZoomMode(TPrintPageView::TZoomMode::FitWidth); });
    acFitPage = add(QStringLiteral("Whole Page"), {}, "acFitPage",
                    [this] { view_->SetZoomMode(TPrintPageView::TZoomMode::FitPage); });
    acZoomIn = add(QStringLiteral("Zoom In"), QKeySequence::ZoomIn, "acZoomIn",
                   [this] { view_->ZoomBy(kZoomStep); });
    acZoomOut = add(QStringLiteral("Zoom Out"), QKeySequence::ZoomOut, "acZoomOut",
                    [this] { view_->ZoomBy(1 / kZoomStep); });
    toolBar_->addSeparator();
    acFirstPage = add(QStringLiteral("First"), QKeySequence(Qt::CTRL | Qt::Key_Home), "acFirstPage",
                      [this] { view_->GoToPage(1); });
    acPreviousPage = add(QStringLiteral("Previous"), {}, "acPreviousPage",
                         [this] { view_->GoToPage(view_->CurrentPage() - 1); });
    SEPage = new QSpinBox(this);
    SEPage->setObjectName(QStringLiteral("SEPage"));
    SEPage->setKeyboardTracking(false);
    SEPage->setButtonSymbols(QAbstractSpinBox::NoButtons);
    SEPage->setAlignment(Qt::AlignRight);
    toolBar_->addWidget(SEPage);
    pageCountLabel_ = new QLabel(this);
    toolBar_->addWidget(pageCountLabel_);
    acNextPage = add(QStringLiteral("Next"), {}, "acNextPage",
                     [this] { view_->GoToPage(view_->CurrentPage() + 1); });
    acLastPage = add(QStringLiteral("Last"), QKeySequence(Qt::CTRL | Qt::Key_End), "acLastPage",
                     [this] { view_->GoToPage(view_->PageCount()); });

    connect(SEPage, &QSpinBox::valueChanged, this,
            GuardedSlot([this](int page) { view_->GoToPage(page); }));
    connect(view_, &TPrintPageView::CurrentPageChanged, this, [this] { UpdatePageControls(); });
    connect(view_, &TPrintPageView::PageCountChanged, this, [this] { UpdatePageControls(); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolBar_);
    layout->addWidget(view_, 1);
    resize(900, 700);
    UpdatePageControls();
    view_->setFocus();
}

void TGridPrintPreview::UpdatePageControls() {
    const int count = view_->PageCount();
    const int page = view_->CurrentPage();
    const QSignalBlocker blocker(SEPage);
    SEPage->setRange(1, count);
    SEPage->setValue(page);
    SEPage->setMinimumWidth(SEPage->fontMetrics().horizontalAdvance(QString::number(count)) + 16);
    pageCountLabel_->setText(QStringLiteral(" / %1 ").arg(count));
    acFirstPage->setEnabled(page > 1);
    acPreviousPage->setEnabled(page > 1);
    acNextPage->setEnabled(page < count);
    acLastPage->setEnabled(page < count);
}

void TGridPrintPreview::PageSetup() {
    QPageSetupDialog dialog(printer_, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    view_->Relayout();
    UpdatePageControls();
}

void TGridPrintPreview::PrintPages() {
    QPrintDialog dialog(printer_, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    {
        TScopedCursor wait(crHourGlass);
        gridPrinter_->Print(*printer_);
    }
    accept();
}

} // namespace tessaly
