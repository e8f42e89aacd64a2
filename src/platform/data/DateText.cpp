#include "platform/data/DateText.h"

#include "platform/data/ResultStorage.h"

#include <QDate>

namespace tessaly {

namespace {

bool Digits(const char* s, std::size_t count, int& out) {
    int v = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        v = v * 10 + (s[i] - '0');
    }
    out = v;
    return true;
}

// Days from the civil date, valid for the proleptic Gregorian calendar.
qint64 JulianDay(qint64 y, int m, int d) {
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + 2440588; // days since 1970 + JD of 1970-01-01
}

bool ValidDay(qint64 y, int m, int d) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12 || d < 1)
        return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

// Reads the date at s, answers the characters used (0 on failure).
std::size_t ReadDate(const char* s, std::size_t n, qint64& julianDay) {
    std::size_t i = 0;
    while (i < n && s[i] >= '0' && s[i] <= '9')
        ++i;
    int y, m, d;
    if (i < 4 || i > 6 || !Digits(s, i, y) || i + 6 > n || s[i] != '-' || s[i + 3] != '-' ||
        !Digits(s + i + 1, 2, m) || !Digits(s + i + 4, 2, d) || !ValidDay(y, m, d))
        return 0;
    julianDay = JulianDay(y, m, d);
    return i + 6;
}

bool ReadTime(const char* s, std::size_t n, qint64& usecs, bool allowZone) {
    int h, mi, sec = 0;
    if (n < 5 || s[2] != ':' || !Digits(s, 2, h) || !Digits(s + 3, 2, mi) || h > 24 || mi > 59)
        return false;
    std::size_t i = 5;
    qint64 frac = 0;
    if (i < n && s[i] == ':') {
        if (i + 3 > n || !Digits(s + i + 1, 2, sec) || sec > 60)
            return false;
        i += 3;
        if (i < n && s[i] == '.') {
            ++i;
            int digits = 0;
            while (i < n && s[i] >= '0' && s[i] <= '9') {
                if (digits < 6) {
                    frac = frac * 10 + (s[i] - '0');
                    ++digits;
                } else if (s[i] != '0') {
                    return false; // finer than a microsecond: keep the text
                }
                ++i;
            }
            if (digits == 0)
                return false;
            for (; digits < 6; ++digits)
                frac *= 10;
        }
    }
    if (i < n) {
        if (!allowZone)
            return false;
        if (s[i] == 'Z' && i + 1 == n) {
            // fine
        } else if (s[i] == '+' || s[i] == '-') {
            for (std::size_t j = i + 1; j < n; ++j)
                if (!((s[j] >= '0' && s[j] <= '9') || s[j] == ':'))
                    return false;
        } else {
            return false;
        }
    }
    if (h == 24 && (mi != 0 || sec != 0 || frac != 0))
        return false;
    usecs = ((h * 60LL + mi) * 60 + sec) * 1000000 + frac;
    return true;
}

} // namespace

bool ParseIsoDate(const char* s, std::size_t n, qint64& julianDay) {
    const std::size_t used = ReadDate(s, n, julianDay);
    return used != 0 && used == n;
}

bool ParseIsoTime(const char* s, std::size_t n, qint64& usecs, bool allowZone) {
    return ReadTime(s, n, usecs, allowZone);
}

bool ParseIsoDateTime(const char* s, std::size_t n, qint64& usecsSinceEpoch, bool allowZone) {
    qint64 jd;
    const std::size_t used = ReadDate(s, n, jd);
    if (used == 0)
        return false;
    qint64 usecs = 0;
    if (used < n) {
        if (s[used] != ' ' && s[used] != 'T')
            return false;
        if (!ReadTime(s + used + 1, n - used - 1, usecs, allowZone))
            return false;
    }
    usecsSinceEpoch = TResultStorage::WallClockUsecs(jd, usecs);
    return true;
}

} // namespace tessaly
