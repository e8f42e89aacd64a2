#pragma once

#include "platform/vcl/Colors.h"
#include "platform/vcl/Font.h"

#include <QStringList>

#include <functional>

class QWidget;

namespace tessaly {

// The colour dialog of the preferences: it remembers the colour last chosen
// in it and takes its custom colours as "ColorA=BBGGRR" ... "ColorP=BBGGRR"
// entries (hexadecimal colour values, red in the low byte).
class TPreferencesColorDialog {
public:
    // Where the dialog starts, and after a confirmed Execute the choice.
    TColor Color = clBlack;
    QStringList CustomColors;

    // Shows the dialog modally; true when the user confirmed a colour.
    bool Execute(QWidget* parent);

    // What Execute runs: a QColorDialog unless something else is put here
    // (tests answer the dialog this way).
    using TRunner = std::function<bool(QWidget* parent, TPreferencesColorDialog& dialog)>;
    static TRunner& Runner();
    // The real dialog, whatever Runner() holds.
    static bool RunQColorDialog(QWidget* parent, TPreferencesColorDialog& dialog);

    // The slot ('A' = 0 ... 'P' = 15) and colour of one custom colour entry;
    // false for text that is not such an entry.
    static bool ParseCustomColor(const QString& entry, int& slot, TColor& color);
};

// The font dialog of the preferences: face, style, size, underline,
// strike-out and colour. What the dialog does not offer (charset) stays as
// Font had it.
class TPreferencesFontDialog {
public:
    TFont Font;

    bool Execute(QWidget* parent);

    using TRunner = std::function<bool(QWidget* parent, TPreferencesFontDialog& dialog)>;
    static TRunner& Runner();
    // The real dialog (TFontColorDialog), whatever Runner() holds.
    static bool RunQFontDialog(QWidget* parent, TPreferencesFontDialog& dialog);
};

} // namespace tessaly
