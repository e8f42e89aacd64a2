#pragma once

#include <QAbstractSpinBox>

namespace tessaly {

// A spin box for whole numbers without lower or upper bound whose text is
// free: the user may empty it or paste anything. Its value is the whole
// number in the text; text that is not one reads as 0. The arrows and the
// Up and Down keys step the value by one.
class TPreferencesSpinEdit : public QAbstractSpinBox {
    Q_OBJECT

public:
    explicit TPreferencesSpinEdit(QWidget* parent = nullptr);

    int Value() const;
    // Shows the number; Change follows only when the text differs from before.
    void SetValue(int value);

    // The number in `text`, or 0.
    static int ValueOfText(const QString& text);

    void stepBy(int steps) override;

signals:
    // The text changed, by the user or the program.
    void Change();

protected:
    StepEnabled stepEnabled() const override;
};

} // namespace tessaly
