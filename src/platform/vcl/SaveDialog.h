#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace tessaly {

// What a save dialog is asked, and what it answers.
struct TSaveDialogRequest {
    QString Directory;
    QString FileName;
    QString Filter; // classic "Text Files (*.txt)|*.txt|..." pairs
    int FilterIndex = 1;
    QString DefaultExt;
};

// The folder a save dialog offers first: `preferred` when the user may write
// there (the program's folder of an installed system is not writable), else
// the user's documents folder, else the home folder.
QString WritableSaveFolder(const QString& preferred);

// Shows the save dialog: no question before an existing file is replaced.
// Answers true and fills in FileName and FilterIndex when the user confirms.
bool ShowSaveDialog(QWidget* parent, TSaveDialogRequest& request);

// Shows a save dialog; tests put their own answer in its place.
using TSavePrompt = std::function<bool(QWidget* parent, TSaveDialogRequest& request)>;

} // namespace tessaly
