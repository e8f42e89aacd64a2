#include "settings/PreferencesSpinEdit.h"

#include <QLineEdit>

#include <limits>

namespace tessaly {

TPreferencesSpinEdit::TPreferencesSpinEdit(QWidget* parent) : QAbstractSpinBox(parent) {
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setAccelerated(true);
    lineEdit()->setText(QStringLiteral("0"));
    connect(lineEdit(), &QLineEdit::textChanged, this, &TPreferencesSpinEdit::Change);
}

int TPreferencesSpinEdit::ValueOfText(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

int TPreferencesSpinEdit::Value() const {
    return ValueOfText(text());
}

void TPreferencesSpinEdit::SetValue(int value) {
    lineEdit()->setText(QString::number(value));
}

void TPreferencesSpinEdit::stepBy(int steps) {
    // Stepping past the ends of the 32-bit range stops at the end.
    const qint64 next = static_cast<qint64>(Value()) + steps;
    const qint64 lowest = std::numeric_limits<int>::min();
    const qint64 highest = std::numeric_limits<int>::max();
    SetValue(static_cast<int>(qBound(lowest, next, highest)));
    selectAll();
}

QAbstractSpinBox::StepEnabled TPreferencesSpinEdit::stepEnabled() const {
    return StepUpEnabled | StepDownEnabled;
}

} // namespace tessaly
