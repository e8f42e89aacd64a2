#pragma once

#include <QtGlobal>

#include <cstddef>

namespace tessaly {

// Fast readers of the ISO forms that SQLite stores and PostgreSQL sends,
// used while fetching millions of rows. Each answers false for anything it
// does not fully understand, so the caller can keep the text instead.

// "YYYY-MM-DD" (PostgreSQL may add " BC").
bool ParseIsoDate(const char* s, std::size_t n, qint64& julianDay);
// "HH:MM", "HH:MM:SS" or "HH:MM:SS.ffffff"; with allowZone a trailing
// "+HH[:MM]", "-HH[:MM]" or "Z" is accepted and ignored.
bool ParseIsoTime(const char* s, std::size_t n, qint64& usecs, bool allowZone = false);
// A date, then ' ' or 'T' and a time; a date alone is midnight.
bool ParseIsoDateTime(const char* s, std::size_t n, qint64& usecsSinceEpoch,
                      bool allowZone = false);

} // namespace tessaly
