#pragma once

#include "platform/vcl/Font.h"

#include <QDialog>

class QFontDialog;

namespace tessaly {

class TPreferencesColorBox;

// The font dialog of the preferences: Qt's font chooser (face, style, size,
// underline, strike-out) with a colour list below it, since Qt's own dialog
// has no colour. What neither offers (charset) stays as the font had it.
class TFontColorDialog : public QDialog {
    Q_OBJECT

public:
    explicit TFontColorDialog(QWidget* parent = nullptr);

    void SetFont(const TFont& font);
    // The font as chosen: the starting font with face, size, pitch, style
    // and colour from the dialog.
    TFont Font() const;

    QFontDialog* FontChooser() const { return fontChooser_; }
    TPreferencesColorBox* ColorBox() const { return colorBox_; }

private:
    void ShowColorInSample();

    QFontDialog* fontChooser_ = nullptr;
    TPreferencesColorBox* colorBox_ = nullptr;
    TFont font_;
};

} // namespace tessaly
