#include "import/TextDecoder.h"

#include "platform/vcl/Exception.h"

#include <cstdint>
#include <cstring>

namespace tessaly {

namespace {

bool SameName(const QByteArray& a, const char* b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool IsUtf8Name(const QByteArray& n) {
    return SameName(n, "UTF-8") || SameName(n, "UTF8");
}

bool IsLatin1Name(const QByteArray& n) {
    return SameName(n, "ISO-8859-1") || SameName(n, "Latin1") || SameName(n, "latin-1") ||
           SameName(n, "ISO8859-1");
}

bool IsWindows1252Name(const QByteArray& n) {
    return SameName(n, "windows-1252") || SameName(n, "cp1252") || SameName(n, "CP-1252");
}

// Windows-1252's letters and signs in 0x80 to 0x9F; the five unused bytes
// stay the C1 controls, as web browsers read them.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void AppendUtf8(QByteArray& out, char16_t ch) {
    if (ch < 0x80) {
        out.append(static_cast<char>(ch));
    } else if (ch < 0x800) {
        out.append(static_cast<char>(0xC0 | (ch >> 6)));
        out.append(static_cast<char>(0x80 | (ch & 0x3F)));
    } else {
        out.append(static_cast<char>(0xE0 | (ch >> 12)));
        out.append(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
        out.append(static_cast<char>(0x80 | (ch & 0x3F)));
    }
}

} // namespace

TTextDecoder::TTextDecoder(const QByteArray& encoding) : name_(encoding) {
    if (IsUtf8Name(encoding)) {
        kind_ = TKind::Utf8;
    } else if (IsLatin1Name(encoding)) {
        kind_ = TKind::Latin1;
    } else if (IsWindows1252Name(encoding)) {
        kind_ = TKind::Windows1252;
    } else {
        kind_ = TKind::Other;
        if (!encoding.isEmpty())
            decoder_ = std::make_unique<QStringDecoder>(encoding.constData(),
                                                        QStringConverter::Flag::Stateless);
        if (!decoder_ || !decoder_->isValid())
            throw Exception(QStringLiteral("The encoding \"%1\" is not known")
                                .arg(QString::fromLatin1(encoding)));
        // Stateful, so that a character split between chunks is put
        // together; no BOM handling of Qt's own, the start is ours.
        decoder_ = std::make_unique<QStringDecoder>(encoding.constData(),
                                                    QStringConverter::Flag::ConvertInvalidToNull);
    }
}

TTextDecoder::~TTextDecoder() = default;

bool TTextDecoder::IsKnown(const QByteArray& encoding) {
    if (IsUtf8Name(encoding) || IsLatin1Name(encoding) || IsWindows1252Name(encoding))
        return true;
    if (encoding.isEmpty())
        return false;
    return QStringDecoder(encoding.constData()).isValid();
}

int TTextDecoder::ByteOrderMark(QByteArrayView start, QByteArray* encoding) {
    const auto* u = reinterpret_cast<const unsigned char*>(start.data());
    auto set = [&](const char* name, int length) {
        if (encoding)
            *encoding = name;
        return length;
    };
    if (start.size() >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF)
        return set("UTF-8", 3);
    if (start.size() >= 2 && u[0] == 0xFF && u[1] == 0xFE)
        return set("UTF-16LE", 2);
    if (start.size() >= 2 && u[0] == 0xFE && u[1] == 0xFF)
        return set("UTF-16BE", 2);
    return 0;
}

qsizetype TTextDecoder::ValidUtf8Prefix(QByteArrayView bytes) {
    const auto* const begin = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* p = begin;
    const unsigned char* const end = p + bytes.size();
    while (p < end) {
        // Runs of ASCII, eight bytes at a time: most text is mostly ASCII.
        while (end - p >= 8) {
            std::uint64_t block;
            std::memcpy(&block, p, sizeof block);
            if (block & 0x8080808080808080ULL)
                break;
            p += 8;
        }
        if (p == end)
            break;
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0)
                low = 0xA0; // no overlong forms
            if (c == 0xED)
                high = 0x9F; // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0)
                low = 0x90;
            if (c == 0xF4)
                high = 0x8F; // nothing above U+10FFFF
        } else {
            break;
        }
        if (end - p < length)
            break;
        if (p[1] < low || p[1] > high)
            break;
        bool ok = true;
        for (int i = 2; i < length; ++i)
            ok = ok && (p[i] & 0xC0) == 0x80;
        if (!ok)
            break;
        p += length;
    }
    return p - begin;
}

bool TTextDecoder::Decode(QByteArrayView bytes, QByteArray& out, bool last) {
    QByteArray joined;
    if (!carry_.isEmpty()) {
        joined = carry_ + bytes.toByteArray();
        carry_.clear();
        bytes = joined;
    }
    if (!started_) {
        // Wait for enough bytes to tell a byte order mark.
        if (bytes.size() < 3 && !last) {
            carry_ = bytes.toByteArray();
            return true;
        }
        started_ = true;
        QByteArray bomEncoding;
        const int bom = ByteOrderMark(bytes, &bomEncoding);
        const bool fits = (bomEncoding == "UTF-8" && kind_ == TKind::Utf8) ||
                          (bomEncoding.startsWith("UTF-16") && kind_ == TKind::Other &&
                           SameName(name_, bomEncoding.constData()));
        if (bom > 0 && fits)
            bytes = bytes.sliced(bom);
    }
    switch (kind_) {
    case TKind::Utf8: {
        const qsizetype valid = ValidUtf8Prefix(bytes);
        out.append(bytes.first(valid));
        if (valid == bytes.size())
            return true;
        // A character cut by the chunk's end waits for the rest.
        const qsizetype rest = bytes.size() - valid;
        if (!last && rest < 4 &&
            ValidUtf8Prefix(bytes.sliced(valid).toByteArray() + "\x80\x80\x80") > 0) {
            carry_ = bytes.sliced(valid).toByteArray();
            return true;
        }
        return false;
    }
    case TKind::Latin1:
    case TKind::Windows1252: {
        out.reserve(out.size() + bytes.size() + bytes.size() / 8);
        const char* p = bytes.data();
        const char* const end = p + bytes.size();
        while (p < end) {
            const char* run = p;
            while (p < end && static_cast<unsigned char>(*p) < 0x80)
                ++p;
            out.append(run, p - run);
            if (p == end)
                break;
            const auto c = static_cast<unsigned char>(*p++);
            if (kind_ == TKind::Windows1252 && c < 0xA0)
                AppendUtf8(out, kWindows1252High[c - 0x80]);
            else
                AppendUtf8(out, c);
        }
        return true;
    }
    case TKind::Other: {
        const QString text = decoder_->decode(bytes);
        if (decoder_->hasError()) {
            // Keep what came before the first bad character.
            const qsizetype bad = text.indexOf(QChar(0));
            out.append((bad < 0 ? text : text.first(bad)).toUtf8());
            return false;
        }
        out.append(text.toUtf8());
        if (last && decoder_->hasError())
            return false;
        return true;
    }
    }
    return true;
}

} // namespace tessaly
