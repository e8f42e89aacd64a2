#include "settings/FontColorDialog.h"

#include "platform/vcl/QtColors.h"
#include "platform/vcl/QtFont.h"
#include "settings/PreferencesColorBox.h"

#include <QDialogButtonBox>
#include <QFontDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace tessaly {

TFontColorDialog::TFontColorDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FDEditorFont"));
    setWindowTitle(QStringLiteral("Font"));

    // Qt's chooser as a plain widget inside this dialog, without its own
    // buttons: OK and Cancel come below the colour.
    fontChooser_ = new QFontDialog(this);
    fontChooser_->setWindowFlags(Qt::Widget);
    fontChooser_->setOptions(QFontDialog::DontUseNativeDialog | QFontDialog::NoButtons);

    auto* colorLabel = new QLabel(QStringLiteral("&Color:"), this);
    colorBox_ = new TPreferencesColorBox(false, this);
    colorBox_->setObjectName(QStringLiteral("ColorBoxFontColor"));
    colorBox_->setMinimumWidth(160);
    colorLabel->setBuddy(colorBox_);
    connect(colorBox_, &QComboBox::currentIndexChanged, this, [this] { ShowColorInSample(); });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* colorRow = new QHBoxLayout;
    colorRow->addWidget(colorLabel);
    colorRow->addWidget(colorBox_);
    colorRow->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(fontChooser_);
    layout->addLayout(colorRow);
    layout->addWidget(buttons);
}

void TFontColorDialog::SetFont(const TFont& font) {
    font_.Assign(font);
    fontChooser_->setCurrentFont(ToQFont(font));
    colorBox_->SetSelected(font.Color());
    ShowColorInSample();
}

TFont TFontColorDialog::Font() const {
    TFont chosen;
    chosen.Assign(font_);
    AssignQFont(chosen, fontChooser_->currentFont());
    chosen.SetColor(colorBox_->Selected());
    return chosen;
}

void TFontColorDialog::ShowColorInSample() {
    // The chooser's sample line is the one line edit in a group box (its
    // "Sample" box); Qt gives no other handle on it.
    const QColor color =
        ColorToQColor(colorBox_->Selected(), fontChooser_->palette().color(QPalette::Text));
    for (QGroupBox* group : fontChooser_->findChildren<QGroupBox*>()) {
        for (QLineEdit* sample : group->findChildren<QLineEdit*>()) {
            QPalette palette = sample->palette();
            palette.setColor(QPalette::Text, color);
            sample->setPalette(palette);
        }
    }
}

} // namespace tessaly
