#include "platform/grid/RowSorter.h"

#include <QCollator>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <numeric>
#include <optional>
#include <string_view>
#include <thread>

namespace tessaly {

namespace {

// Exact decimals come as text: they are compared by value, digit by digit,
// so that no two values collapse into one double.
bool IsNumberType(TFieldType type) {
    switch (type) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftAutoInc:
    case ftLargeint:
    case ftFMTBcd:
        return true;
    default:
        return false;
    }
}

int Sign(int value) {
    return (value > 0) - (value < 0);
}

// A decimal number taken apart for comparing: its class (minus infinity,
// a finite number, plus infinity, not a number, not readable at all) and,
// when finite, its sign and digits without the zeros that say nothing.
struct TDecimal {
    enum TClass : std::uint8_t { MinusInfinity, Finite, PlusInfinity, NaN, Unreadable };
    TClass Class = Unreadable;
    bool Negative = false;
    std::string_view Integer;  // no leading zeros
    std::string_view Fraction; // no trailing zeros
};

bool EqualsNoCase(std::string_view text, std::string_view word) {
    return text.size() == word.size() &&
           std::equal(text.begin(), text.end(), word.begin(), [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? a + ('a' - 'A') : a) == b;
           });
}

std::optional<TDecimal> ParsePlainDecimal(std::string_view text) {
    TDecimal d;
    d.Class = TDecimal::Finite;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        d.Negative = text[i++] == '-';
    const std::size_t intStart = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    std::string_view integer = text.substr(intStart, i - intStart);
    std::string_view fraction;
    if (i < text.size() && text[i] == '.') {
        const std::size_t fracStart = ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        fraction = text.substr(fracStart, i - fracStart);
    }
    if (i != text.size() || (integer.empty() && fraction.empty()))
        return std::nullopt;
    while (!integer.empty() && integer.front() == '0')
        integer.remove_prefix(1);
    while (!fraction.empty() && fraction.back() == '0')
        fraction.remove_suffix(1);
    d.Integer = integer;
    d.Fraction = fraction;
    if (integer.empty() && fraction.empty())
        d.Negative = false; // -0 is 0
    return d;
}

// `spelled` keeps the text of numbers that came in another spelling
// ("1e5"), rewritten as plain decimals, for the views to point into.
TDecimal ParseDecimal(std::string_view text, std::deque<std::string>& spelled) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    if (auto plain = ParsePlainDecimal(text))
        return *plain;
    if (EqualsNoCase(text, "nan"))
        return {TDecimal::NaN};
    std::string_view unsigned_ = text;
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '-' || text.front() == '+'))
        unsigned_.remove_prefix(1);
    if (EqualsNoCase(unsigned_, "infinity") || EqualsNoCase(unsigned_, "inf"))
        return {negative ? TDecimal::MinusInfinity : TDecimal::PlusInfinity};
    const std::string copy(text);
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    if (copy.empty() || end != copy.c_str() + copy.size() || !std::isfinite(value))
        return {TDecimal::Unreadable};
    char digits[400];
    const auto [last, error] =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed);
    if (error != std::errc())
        return {TDecimal::Unreadable};
    spelled.emplace_back(digits, last);
    return ParsePlainDecimal(spelled.back()).value_or(TDecimal{TDecimal::Unreadable});
}

int CompareDecimals(const TDecimal& a, const TDecimal& b, std::string_view textA,
                    std::string_view textB) {
    if (a.Class != b.Class)
        return a.Class < b.Class ? -1 : 1;
    if (a.Class == TDecimal::Unreadable)
        return Sign(textA.compare(textB));
    if (a.Class != TDecimal::Finite)
        return 0;
    if (a.Negative != b.Negative)
        return a.Negative ? -1 : 1;
    int magnitude = 0;
    if (a.Integer.size() != b.Integer.size())
        magnitude = a.Integer.size() < b.Integer.size() ? -1 : 1;
    else if (const int c = a.Integer.compare(b.Integer); c != 0)
        magnitude = Sign(c);
    else
        magnitude = Sign(a.Fraction.compare(b.Fraction));
    return a.Negative ? -magnitude : magnitude;
}

} // namespace

struct TRowSortInput::TKey {
    TCompare Compare = TCompare::Integer;
    bool Descending = false;
    std::vector<std::uint8_t> Nulls;
    std::vector<qint64> Integers;
    std::vector<double> Floats;
    std::string Arena;             // text and bytes, one cell after the other
    std::vector<std::size_t> Ends; // where each cell ends in Arena
    bool PrintableAscii = true;    // every text cell is made of ' ' to '~' only

    std::string_view Cell(std::size_t row) const {
        const std::size_t start = row == 0 ? 0 : Ends[row - 1];
        return std::string_view(Arena).substr(start, Ends[row] - start);
    }
};

TRowSortInput::TRowSortInput(const TResultStorage& storage, const QList<TSortColumn>& columns,
                             TNullOrder nulls, const QLocale& locale)
    : rows_(storage.RowCount()), nulls_(nulls), locale_(locale) {
    for (const TSortColumn& column : columns) {
        const int col = column.FieldNo - 1;
        if (col < 0 || col >= storage.ColumnCount())
            continue;
        auto key = std::make_unique<TKey>();
        key->Descending = column.Descending;
        key->Nulls.resize(static_cast<std::size_t>(rows_));
        for (qint64 row = 0; row < rows_; ++row)
            key->Nulls[row] = storage.IsNull(row, col) ? 1 : 0;
        switch (storage.Kind(col)) {
        case TStorageKind::Int64:
        case TStorageKind::Date:
        case TStorageKind::Time:
        case TStorageKind::DateTime:
            key->Compare = TCompare::Integer;
            key->Integers.resize(static_cast<std::size_t>(rows_));
            for (qint64 row = 0; row < rows_; ++row)
                key->Integers[row] = storage.StoredInt(row, col);
            break;
        case TStorageKind::Bool:
            key->Compare = TCompare::Integer;
            key->Integers.resize(static_cast<std::size_t>(rows_));
            for (qint64 row = 0; row < rows_; ++row)
                key->Integers[row] = storage.StoredBool(row, col) ? 1 : 0;
            break;
        case TStorageKind::Double:
            key->Compare = TCompare::Float;
            key->Floats.resize(static_cast<std::size_t>(rows_));
            for (qint64 row = 0; row < rows_; ++row)
                key->Floats[row] = storage.StoredDouble(row, col);
            break;
        case TStorageKind::Text:
        case TStorageKind::Bytes: {
            if (storage.Kind(col) == TStorageKind::Bytes)
                key->Compare = TCompare::Binary;
            else if (IsNumberType(storage.Column(col).DataType))
                key->Compare = TCompare::Decimal;
            else
                key->Compare = TCompare::Collated;
            key->Ends.resize(static_cast<std::size_t>(rows_));
            const QByteArrayView last =
                rows_ > 0 ? storage.Bytes(rows_ - 1, col) : QByteArrayView();
            // The cells lie one after the other: the end of the last is the size.
            key->Arena.reserve(rows_ > 0 ? static_cast<std::size_t>(last.data() + last.size() -
                                                                    storage.Bytes(0, col).data())
                                         : 0);
            for (qint64 row = 0; row < rows_; ++row) {
                const QByteArrayView cell = storage.Bytes(row, col);
                key->Arena.append(cell.data(), static_cast<std::size_t>(cell.size()));
                key->Ends[row] = key->Arena.size();
            }
            if (key->Compare == TCompare::Collated)
                key->PrintableAscii = std::all_of(key->Arena.begin(), key->Arena.end(),
                                                  [](char c) { return c >= ' ' && c <= '~'; });
            break;
        }
        }
        keys_.push_back(std::move(key));
    }
}

TRowSortInput::~TRowSortInput() = default;
TRowSortInput::TRowSortInput(TRowSortInput&&) noexcept = default;
TRowSortInput& TRowSortInput::operator=(TRowSortInput&&) noexcept = default;

namespace {

// Maps values to unsigned integers in the same order, so that most
// comparisons are one integer comparison.
quint64 OrderedBits(qint64 value) {
    return static_cast<quint64>(value) ^ (quint64(1) << 63);
}

quint64 OrderedBits(double value) {
    // NaN above every number, as PostgreSQL orders it.
    if (std::isnan(value))
        return ~quint64(0);
    if (value == 0)
        value = 0; // -0 is 0
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    return (bits >> 63) ? ~bits : bits | (quint64(1) << 63);
}

// Eight bytes from `skip` on, in the order memcmp gives the whole.
quint64 BytePrefix(std::string_view bytes, std::size_t skip = 0) {
    quint64 prefix = 0;
    for (std::size_t i = skip; i < skip + 8; ++i)
        prefix = (prefix << 8) | (i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0);
    return prefix;
}

// How many leading bytes all the cells share: the prefixes start after
// them, where the cells differ ("customer 1", "customer 2", ...).
template <class Cell> std::size_t CommonPrefix(std::size_t rows, Cell cell) {
    if (rows == 0)
        return 0;
    std::string_view common = cell(0);
    for (std::size_t row = 1; row < rows && !common.empty(); ++row) {
        const std::string_view other = cell(row);
        const auto [end, ignored] = std::mismatch(
            common.begin(), common.begin() + std::min(common.size(), other.size()), other.begin());
        common = common.substr(0, static_cast<std::size_t>(end - common.begin()));
    }
    return common.size();
}

double ApproximateValue(const TDecimal& d, std::string_view text) {
    switch (d.Class) {
    case TDecimal::MinusInfinity:
        return -std::numeric_limits<double>::infinity();
    case TDecimal::PlusInfinity:
        return std::numeric_limits<double>::infinity();
    case TDecimal::Finite:
        break;
    default:
        return std::numeric_limits<double>::quiet_NaN();
    }
    double value = 0;
    const char* first = text.data();
    while (first < text.data() + text.size() && (*first == ' ' || *first == '+'))
        ++first;
    std::from_chars(first, text.data() + text.size(), value);
    return value;
}

// The collation of the printable ASCII characters, for columns made of
// them alone: each character's primary and tertiary rank. When the
// locale's collation of every one- and two-character string agrees with
// comparing these ranks (primaries first, then tertiaries), a cell's key
// is its ranks, which costs a table look-up a character instead of the
// collator's work. Locales where letters join (Czech "ch", Danish "aa")
// or blanks are ignored fail that check and keep the collator.
struct TAsciiCollation {
    bool Usable = false;
    std::uint8_t Primary[128] = {};
    std::uint8_t Tertiary[128] = {};

    void AppendKey(std::string_view text, std::string& out) const {
        for (char c : text)
            out.push_back(static_cast<char>(Primary[static_cast<unsigned char>(c)]));
        out.push_back('\0');
        for (char c : text)
            out.push_back(static_cast<char>(Tertiary[static_cast<unsigned char>(c)]));
    }
};

TAsciiCollation BuildAsciiCollation(const QLocale& locale) {
    TAsciiCollation table;
    QCollator full(locale);
    QCollator caseless(locale);
    caseless.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<QChar> chars;
    for (char c = ' '; c <= '~'; ++c)
        chars.push_back(QLatin1Char(c));
    std::stable_sort(chars.begin(), chars.end(), [&](QChar a, QChar b) {
        return full.compare(QStringView(&a, 1), QStringView(&b, 1)) < 0;
    });
    int primary = 1;
    int tertiary = 1;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        if (i > 0) {
            const int p =
                caseless.compare(QStringView(&chars[i - 1], 1), QStringView(&chars[i], 1));
            if (p > 0)
                return table;
            if (p < 0) {
                ++primary;
                tertiary = 1;
            } else {
                ++tertiary;
            }
        }
        table.Primary[chars[i].unicode()] = static_cast<std::uint8_t>(primary);
        table.Tertiary[chars[i].unicode()] = static_cast<std::uint8_t>(tertiary);
    }
    // Every string of one and two characters, in the order of the ranks,
    // must be in the collator's order too.
    std::vector<std::pair<std::string, QString>> samples;
    for (QChar a : chars) {
        samples.push_back({{}, QString(a)});
        for (QChar b : chars)
            samples.push_back({{}, QString(a) + b});
    }
    for (auto& [key, text] : samples)
        table.AppendKey(text.toStdString(), key);
    std::sort(samples.begin(), samples.end());
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const int byRanks = samples[i - 1].first < samples[i].first ? -1 : 0;
        if (full.compare(samples[i - 1].second, samples[i].second) != byRanks)
            return table;
    }
    table.Usable = true;
    return table;
}

const TAsciiCollation& AsciiCollation(const QLocale& locale) {
    static std::mutex lock;
    static std::map<QString, TAsciiCollation> tables;
    std::lock_guard<std::mutex> guard(lock);
    const QString name = locale.bcp47Name();
    auto found = tables.find(name);
    if (found == tables.end())
        found = tables.emplace(name, BuildAsciiCollation(locale)).first;
    return found->second;
}

// One ordered column, ready for comparing: an order-keeping integer per
// row, and when that is not the whole value, what settles its ties.
struct TPrepared {
    const TRowSortInput::TKey* Key = nullptr;
    TRowSortInput::TCompare Compare = TRowSortInput::TCompare::Integer;
    bool Descending = false;
    std::vector<quint64> Prefix;
    bool Exact = true;
    std::vector<TDecimal> Decimals;
    std::string Keys; // collation keys, one after the other
    std::vector<std::size_t> KeyEnds;
    std::vector<QCollatorSortKey> Collated;
    std::size_t Skip = 0; // bytes every key shares, left out of the prefixes

    // Keys compared as bytes (the cells themselves, or collation keys made
    // from the character table).
    bool ByteKeys() const { return Compare == TRowSortInput::TCompare::Binary || !KeyEnds.empty(); }

    std::string_view CollationKey(std::size_t row) const {
        const std::size_t start = row == 0 ? 0 : KeyEnds[row - 1];
        return std::string_view(Keys).substr(start, KeyEnds[row] - start);
    }

    // Ties of the prefix only; the direction is applied by the caller.
    int CompareRest(int a, int b) const {
        switch (Compare) {
        case TRowSortInput::TCompare::Decimal:
            return CompareDecimals(Decimals[a], Decimals[b], Key->Cell(a), Key->Cell(b));
        case TRowSortInput::TCompare::Collated:
            if (!Collated.empty())
                return Sign(Collated[a].compare(Collated[b]));
            return Sign(CollationKey(a).compare(CollationKey(b)));
        case TRowSortInput::TCompare::Binary:
            return Sign(Key->Cell(a).compare(Key->Cell(b)));
        default:
            return 0;
        }
    }
};

// The collator's keys for rows [first, last), on as many threads as the
// machine has: they are most of the work of ordering text.
void CollatorKeys(const TRowSortInput::TKey& key, const QLocale& locale, std::size_t rows,
                  std::vector<QCollatorSortKey>& out, const std::atomic<bool>* cancel) {
    const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    const std::size_t chunk = (rows + threads - 1) / threads;
    std::vector<std::vector<QCollatorSortKey>> parts(threads);
    auto work = [&](std::size_t part) {
        QCollator collator(locale);
        const std::size_t first = part * chunk;
        const std::size_t last = std::min(rows, first + chunk);
        parts[part].reserve(last > first ? last - first : 0);
        for (std::size_t row = first; row < last; ++row) {
            const std::string_view cell = key.Cell(row);
            parts[part].push_back(collator.sortKey(
                QString::fromUtf8(cell.data(), static_cast<qsizetype>(cell.size()))));
            if ((row & 0xFFFF) == 0 && cancel && cancel->load(std::memory_order_relaxed))
                return;
        }
    };
    std::vector<std::thread> helpers;
    for (std::size_t part = 1; part < threads && part * chunk < rows; ++part)
        helpers.emplace_back(work, part);
    work(0);
    for (std::thread& helper : helpers)
        helper.join();
    out.reserve(rows);
    for (auto& part : parts)
        for (auto& k : part)
            out.push_back(std::move(k));
}

} // namespace

namespace {

// Rows sorted by the first eight bytes of their keys (after the bytes all
// share) whose keys go on: each run of equal prefixes is sorted again by
// the next eight bytes, until the keys end. Byte keys of any length, few
// comparisons, none of them of whole strings.
template <class Item, class Prepared> void SortTiesByBytes(std::vector<Item>& items, Prepared& p) {
    auto cell = [&p](int row) {
        return p.Compare == TRowSortInput::TCompare::Binary ? p.Key->Cell(row)
                                                            : p.CollationKey(row);
    };
    struct TRun {
        std::size_t First, Last, Depth;
    };
    std::vector<TRun> runs;
    auto queueRuns = [&](std::size_t first, std::size_t last, std::size_t depth) {
        for (std::size_t a = first; a < last;) {
            std::size_t b = a + 1;
            while (b < last && items[b].Prefix == items[a].Prefix)
                ++b;
            if (b - a > 1)
                runs.push_back({a, b, depth});
            a = b;
        }
    };
    queueRuns(0, items.size(), p.Skip);
    while (!runs.empty()) {
        const TRun run = runs.back();
        runs.pop_back();
        const std::size_t next = run.Depth + 8;
        bool longer = false;
        for (std::size_t i = run.First; i < run.Last && !longer; ++i)
            longer = cell(items[i].Row).size() > next;
        if (!longer) {
            // The keys end within these bytes: settle the run exactly
            // (a key may hold zero bytes, which the prefix pads with).
            std::sort(items.begin() + run.First, items.begin() + run.Last,
                      [&](const Item& a, const Item& b) {
                          const int c = cell(a.Row).compare(cell(b.Row));
                          if (c != 0)
                              return p.Descending ? c > 0 : c < 0;
                          return a.Row < b.Row;
                      });
            continue;
        }
        quint64 low = ~quint64(0);
        quint64 high = 0;
        for (std::size_t i = run.First; i < run.Last; ++i) {
            const quint64 prefix = BytePrefix(cell(items[i].Row), next);
            items[i].Prefix = p.Descending ? ~prefix : prefix;
            low = std::min(low, items[i].Prefix);
            high = std::max(high, items[i].Prefix);
        }
        if (low != high)
            std::sort(items.begin() + run.First, items.begin() + run.Last,
                      [](const Item& a, const Item& b) {
                          return a.Prefix != b.Prefix ? a.Prefix < b.Prefix : a.Row < b.Row;
                      });
        queueRuns(run.First, run.Last, next);
    }
}

// Whether many rows share their prefix: told from a sample of a few
// thousand rows spread over all of them.
bool FewDistinct(const std::vector<quint64>& prefixes) {
    const std::size_t step = std::max<std::size_t>(1, prefixes.size() / 4096);
    std::vector<quint64> sample;
    for (std::size_t row = 0; row < prefixes.size(); row += step)
        sample.push_back(prefixes[row]);
    std::sort(sample.begin(), sample.end());
    const auto distinct =
        static_cast<std::size_t>(std::unique(sample.begin(), sample.end()) - sample.begin());
    return distinct * 10 < sample.size() * 9;
}

} // namespace

std::vector<int> TRowSortInput::Sort(const std::atomic<bool>* cancel) const {
    auto cancelled = [cancel] { return cancel && cancel->load(std::memory_order_relaxed); };
    const std::size_t rows = static_cast<std::size_t>(rows_);
    std::vector<int> order(rows);
    std::iota(order.begin(), order.end(), 0);
    if (keys_.empty())
        return order;

    std::vector<TPrepared> prepared(keys_.size());
    std::deque<std::string> spelled;
    for (std::size_t k = 0; k < keys_.size(); ++k) {
        const TKey& key = *keys_[k];
        TPrepared& p = prepared[k];
        p.Key = &key;
        p.Compare = key.Compare;
        p.Descending = key.Descending;
        p.Prefix.resize(rows);
        switch (key.Compare) {
        case TCompare::Integer:
            for (std::size_t row = 0; row < rows; ++row)
                p.Prefix[row] = OrderedBits(key.Integers[row]);
            break;
        case TCompare::Float:
            for (std::size_t row = 0; row < rows; ++row)
                p.Prefix[row] = OrderedBits(key.Floats[row]);
            break;
        case TCompare::Decimal:
            // The nearest double orders all but the values it cannot tell apart.
            p.Exact = false;
            p.Decimals.reserve(rows);
            for (std::size_t row = 0; row < rows; ++row) {
                const std::string_view cell = key.Cell(row);
                p.Decimals.push_back(ParseDecimal(cell, spelled));
                p.Prefix[row] = OrderedBits(ApproximateValue(p.Decimals.back(), cell));
            }
            break;
        case TCompare::Binary:
        case TCompare::Collated: {
            p.Exact = false;
            // The C locale's collation is the characters' code points: the
            // order of the UTF-8 bytes.
            if (key.Compare == TCompare::Binary || locale_.language() == QLocale::C) {
                p.Compare = TCompare::Binary;
                p.Skip = CommonPrefix(rows, [&](std::size_t r) { return key.Cell(r); });
                for (std::size_t row = 0; row < rows; ++row)
                    p.Prefix[row] = BytePrefix(key.Cell(row), p.Skip);
                break;
            }
            const TAsciiCollation* ascii = key.PrintableAscii ? &AsciiCollation(locale_) : nullptr;
            if (ascii && ascii->Usable) {
                p.KeyEnds.resize(rows);
                p.Keys.reserve(2 * key.Arena.size() + rows);
                for (std::size_t row = 0; row < rows; ++row) {
                    ascii->AppendKey(key.Cell(row), p.Keys);
                    p.KeyEnds[row] = p.Keys.size();
                }
                p.Skip = CommonPrefix(rows, [&](std::size_t r) { return p.CollationKey(r); });
                for (std::size_t row = 0; row < rows; ++row)
                    p.Prefix[row] = BytePrefix(p.CollationKey(row), p.Skip);
            } else {
                CollatorKeys(key, locale_, rows, p.Collated, cancel);
                std::fill(p.Prefix.begin(), p.Prefix.end(), 0);
            }
            break;
        }
        }
        if (cancelled())
            return {};
    }

    auto nullsFirst = [this](bool descending) {
        switch (nulls_) {
        case TNullOrder::Low:
            return !descending;
        case TNullOrder::High:
            return descending;
        case TNullOrder::AlwaysFirst:
            return true;
        case TNullOrder::AlwaysLast:
            break;
        }
        return false;
    };

    // One column at a time: the NULLs form a block of their own, and the
    // other rows are sorted as (prefix, row) pairs held side by side.
    struct TItem {
        quint64 Prefix;
        int Row;
    };
    auto sortColumn = [&](const TPrepared& p, std::vector<TItem>& items, std::vector<int>& nulls) {
        items.reserve(rows);
        for (std::size_t row = 0; row < rows; ++row) {
            if (p.Key->Nulls[row])
                nulls.push_back(static_cast<int>(row));
            else
                items.push_back(
                    {p.Descending ? ~p.Prefix[row] : p.Prefix[row], static_cast<int>(row)});
        }
        auto byPrefix = [&p](const TItem& a, const TItem& b) {
            if (a.Prefix != b.Prefix)
                return a.Prefix < b.Prefix;
            if (!p.Exact && !p.ByteKeys()) {
                const int c = p.CompareRest(a.Row, b.Row);
                if (c != 0)
                    return p.Descending ? c > 0 : c < 0;
            }
            return a.Row < b.Row; // equal values keep the result's order
        };
        std::sort(items.begin(), items.end(), byPrefix);
        if (p.ByteKeys())
            SortTiesByBytes(items, p);
    };

    if (prepared.size() == 1) {
        const TPrepared& p = prepared.front();
        std::vector<TItem> items;
        std::vector<int> nulls;
        sortColumn(p, items, nulls);
        if (cancelled())
            return {};
        auto out = order.begin();
        if (nullsFirst(p.Descending))
            out = std::copy(nulls.begin(), nulls.end(), out);
        for (const TItem& item : items)
            *out++ = item.Row;
        if (!nullsFirst(p.Descending))
            std::copy(nulls.begin(), nulls.end(), out);
        return order;
    }

    // Several columns: one whose prefixes often tie (text that starts
    // alike) is sorted on its own first, and its rows numbered by rank
    // (equal values, equal rank), so that comparing rows is comparing
    // integers rather than strings.
    std::vector<bool> firstNulls(prepared.size());
    for (std::size_t k = 0; k < prepared.size(); ++k) {
        TPrepared& p = prepared[k];
        firstNulls[k] = nullsFirst(p.Descending);
        if (p.Exact || !FewDistinct(p.Prefix))
            continue;
        std::vector<TItem> items;
        std::vector<int> nulls;
        sortColumn(p, items, nulls);
        auto same = [&p](int a, int b) {
            if (p.ByteKeys())
                return p.Compare == TCompare::Binary ? p.Key->Cell(a) == p.Key->Cell(b)
                                                     : p.CollationKey(a) == p.CollationKey(b);
            return p.Prefix[a] == p.Prefix[b] && p.CompareRest(a, b) == 0;
        };
        std::vector<quint64> ranks(rows, 0);
        quint64 rank = 0;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i > 0 && !same(items[i - 1].Row, items[i].Row))
                ++rank;
            ranks[static_cast<std::size_t>(items[i].Row)] = rank;
        }
        p.Prefix = std::move(ranks);
        p.Exact = true;
        p.Descending = false; // the ranks are in the column's direction already
        if (cancelled())
            return {};
    }

    auto compare = [&](int a, int b) {
        for (std::size_t k = 0; k < prepared.size(); ++k) {
            const TPrepared& p = prepared[k];
            const bool nullA = p.Key->Nulls[a] != 0;
            const bool nullB = p.Key->Nulls[b] != 0;
            if (nullA || nullB) {
                if (nullA && nullB)
                    continue;
                return nullA == firstNulls[k] ? -1 : 1;
            }
            const int c = (p.Prefix[a] > p.Prefix[b]) - (p.Prefix[a] < p.Prefix[b]);
            if (c != 0)
                return p.Descending ? -c : c;
        }
        return 0;
    };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(a, b) < 0; });
    if (cancelled())
        return {};
    return order;
}

} // namespace tessaly
