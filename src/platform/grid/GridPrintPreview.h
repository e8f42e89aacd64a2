#pragma once

#include <QAbstractScrollArea>
#include <QDialog>

class QAction;
class QLabel;
class QPrinter;
class QSpinBox;
class QToolBar;

namespace tessaly {

class TGridPrinter;

// The pages of a grid print-out, one below the other, as they will come out
// of the printer. A page is drawn only while it is on screen, straight from
// the grid's rows, so a million rows open as fast as a thousand and take no
// memory per page.
class TPrintPageView : public QAbstractScrollArea {
    Q_OBJECT

public:
    enum class TZoomMode { FitWidth, FitPage, Custom };

    TPrintPageView(const TGridPrinter* gridPrinter, QPrinter* printer, QWidget* parent = nullptr);

    int PageCount() const { return pageCount_; }
    // The page (from 1) at the top third of the view (or the middle of the
    // top page, when pages are small).
    int CurrentPage() const;
    void GoToPage(int page);

    TZoomMode ZoomMode() const { return zoomMode_; }
    void SetZoomMode(TZoomMode mode);
    // Screen pixels per printed pixel at the screen's resolution: 1 is the
    // paper's real size.
    double Zoom() const { return zoom_; }
    void ZoomBy(double factor);

    // The printer's paper or margins changed: lay the pages out again.
    void Relayout();

    // How many pages have been drawn since the view was made.
    int PagesPainted() const { return pagesPainted_; }

signals:
    void CurrentPageChanged(int page);
    void PageCountChanged(int count);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // One page on screen, in viewport pixels, and the scale from printer
    // device pixels to screen pixels.
    double Scale() const;
    QSize PageSize() const;
    qint64 PageTop(int page) const;
    void UpdateZoomForMode();
    void UpdateScrollBars();

    const TGridPrinter* gridPrinter_;
    QPrinter* printer_;
    int pageCount_ = 1;
    TZoomMode zoomMode_ = TZoomMode::FitWidth;
    double zoom_ = 1;
    int pagesPainted_ = 0;
    int lastPage_ = 0;
};

// The print preview window of a grid: the pages, zoom, page navigation,
// page set-up and printing.
class TGridPrintPreview : public QDialog {
    Q_OBJECT

public:
    TGridPrintPreview(const TGridPrinter* gridPrinter, QPrinter* printer,
                      QWidget* parent = nullptr);

    TPrintPageView* PageView() const { return view_; }
    QAction* acFirstPage = nullptr;
    QAction* acPreviousPage = nullptr;
    QAction* acNextPage = nullptr;
    QAction* acLastPage = nullptr;
    QAction* acFitWidth = nullptr;
    QAction* acFitPage = nullptr;
    QAction* acZoomIn = nullptr;
    QAction* acZoomOut = nullptr;
    QAction* acPageSetup = nullptr;
    QAction* acPrint = nullptr;
    QSpinBox* SEPage = nullptr;

private:
    void UpdatePageControls();
    void PageSetup();
    void PrintPages();

    const TGridPrinter* gridPrinter_;
    QPrinter* printer_;
    TPrintPageView* view_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    QLabel* pageCountLabel_ = nullptr;
};

} // namespace tessaly
