#include "settings/PreferencesDialogs.h"
#include "platform/vcl/QtColors.h"
#include "platform/vcl/QtFont.h"

#include "settings/FontColorDialog.h"

#include <QColorDialog>

namespace tessaly {

constexpr int kCustomColorSlots = 16;

bool TPreferencesColorDialog::Execute(QWidget* parent) {
    TRunner& runner = Runner();
    return runner ? runner(parent, *this) : RunQColorDialog(parent, *this);
}

TPreferencesColorDialog::TRunner& TPreferencesColorDialog::Runner() {
    static TRunner runner;
    return runner;
}

bool TPreferencesColorDialog::ParseCustomColor(const QString& entry, int& slot, TColor& color) {
    // "ColorA=C0C0C0": the letter names the slot, the hex digits the colour.
    static const QString prefix = QStringLiteral("Color");
    if (!entry.startsWith(prefix, Qt::CaseInsensitive) || entry.size() < prefix.size() + 3)
        return false;
    const QChar letter = entry.at(prefix.size()).toUpper();
    if (entry.at(prefix.size() + 1) != QLatin1Char('='))
        return false;
    const int index = letter.unicode() - 'A';
    if (index < 0 || index >= kCustomColorSlots)
        return false;
    bool ok = false;
    const uint value = entry.mid(prefix.size() + 2).trimmed().toUInt(&ok, 16);
    if (!ok || value > 0xFFFFFFu)
        return false;
    slot = index;
    color = static_cast<TColor>(value);
    return true;
}

bool TPreferencesColorDialog::RunQColorDialog(QWidget* parent, TPreferencesColorDialog& dialog) {
    for (const QString& entry : dialog.CustomColors) {
        int slot = 0;
        TColor color = clBlack;
        if (ParseCustomColor(entry, slot, color))
            QColorDialog::setCustomColor(slot, ColorToQColor(color));
    }
    QColorDialog box(ColorToQColor(dialog.Color, QColor(Qt::black)), parent);
    box.setObjectName(QStringLiteral("CDGrid"));
    // The widget dialog everywhere, so it looks and behaves the same on every desktop.
    box.setOption(QColorDialog::DontUseNativeDialog, true);
    if (box.exec() != QDialog::Accepted)
        return false;
    const QColor chosen = box.selectedColor();
    if (!chosen.isValid())
        return false;
    dialog.Color = QColorToColor(chosen);
    return true;
}

bool TPreferencesFontDialog::Execute(QWidget* parent) {
    TRunner& runner = Runner();
    return runner ? runner(parent, *this) : RunQFontDialog(parent, *this);
}

TPreferencesFontDialog::TRunner& TPreferencesFontDialog::Runner() {
    static TRunner runner;
    return runner;
}

bool TPreferencesFontDialog::RunQFontDialog(QWidget* parent, TPreferencesFontDialog& dialog) {
    TFontColorDialog box(parent);
    box.SetFont(dialog.Font);
    if (box.exec() != QDialog::Accepted)
        return false;
    dialog.Font.Assign(box.Font());
    return true;
}

} // namespace tessaly
