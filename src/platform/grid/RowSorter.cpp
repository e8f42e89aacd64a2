#include "platform/grid/RowSorter.h"

#include <QCollator>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <numeric>
#include <optional>
#include <string_view>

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

int CompareFloats(double a, double b) {
    // NaN above every number, as PostgreSQL orders it, and never a broken
    // ordering for the sort.
    const bool nanA = std::isnan(a);
    const bool nanB = std::isnan(b);
    if (nanA || nanB)
        return nanA == nanB ? 0 : (nanA ? 1 : -1);
    return (a > b) - (a < b);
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
            break;
        }
        }
        keys_.push_back(std::move(key));
    }
}

TRowSortInput::~TRowSortInput() = default;
TRowSortInput::TRowSortInput(TRowSortInput&&) noexcept = default;
TRowSortInput& TRowSortInput::operator=(TRowSortInput&&) noexcept = default;

std::vector<int> TRowSortInput::Sort(const std::atomic<bool>* cancel) const {
    auto cancelled = [cancel] { return cancel && cancel->load(std::memory_order_relaxed); };
    std::vector<int> order(static_cast<std::size_t>(rows_));
    std::iota(order.begin(), order.end(), 0);
    if (keys_.empty())
        return order;

    // What each kind of column needs before comparing: collation keys for
    // text, the parsed digits of decimals.
    std::vector<std::vector<QCollatorSortKey>> collated(keys_.size());
    std::vector<std::vector<TDecimal>> decimals(keys_.size());
    std::deque<std::string> spelled;
    QCollator collator(locale_);
    for (std::size_t k = 0; k < keys_.size(); ++k) {
        const TKey& key = *keys_[k];
        if (key.Compare == TCompare::Collated) {
            collated[k].reserve(static_cast<std::size_t>(rows_));
            for (qint64 row = 0; row < rows_; ++row) {
                const std::string_view cell = key.Cell(row);
                collated[k].push_back(collator.sortKey(
                    QString::fromUtf8(cell.data(), static_cast<qsizetype>(cell.size()))));
                if ((row & 0xFFFF) == 0 && cancelled())
                    return {};
            }
        } else if (key.Compare == TCompare::Decimal) {
            decimals[k].reserve(static_cast<std::size_t>(rows_));
            for (qint64 row = 0; row < rows_; ++row)
                decimals[k].push_back(ParseDecimal(key.Cell(row), spelled));
        }
    }
    if (cancelled())
        return {};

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
    auto compare = [&](int a, int b) {
        for (std::size_t k = 0; k < keys_.size(); ++k) {
            const TKey& key = *keys_[k];
            const bool nullA = key.Nulls[a] != 0;
            const bool nullB = key.Nulls[b] != 0;
            if (nullA || nullB) {
                if (nullA && nullB)
                    continue;
                const bool first = nullsFirst(key.Descending);
                return nullA == first ? -1 : 1;
            }
            int c = 0;
            switch (key.Compare) {
            case TCompare::Integer:
                c = (key.Integers[a] > key.Integers[b]) - (key.Integers[a] < key.Integers[b]);
                break;
            case TCompare::Float:
                c = CompareFloats(key.Floats[a], key.Floats[b]);
                break;
            case TCompare::Decimal:
                c = CompareDecimals(decimals[k][a], decimals[k][b], key.Cell(a), key.Cell(b));
                break;
            case TCompare::Collated:
                c = Sign(collated[k][a].compare(collated[k][b]));
                break;
            case TCompare::Binary:
                c = Sign(key.Cell(a).compare(key.Cell(b)));
                break;
            }
            if (c != 0)
                return key.Descending ? -c : c;
        }
        return 0;
    };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(a, b) < 0; });
    if (cancelled())
        return {};
    return order;
}

} // namespace tessaly
