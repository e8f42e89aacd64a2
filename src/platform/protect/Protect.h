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

// SettingsFolder() + "/settings.key", beside the settings store.
QString KeyFileName();

} // namespace tessaly
