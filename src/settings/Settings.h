#pragma once

#include <QDateTime>
#include <QIODevice>
#include <QString>

#include <cstdint>

namespace tessaly {

class TDBList;
class TGridSettings;
class TEditorSettings;

// The program's settings, one object each for the whole run. Created before
// any window exists, loaded by the main window when it is created, saved
// when it is destroyed, freed last.
extern TDBList* AppDBList;
extern TGridSettings* AppGridSettings;
extern TEditorSettings* AppEditorSettings;

// Creates AppDBList, AppGridSettings and AppEditorSettings, in this order,
// each with its key path; nothing is read from the store.
void CreateAppSettings();
// Frees AppEditorSettings, AppGridSettings and AppDBList, in this order.
void FreeAppSettings();

// The program's key under HKEY_CURRENT_USER (relative, without the leading
// backslash), and the key paths of the three settings objects (absolute).
inline const QString SettingsKeyPath = QStringLiteral("Software\\Morvane Soft\\Tessaly");
inline const QString DatabasesKeyPath =
    QStringLiteral("\\Software\\Morvane Soft\\Tessaly\\Databases");
inline const QString GridSettingsKeyPath =
    QStringLiteral("\\Software\\Morvane Soft\\Tessaly\\GridSettings");
inline const QString EditorSettingsKeyPath =
    QStringLiteral("\\Software\\Morvane Soft\\Tessaly\\EditorSettings");

// --- the settings script (REGEDIT4) -------------------------------------------
//
// The whole settings key as a registry script: "REGEDIT4", then per key,
// depth first, an empty line, "[HKEY_CURRENT_USER\<path>]" and one line per
// value. Every line ends with CR LF. See docs/settings-script.md.

// "HKEY_CURRENT_USER" for $80000001 and so on; empty text for any other number.
QString RootKeyName(std::uint32_t RootKey);
// Doubles every backslash, then puts a backslash before every double quote.
QString EscapeRegString(const QString& Text);

// Writes the section of the key Path under RootKey, then those of its
// subkeys. A key that cannot be opened is left out with all below it.
// A write the device refuses raises "Stream write error".
void ExportRegistryKey(QIODevice& Stream, std::uint32_t RootKey, const QString& Path);

// Writes the whole settings key to FileName (mode 0600), replacing the file
// only once the new one is complete. Fails with "Cannot create file
// "<path>". <reason>" or "Stream write error"; a failure leaves the previous
// file as it was.
void ExportSettingsToFile(const QString& FileName);

// "Settings_YYYYMMDDHHnnss.reg" for the given local time.
QString DefaultSettingsFileName(const QDateTime& now);

// The deepest key a script may make, counted from HKEY_CURRENT_USER: the
// registry's own limit, and far beyond what the program writes.
inline constexpr int MaxKeyDepth = 512;

// Reads a settings script into the store. The whole script is read first; a
// script that cannot be read is refused with "<file>:<line>: <reason>" and
// nothing is changed. Connection strings in the clear are protected before
// they are stored. Then all of it is applied as one change. Refused while a
// Tessaly window holds the store (see TStoreLock).
void ImportSettingsFromFile(const QString& FileName);

} // namespace tessaly
