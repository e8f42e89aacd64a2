#include "platform/data/ResultStorage.h"

#include "platform/data/MemoryBudget.h"

#include <QLocale>

#include <stdexcept>

namespace tessaly {

namespace {

const qint64 kEpochJulianDay = QDate(1970, 1, 1).toJulianDay();
constexpr qint64 kUsecsPerDay = 86400000000LL;

qint64 FloorDiv(qint64 a, qint64 b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// The remainder that goes with FloorDiv, taken without multiplying back:
// day * kUsecsPerDay overflows for the earliest stored instants.
qint64 FloorMod(qint64 a, qint64 b) {
    const qint64 r = a % b;
    return r < 0 ? r + b : r;
}

// ".123" or ".123456" for the part of a second, nothing for whole seconds.
QString Fraction(qint64 usecs) {
    qint64 part = usecs % 1000000;
    if (part < 0)
        part += 1000000;
    if (part == 0)
        return {};
    if (part % 1000 == 0)
        return QStringLiteral(".%1").arg(part / 1000, 3, 10, QLatin1Char('0'));
    return QStringLiteral(".%1").arg(part, 6, 10, QLatin1Char('0'));
}

} // namespace

TStorageKind StorageKindFor(TFieldType type) {
    switch (type) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint:
        return TStorageKind::Int64;
    case ftFloat:
    case ftCurrency:
        return TStorageKind::Double;
    case ftBoolean:
        return TStorageKind::Bool;
    case ftDate:
        return TStorageKind::Date;
    case ftTime:
        return TStorageKind::Time;
    case ftDateTime:
    case ftTimeStamp:
        return TStorageKind::DateTime;
    case ftBytes:
    case ftVarBytes:
    case ftBlob:
    case ftGraphic:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftOraBlob:
        return TStorageKind::Bytes;
    default:
        return TStorageKind::Text;
    }
}

void TResultStorage::Reset(const QList<TColumnInfo>& columns) {
    columns_.clear();
    columns_.resize(columns.size());
    for (qsizetype i = 0; i < columns.size(); ++i) {
        columns_[i].Info = columns[i];
        columns_[i].Kind = StorageKindFor(columns[i].DataType);
        columns_[i].FormerKind = columns_[i].Kind;
        ApplyPagePolicy(columns_[i]);
    }
    rows_ = 0;
    handedOver_ = 0;
    numbersMayTurnToText_ = true;
    sinkDeclined_ = false;
    PlanNextHandOver();
}

void TResultStorage::SetHugePages(bool on) {
    hugePages_ = on;
    for (TColumnData& c : columns_)
        ApplyPagePolicy(c);
}

void TResultStorage::ApplyPagePolicy(TColumnData& c) const {
    c.Values.SetHugePages(hugePages_);
    c.Arena.SetHugePages(hugePages_);
    c.Nulls.SetHugePages(hugePages_);
}

void TResultStorage::SetRowSink(TRowSink* sink, qint64 blockRows) {
    sink_ = sink;
    blockRows_ = blockRows;
    PlanNextHandOver();
}

void TResultStorage::SetMemoryLimit(std::size_t bytes) {
    memoryLimit_ = bytes;
    PlanNextHandOver();
}

// FinishRow calls HandOver when the row count reaches nextHandOver_, so the
// limit is looked at on the same path as the sink's blocks and costs the
// rows nothing in between.
void TResultStorage::PlanNextHandOver() {
    if (sink_ && !sinkDeclined_ && blockRows_ > rows_)
        nextHandOver_ = blockRows_;
    else if (memoryLimit_ > 0)
        nextHandOver_ = (rows_ / kMemoryCheckRows + 1) * kMemoryCheckRows;
    else
        nextHandOver_ = -1;
}

void TResultStorage::CheckMemoryLimit() const {
    if (memoryLimit_ > 0 && MemoryUsed() > memoryLimit_)
        throw EMemoryLimit(memoryLimit_, handedOver_ + rows_);
}

EMemoryLimit::EMemoryLimit(std::size_t limitBytes, qint64 rowsRead)
    : Exception(QStringLiteral("The result does not fit in the memory limit of %1: %2 rows read")
                    .arg(TMemoryBudget::FormatSize(limitBytes))
                    .arg(rowsRead)) {}

void TResultStorage::HandOverRest() {
    if (sink_)
        HandOver(true);
}

void TResultStorage::HandOver(bool last) {
    if (!last && (!sink_ || sinkDeclined_)) {
        CheckMemoryLimit();
        PlanNextHandOver();
        return;
    }
    if (!sink_->TakeRows(*this, last) && !last) {
        // The sink wants the rest all at once: keep every row from here on.
        sinkDeclined_ = true;
        CheckMemoryLimit();
        PlanNextHandOver();
        return;
    }
    handedOver_ += rows_;
    rows_ = 0;
    for (auto& c : columns_) {
        c.Values.Rewind();
        c.Arena.Rewind();
        c.Nulls.Rewind();
    }
    if (last)
        nextHandOver_ = -1;
    else
        PlanNextHandOver();
}

QList<TColumnInfo> TResultStorage::Columns() const {
    QList<TColumnInfo> out;
    out.reserve(ColumnCount());
    for (const auto& c : columns_)
        out.append(c.Info);
    return out;
}

qint64 TResultStorage::Int(qint64 row, int col) const {
    const auto& c = columns_[col];
    switch (c.Kind) {
    case TStorageKind::Bool:
        return c.Values.At<unsigned char>(row);
    case TStorageKind::Double:
        return static_cast<qint64>(c.Values.At<double>(row));
    case TStorageKind::Text:
    case TStorageKind::Bytes:
        return Text(row, col).toLongLong();
    default:
        return c.Values.At<qint64>(row);
    }
}

double TResultStorage::Float(qint64 row, int col) const {
    const auto& c = columns_[col];
    switch (c.Kind) {
    case TStorageKind::Double:
        return c.Values.At<double>(row);
    case TStorageKind::Text:
    case TStorageKind::Bytes:
        return Text(row, col).toDouble();
    default:
        return static_cast<double>(Int(row, col));
    }
}

bool TResultStorage::Bool(qint64 row, int col) const {
    const auto& c = columns_[col];
    if (c.Kind == TStorageKind::Bool)
        return c.Values.At<unsigned char>(row) != 0;
    if (c.Kind == TStorageKind::Double)
        return c.Values.At<double>(row) != 0;
    if (c.Kind == TStorageKind::Text || c.Kind == TStorageKind::Bytes) {
        const QString t = Text(row, col).trimmed().toLower();
        return t == QLatin1String("true") || t == QLatin1String("t") || t == QLatin1String("1") ||
               t == QLatin1String("yes");
    }
    return Int(row, col) != 0;
}

QDate TResultStorage::Date(qint64 row, int col) const {
    const auto& c = columns_[col];
    if (IsNull(row, col))
        return {};
    switch (c.Kind) {
    case TStorageKind::Date:
        return QDate::fromJulianDay(c.Values.At<qint64>(row));
    case TStorageKind::DateTime:
        return DateTime(row, col).date();
    default:
        return {};
    }
}

QTime TResultStorage::Time(qint64 row, int col) const {
    const auto& c = columns_[col];
    if (IsNull(row, col))
        return {};
    switch (c.Kind) {
    case TStorageKind::Time:
        return QTime::fromMSecsSinceStartOfDay(static_cast<int>(c.Values.At<qint64>(row) / 1000));
    case TStorageKind::DateTime:
        return DateTime(row, col).time();
    default:
        return {};
    }
}

QDateTime TResultStorage::DateTime(qint64 row, int col) const {
    const auto& c = columns_[col];
    if (IsNull(row, col))
        return {};
    switch (c.Kind) {
    case TStorageKind::DateTime: {
        const qint64 us = c.Values.At<qint64>(row);
        const qint64 day = FloorDiv(us, kUsecsPerDay);
        const int inDay = static_cast<int>(FloorMod(us, kUsecsPerDay) / 1000);
        return QDateTime(QDate::fromJulianDay(kEpochJulianDay + day),
                         QTime::fromMSecsSinceStartOfDay(inDay), Qt::UTC);
    }
    case TStorageKind::Date:
        return QDateTime(QDate::fromJulianDay(c.Values.At<qint64>(row)), QTime(0, 0), Qt::UTC);
    default:
        return {};
    }
}

QString TResultStorage::Text(qint64 row, int col) const {
    if (IsNull(row, col))
        return {};
    const auto& c = columns_[col];
    switch (c.Kind) {
    case TStorageKind::Int64:
    case TStorageKind::Date:
    case TStorageKind::Time:
    case TStorageKind::DateTime:
        return FormatRaw(c.Kind, c.Values.At<qint64>(row));
    case TStorageKind::Double:
        return QString::number(c.Values.At<double>(row), 'g', 15);
    case TStorageKind::Bool:
        return FormatRaw(c.Kind, c.Values.At<unsigned char>(row));
    case TStorageKind::Text: {
        const QByteArrayView v = Bytes(row, col);
        return QString::fromUtf8(v.data(), v.size());
    }
    case TStorageKind::Bytes: {
        const QByteArrayView v = Bytes(row, col);
        return QString::fromLatin1(v.data(), v.size());
    }
    }
    return {};
}

QString TResultStorage::FormatRaw(TStorageKind kind, qint64 raw) {
    switch (kind) {
    case TStorageKind::Int64:
        return QString::number(raw);
    case TStorageKind::Bool:
        return raw ? QStringLiteral("True") : QStringLiteral("False");
    case TStorageKind::Date:
        return QDate::fromJulianDay(raw).toString(Qt::ISODate);
    case TStorageKind::Time: {
        // From the microseconds, not through QTime: 24:00:00 is a valid
        // PostgreSQL time that QTime cannot hold.
        const qint64 secs = raw / 1000000;
        return QStringLiteral("%1:%2:%3")
                   .arg(secs / 3600, 2, 10, QLatin1Char('0'))
                   .arg(secs / 60 % 60, 2, 10, QLatin1Char('0'))
                   .arg(secs % 60, 2, 10, QLatin1Char('0')) +
               Fraction(raw);
    }
    case TStorageKind::DateTime: {
        const qint64 day = FloorDiv(raw, kUsecsPerDay);
        const int inDay = static_cast<int>(FloorMod(raw, kUsecsPerDay) / 1000);
        const QDateTime dt(QDate::fromJulianDay(kEpochJulianDay + day),
                           QTime::fromMSecsSinceStartOfDay(inDay), Qt::UTC);
        return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + Fraction(raw);
    }
    default:
        return {};
    }
}

void TResultStorage::AppendInFormerForm(int col, qint64 raw) {
    AppendText(col, FormatRaw(columns_[col].FormerKind, raw));
}

void TResultStorage::AppendInFormerForm(int col, double v) {
    AppendText(col, QString::number(v, 'g', 15));
}

QVariant TResultStorage::Value(qint64 row, int col) const {
    const auto& c = columns_[col];
    const bool null = IsNull(row, col);
    switch (c.Kind) {
    case TStorageKind::Int64:
        return null ? QVariant(QMetaType::fromType<qint64>()) : QVariant(Int(row, col));
    case TStorageKind::Double:
        return null ? QVariant(QMetaType::fromType<double>()) : QVariant(Float(row, col));
    case TStorageKind::Bool:
        return null ? QVariant(QMetaType::fromType<bool>()) : QVariant(Bool(row, col));
    case TStorageKind::Date:
        return null ? QVariant(QMetaType::fromType<QDate>()) : QVariant(Date(row, col));
    case TStorageKind::Time:
        return null ? QVariant(QMetaType::fromType<QTime>()) : QVariant(Time(row, col));
    case TStorageKind::DateTime:
        return null ? QVariant(QMetaType::fromType<QDateTime>()) : QVariant(DateTime(row, col));
    case TStorageKind::Text:
        return null ? QVariant(QMetaType::fromType<QString>()) : QVariant(Text(row, col));
    case TStorageKind::Bytes:
        if (null)
            return QVariant(QMetaType::fromType<QByteArray>());
        return QVariant(Bytes(row, col).toByteArray());
    }
    return {};
}

void TResultStorage::AppendNull(int col) {
    auto& c = columns_[col];
    PrepareNullBit(c);
    reinterpret_cast<unsigned char*>(c.Nulls.Data())[rows_ >> 3] |=
        static_cast<unsigned char>(1u << (rows_ & 7));
    switch (c.Kind) {
    case TStorageKind::Bool:
        c.Values.AppendValue<unsigned char>(0);
        break;
    case TStorageKind::Text:
    case TStorageKind::Bytes:
        c.Values.AppendValue<quint64>(c.Arena.Size());
        break;
    default:
        c.Values.AppendValue<qint64>(0);
        break;
    }
}

void TResultStorage::AppendBool(int col, bool v) {
    auto& c = columns_[col];
    PrepareNullBit(c);
    c.Values.AppendValue<unsigned char>(v ? 1 : 0);
}

void TResultStorage::AppendDateTime(int col, const QDate& d, const QTime& t) {
    AppendFixed(col, WallClockUsecs(d, t));
}

qint64 TResultStorage::WallClockUsecs(const QDate& d, const QTime& t) {
    return WallClockUsecs(d.toJulianDay(), t.isValid() ? t.msecsSinceStartOfDay() * 1000LL : 0);
}

qint64 TResultStorage::WallClockUsecs(qint64 julianDay, qint64 usecsOfDay) {
    return (julianDay - kEpochJulianDay) * kUsecsPerDay + usecsOfDay;
}

qint64 TResultStorage::Usecs(qint64 row, int col) const {
    const auto& c = columns_[col];
    if (c.Kind == TStorageKind::Time || c.Kind == TStorageKind::DateTime)
        return c.Values.At<qint64>(row);
    if (c.Kind == TStorageKind::Date)
        return WallClockUsecs(c.Values.At<qint64>(row), 0);
    return 0;
}

void TResultStorage::ConvertColumnToText(int col, TFieldType newType, const TCellText& textOf) {
    auto& old = columns_[col];
    const qint64 cells = static_cast<qint64>(
        old.Kind == TStorageKind::Bool ? old.Values.Size() : old.Values.Size() / 8);
    TColumnData fresh;
    fresh.Info = old.Info;
    fresh.Info.DataType = newType;
    fresh.Info.Size = 0;
    fresh.Kind = StorageKindFor(newType);
    fresh.FormerKind = old.Kind == TStorageKind::Text ? old.FormerKind : old.Kind;
    ApplyPagePolicy(fresh);
    for (qint64 r = 0; r < cells; ++r) {
        if ((r & 7) == 0)
            *fresh.Nulls.Extend(1) = 0;
        if (IsNull(r, col)) {
            reinterpret_cast<unsigned char*>(fresh.Nulls.Data())[r >> 3] |=
                static_cast<unsigned char>(1u << (r & 7));
        } else {
            const QByteArray text = textOf                            ? textOf(r)
                                    : old.Kind == TStorageKind::Bytes ? Bytes(r, col).toByteArray()
                                                                      : Text(r, col).toUtf8();
            fresh.Arena.Append(text.constData(), static_cast<std::size_t>(text.size()));
        }
        fresh.Values.AppendValue<quint64>(fresh.Arena.Size());
    }
    old = std::move(fresh);
}

void TResultStorage::AppendText(int col, const char* utf8, std::size_t length) {
    auto& c = columns_[col];
    PrepareNullBit(c);
    c.Arena.Append(utf8, length);
    c.Values.AppendValue<quint64>(c.Arena.Size());
}

void TResultStorage::AppendText(int col, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    AppendText(col, utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

void TResultStorage::AppendRows(const TResultStorage& block) {
    if (columns_.empty() && rows_ == 0)
        Reset(block.Columns());
    if (block.ColumnCount() != ColumnCount())
        throw std::invalid_argument("rows of another result");
    for (int col = 0; col < ColumnCount(); ++col) {
        const TColumnData& from = block.columns_[static_cast<std::size_t>(col)];
        TColumnData& to = columns_[static_cast<std::size_t>(col)];
        if (to.Kind != from.Kind && from.Kind == TStorageKind::Text)
            ConvertColumnToText(col, from.Info.DataType, [this, col](qint64 row) {
                return Kind(col) == TStorageKind::Bytes
                           ? "0x" + Bytes(row, col).toByteArray().toHex()
                           : Text(row, col).toUtf8();
            });
        to.Info = from.Info;
    }
    const qint64 count = block.rows_;
    for (int col = 0; col < ColumnCount(); ++col) {
        const TColumnData& from = block.columns_[static_cast<std::size_t>(col)];
        TColumnData& to = columns_[static_cast<std::size_t>(col)];
        if (to.Kind != from.Kind) {
            // Never made by a fetch; kept sound all the same.
            for (qint64 r = 0; r < count; ++r) {
                PrepareNullBitAt(to, rows_ + r);
                if (block.IsNull(r, col))
                    SetNullBitAt(to, rows_ + r);
                AppendConverted(col, block, r);
            }
            continue;
        }
        if (from.Kind == TStorageKind::Text || from.Kind == TStorageKind::Bytes) {
            const quint64 base = to.Arena.Size();
            auto* offsets = reinterpret_cast<quint64*>(
                to.Values.Extend(static_cast<std::size_t>(count) * sizeof(quint64)));
            for (qint64 r = 0; r < count; ++r)
                offsets[r] = base + from.Values.At<quint64>(static_cast<std::size_t>(r));
            to.Arena.Append(from.Arena.Data(), from.Arena.Size());
        } else {
            to.Values.Append(from.Values.Data(), from.Values.Size());
        }
        if ((rows_ & 7) == 0) {
            to.Nulls.Append(from.Nulls.Data(), static_cast<std::size_t>((count + 7) / 8));
        } else {
            for (qint64 r = 0; r < count; ++r) {
                PrepareNullBitAt(to, rows_ + r);
                if (block.IsNull(r, col))
                    SetNullBitAt(to, rows_ + r);
            }
        }
    }
    rows_ += count;
}

void TResultStorage::AppendConverted(int col, const TResultStorage& block, qint64 row) {
    TColumnData& to = columns_[static_cast<std::size_t>(col)];
    const QByteArray text = block.IsNull(row, col) ? QByteArray() : block.Text(row, col).toUtf8();
    if (to.Kind == TStorageKind::Text || to.Kind == TStorageKind::Bytes) {
        to.Arena.Append(text.constData(), static_cast<std::size_t>(text.size()));
        to.Values.AppendValue<quint64>(to.Arena.Size());
    } else if (to.Kind == TStorageKind::Bool) {
        to.Values.AppendValue<unsigned char>(block.IsNull(row, col) ? 0 : block.Bool(row, col));
    } else if (to.Kind == TStorageKind::Double) {
        to.Values.AppendValue<double>(block.IsNull(row, col) ? 0 : block.Float(row, col));
    } else {
        to.Values.AppendValue<qint64>(block.IsNull(row, col) ? 0 : block.Int(row, col));
    }
}

std::size_t TResultStorage::MemoryUsed() const {
    std::size_t n = 0;
    for (const auto& c : columns_)
        n += c.Values.Size() + c.Arena.Size() + c.Nulls.Size();
    return n;
}

void TResultStorage::AppendVariant(int col, const QVariant& v) {
    if (!v.isValid() || v.isNull()) {
        AppendNull(col);
        return;
    }
    const bool micros = v.typeId() == QMetaType::LongLong;
    switch (Kind(col)) {
    case TStorageKind::Int64:
        AppendInt(col, v.toLongLong());
        break;
    case TStorageKind::Double:
        AppendDouble(col, v.toDouble());
        break;
    case TStorageKind::Bool:
        AppendBool(col, v.toBool());
        break;
    case TStorageKind::Date: {
        // A value that reads as no date is no date, not the null day number.
        const QDate d = v.toDate();
        if (d.isValid())
            AppendDate(col, d);
        else
            AppendNull(col);
        break;
    }
    case TStorageKind::Time:
        if (micros)
            AppendTime(col, v.toLongLong());
        else
            AppendTime(col, v.toTime());
        break;
    case TStorageKind::DateTime:
        if (micros) {
            AppendDateTime(col, v.toLongLong());
        } else {
            const QDateTime dt = v.toDateTime();
            if (dt.date().isValid())
                AppendDateTime(col, dt.date(), dt.time());
            else
                AppendNull(col); // its day number would overflow the microseconds
        }
        break;
    case TStorageKind::Text:
        AppendText(col, v.toString());
        break;
    case TStorageKind::Bytes: {
        const QByteArray b = v.toByteArray();
        AppendBytes(col, b.constData(), static_cast<std::size_t>(b.size()));
        break;
    }
    }
}

} // namespace tessaly
