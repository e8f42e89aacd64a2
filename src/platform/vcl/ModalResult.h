#pragma once

namespace tessaly {

// What a modal dialog answers: the code it finishes with through
// QDialog::done() and that exec() returns. QDialog::Accepted happens to be
// mrOk; QDialog::reject() finishes with 0 (mrNone), so a Cancel button must
// call done(mrCancel) itself.
using TModalResult = int;

inline constexpr TModalResult mrNone = 0;
inline constexpr TModalResult mrOk = 1;
inline constexpr TModalResult mrCancel = 2;
inline constexpr TModalResult mrAbort = 3;
inline constexpr TModalResult mrRetry = 4;
inline constexpr TModalResult mrIgnore = 5;
inline constexpr TModalResult mrYes = 6;
inline constexpr TModalResult mrNo = 7;

} // namespace tessaly
