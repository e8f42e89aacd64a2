#pragma once

#include "platform/vcl/ModalResult.h"

#include <QDialog>

class QPlainTextEdit;

namespace tessaly {

// The viewer of one long text value: plain text, read-only (it can be
// selected and copied), lines never wrapped, Escape closes it.
class TFMMemoView : public QDialog {
    Q_OBJECT

public:
    explicit TFMMemoView(QWidget* owner = nullptr);

    // The text split into lines at CR LF, CR or LF.
    void SetText(const QString& text);

    QPlainTextEdit* REMemo;

    // Escape closes the window; every other key goes on to REMemo.
    bool FormKeyDown(int key);

    // Closing the window any way answers mrCancel.
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
};

// Shows `text` in a new memo viewer captioned `caption`, modally, and frees
// the viewer afterwards. Answers the viewer's modal result.
TModalResult ShowMemoView(const QString& caption, const QString& text);

} // namespace tessaly
