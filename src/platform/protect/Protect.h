#pragma once

#include <QString>

namespace tessaly {

// Secrets at rest (the stored connection strings with their passwords): a
// text is sealed with a key that only the current user can read, a random
// 32-byte key in KeyFileName(), made on first use. The protected form is
// text itself, so it can stay a string value in the settings store; its
// format is described in docs/settings-store.md.

// The protected form: a fixed prefix followed by base64(nonce || ciphertext).
// An empty text stays empty (there is nothing to hide, and no key is made).
QString ProtectText(const QString& plain);

// The plain text back. A text that is not in protected form passes through
// unchanged (a value written by hand or by an earlier version). A protected
// text that cannot be opened (key file missing or replaced, text altered)
// throws an Exception whose message says why and never contains the secret.
QString UnprotectText(const QString& text);

bool IsProtectedText(const QString& text);

// Whether ProtectText() may make a key when there is none (it may unless
// told otherwise). A run that found texts protected with a key file that is
// gone must not make a new one unasked: those texts would stay under the
// lost key and every later one under the new key, and whichever key file
// came back, some secrets would be lost. While not allowed, ProtectText()
// fails with "the key file '...' is missing". RenewKeyFile() makes one all
// the same.
void AllowKeyCreation(bool allowed);

// SettingsFolder() + "/settings.key", beside the settings store.
QString KeyFileName();

// Why the key file cannot serve ("the key file '...' is damaged (it must
// hold exactly 32 bytes)"); empty when it is sound or not there yet (a
// missing key is made on the next protection).
QString KeyFileProblem();

// Moves a damaged key file aside (to "settings.key.damaged-<time>") and makes
// a new key. Texts protected with the old key stay as they are stored and
// cannot be opened with the new one. Answers where the old file went (empty
// when there was none); throws when the new key cannot be made.
QString RenewKeyFile();

} // namespace tessaly
