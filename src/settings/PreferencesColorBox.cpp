#include "settings/PreferencesColorBox.h"
#include "platform/vcl/QtColors.h"

#include <QPainter>
#include <QPixmap>

namespace tessaly {

namespace {

QIcon Swatch(TColor color) {
    QPixmap pixmap(16, 12);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // clNone has no colour of its own: an empty frame says so.
    if (color != clNone && color != clDefault)
        painter.fillRect(pixmap.rect(), ColorToQColor(color));
    painter.setPen(Qt::black);
    painter.drawRect(pixmap.rect().adjusted(0, 0, -1, -1));
    return QIcon(pixmap);
}

} // namespace

TPreferencesColorBox::TPreferencesColorBox(bool offerNone, QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    setIconSize(QSize(16, 12));
    setMaxVisibleItems(16);
    for (const TNamedColor& named : NamedColors()) {
        if (named.Value == clDefault || (named.Value == clNone && !offerNone))
            continue;
        AddEntry(QString::fromLatin1(named.Name), named.Value);
    }
}

void TPreferencesColorBox::AddEntry(const QString& text, TColor color) {
    addItem(Swatch(color), text, QVariant::fromValue<qint32>(color));
}

TColor TPreferencesColorBox::Selected() const {
    const int index = currentIndex();
    if (index < 0)
        return clNone;
    return static_cast<TColor>(itemData(index).value<qint32>());
}

int TPreferencesColorBox::IndexOfColor(TColor color) const {
    for (int i = 0; i < count(); ++i) {
        if (static_cast<TColor>(itemData(i).value<qint32>()) == color)
            return i;
    }
    return -1;
}

void TPreferencesColorBox::SetSelected(TColor color) {
    int index = IndexOfColor(color);
    if (index >= 0 && index != customIndex_) {
        RemoveCustomEntry();
        setCurrentIndex(index);
        return;
    }
    if (index < 0) {
        RemoveCustomEntry();
        AddEntry(CustomEntryText(color), color);
        customIndex_ = count() - 1;
        index = customIndex_;
    }
    setCurrentIndex(index);
}

void TPreferencesColorBox::RemoveCustomEntry() {
    if (customIndex_ < 0)
        return;
    const int index = customIndex_;
    customIndex_ = -1;
    removeItem(index);
}

QString TPreferencesColorBox::CustomEntryText(TColor color) {
    return ColorToString(color) + QStringLiteral(" (custom)");
}

} // namespace tessaly
