#pragma once

class QWidget;

namespace tessaly {

// The application's main window: where windows post the messages meant for
// it. nullptr before it exists and after it is gone.
void SetApplicationMainForm(QWidget* mainForm);
QWidget* ApplicationMainForm();

} // namespace tessaly
