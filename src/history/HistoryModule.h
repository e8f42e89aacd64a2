#pragma once

#include <QString>

class QWidget;

namespace tessaly {

class TDBConnection;
class TFMMain;
class TFMSQLConsole;
class THistoryRecorder;

// The history every console of this program records into.
THistoryRecorder& ProgramHistory();

// Reads the history preferences and makes every console's runs record into
// ProgramHistory; once, at start-up.
void InstallHistory();

// Gives a new console its alias for the history and the shortcut that opens
// the History window (Ctrl+Shift+H).
void AttachHistory(TFMMain* owner, TFMSQLConsole* console, const QString& alias);

// The History window of `owner`, made on first use, shown and raised.
QWidget* ShowHistory(TFMMain* owner);

} // namespace tessaly
