#pragma once

#include "platform/vcl/Colors.h"

#include <QComboBox>

namespace tessaly {

// A drop-down list of the named colours, each with a swatch and its name
// ("clNavy"), in the order of NamedColors(). clDefault is never offered;
// clNone only when asked for. The value is the colour of the selected entry.
//
// A colour that the list does not offer (a value written into the store by
// hand) is shown as one extra "custom" entry at the end, so that it is kept
// as it is until the user picks another entry.
//
// `activated` is the change event: Qt emits it only when the user picks an
// entry, never when the program selects one.
class TPreferencesColorBox : public QComboBox {
    Q_OBJECT

public:
    explicit TPreferencesColorBox(bool offerNone, QWidget* parent = nullptr);

    TColor Selected() const;
    void SetSelected(TColor color);

    // The entry that offers `color`, the custom one included; -1 when none does.
    int IndexOfColor(TColor color) const;
    // Whether the list holds the extra entry for an unlisted colour.
    bool HasCustomEntry() const { return customIndex_ >= 0; }

    // The text of the extra entry for `color`.
    static QString CustomEntryText(TColor color);

private:
    void AddEntry(const QString& text, TColor color);
    void RemoveCustomEntry();

    int customIndex_ = -1;
};

} // namespace tessaly
