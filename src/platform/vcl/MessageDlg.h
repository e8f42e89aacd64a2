#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace tessaly {

// The platform's message dialog in its two uses. Both are modal and return
// when the user has answered.

// Captioned "Error", error icon, one "OK" button.
void ShowErrorMessage(QWidget* parent, const QString& text);

// Captioned "Confirm", question icon, buttons "&Yes" and "&No"; Yes is the
// default button, Esc and closing the window answer No. True on Yes.
bool ConfirmYesNo(QWidget* parent, const QString& text);

// Captioned "Error", warning icon, one button per choice in the order given;
// the first is the default, Esc and closing the window answer the last.
// Answers the index of the choice.
int AskChoice(QWidget* parent, const QString& text, const QStringList& choices);

} // namespace tessaly
