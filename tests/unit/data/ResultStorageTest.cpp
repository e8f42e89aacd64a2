#include "platform/data/ResultStorage.h"
#include "platform/data/DateText.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>

// Readable QString values in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

using namespace tessaly;

namespace {

QList<TColumnInfo> AllKinds() {
    return {{QStringLiteral("I"), ftLargeint}, {QStringLiteral("F"), ftFloat},
            {QStringLiteral("B"), ftBoolean},  {QStringLiteral("D"), ftDate},
            {QStringLiteral("T"), ftTime},     {QStringLiteral("DT"), ftDateTime},
            {QStringLiteral("S"), ftMemo},     {QStringLiteral("X"), ftBlob}};
}

TEST(ResultStorageTest, KeepsEveryKindAndNullsCellByCell) {
    TResultStorage s;
    s.Reset(AllKinds());
    // 20 rows so the null bitmap spans several bytes; every third row null
    for (int r = 0; r < 20; ++r) {
        for (int c = 0; c < s.ColumnCount(); ++c) {
            if (r % 3 == c % 3) {
                s.AppendNull(c);
                continue;
            }
            switch (c) {
            case 0:
                s.AppendInt(c, -r * 1000000000LL);
                break;
            case 1:
                s.AppendDouble(c, r / 4.0);
                break;
            case 2:
                s.AppendBool(c, r % 2);
                break;
            case 3:
                s.AppendDate(c, QDate(2024, 3, 1 + r));
                break;
            case 4:
                s.AppendTime(c, QTime(14, 7, r));
                break;
            case 5:
                s.AppendDateTime(c, QDate(1960, 1, 1 + r), QTime(0, 0, 1));
                break;
            case 6:
                s.AppendText(c, QStringLiteral("Zeile %1 ä").arg(r));
                break;
            case 7:
                s.AppendBytes(c, "\0\1\2", 3);
                break;
            }
        }
        s.FinishRow();
    }
    ASSERT_EQ(s.RowCount(), 20);
    for (int r = 0; r < 20; ++r) {
        for (int c = 0; c < s.ColumnCount(); ++c) {
            const bool null = r % 3 == c % 3;
            ASSERT_EQ(s.IsNull(r, c), null) << r << "," << c;
            EXPECT_EQ(s.Value(r, c).isNull(), null) << r << "," << c;
            if (null) {
                EXPECT_EQ(s.Text(r, c), QString());
                continue;
            }
            switch (c) {
            case 0:
                EXPECT_EQ(s.Int(r, c), -r * 1000000000LL);
                break;
            case 1:
                EXPECT_DOUBLE_EQ(s.Float(r, c), r / 4.0);
                break;
            case 2:
                EXPECT_EQ(s.Bool(r, c), bool(r % 2));
                break;
            case 3:
                EXPECT_EQ(s.Date(r, c), QDate(2024, 3, 1 + r));
                break;
            case 4:
                EXPECT_EQ(s.Time(r, c), QTime(14, 7, r));
                break;
            case 5:
                EXPECT_EQ(s.DateTime(r, c).date(), QDate(1960, 1, 1 + r));
                EXPECT_EQ(s.DateTime(r, c).time(), QTime(0, 0, 1));
                break;
            case 6:
                EXPECT_EQ(s.Text(r, c), QStringLiteral("Zeile %1 ä").arg(r));
                break;
            case 7:
                EXPECT_EQ(s.Bytes(r, c), QByteArrayView("\0\1\2", 3));
                break;
            }
        }
    }
    EXPECT_EQ(s.Text(1, 2), QStringLiteral("True"));
    EXPECT_EQ(s.Text(1, 3), QStringLiteral("2024-03-02"));
    EXPECT_EQ(s.Text(1, 5), QStringLiteral("1960-01-02 00:00:01"));
}

TEST(ResultStorageTest, UsesNoMoreThanTheValuesAndOneOffsetPerTextCell) {
    TResultStorage s;
    s.Reset({{QStringLiteral("I"), ftInteger}, {QStringLiteral("S"), ftWideString}});
    const QByteArray text(100, 'x');
    const int rows = 100000;
    for (int r = 0; r < rows; ++r) {
        s.AppendInt(0, r);
        s.AppendText(1, text.constData(), 100);
        s.FinishRow();
    }
    const std::size_t raw = rows * (8 + 100);
    EXPECT_LE(s.MemoryUsed(), raw + rows * 8 + rows / 4 + 16);
}

TEST(ResultStorageTest, ConvertingAColumnToTextKeepsEveryValue) {
    TResultStorage s;
    s.Reset({{QStringLiteral("A"), ftInteger}, {QStringLiteral("B"), ftInteger}});
    for (int r = 0; r < 10; ++r) {
        s.AppendInt(0, r);
        if (r == 4)
            s.AppendNull(1);
        else
            s.AppendInt(1, r * 10);
        s.FinishRow();
    }
    s.AppendInt(0, 10);
    s.ConvertColumnToText(1, ftWideString);
    s.AppendText(1, QStringLiteral("abc"));
    s.FinishRow();
    EXPECT_EQ(s.Column(1).DataType, ftWideString);
    EXPECT_EQ(s.Text(3, 1), QStringLiteral("30"));
    EXPECT_TRUE(s.IsNull(4, 1));
    EXPECT_EQ(s.Text(10, 1), QStringLiteral("abc"));
    EXPECT_EQ(s.Int(10, 0), 10);
}

// The text of a time comes from its microseconds: PostgreSQL's 24:00:00 is
// a time of its own, not an empty cell.
TEST(ResultStorageTest, TimesReadAsTextIncludingTheEndOfTheDay) {
    TResultStorage s;
    s.Reset({{QStringLiteral("T"), ftTime}});
    const qint64 us[] = {0, 86399999999LL, 86400000000LL, 45296500000LL, 3723000001LL};
    for (qint64 v : us) {
        s.AppendTime(0, v);
        s.FinishRow();
    }
    EXPECT_EQ(s.Text(0, 0), QStringLiteral("00:00:00"));
    EXPECT_EQ(s.Text(1, 0), QStringLiteral("23:59:59.999999"));
    EXPECT_EQ(s.Text(2, 0), QStringLiteral("24:00:00"));
    EXPECT_EQ(s.Text(3, 0), QStringLiteral("12:34:56.500"));
    EXPECT_EQ(s.Text(4, 0), QStringLiteral("01:02:03.000001"));
}

// A stored instant can come from a file someone else wrote; the extremes
// of the range must still read without overflowing.
TEST(ResultStorageTest, DateTimesAtTheEndsOfTheRangeReadWithoutOverflow) {
    TResultStorage s;
    s.Reset({{QStringLiteral("DT"), ftDateTime}});
    const qint64 us[] = {std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(), -1,
                         0};
    for (qint64 v : us) {
        s.AppendDateTime(0, v);
        s.FinishRow();
    }
    for (qint64 r = 0; r < 2; ++r) {
        EXPECT_FALSE(s.Text(r, 0).isNull());
        (void)s.DateTime(r, 0);
    }
    EXPECT_EQ(s.Text(2, 0), QStringLiteral("1969-12-31 23:59:59.999999"));
    EXPECT_EQ(s.Text(3, 0), QStringLiteral("1970-01-01 00:00:00"));
}

// A value that does not read as a date is stored as no value, never as a
// day number that the microseconds of its instant cannot hold.
TEST(ResultStorageTest, AValueThatIsNoDateIsStoredAsNull) {
    TResultStorage s;
    s.Reset({{QStringLiteral("D"), ftDate}, {QStringLiteral("DT"), ftDateTime}});
    s.AppendVariant(0, QVariant(QStringLiteral("12")));
    s.AppendVariant(1, QVariant(QStringLiteral("12")));
    s.FinishRow();
    s.AppendVariant(0, QVariant(QDate(2024, 3, 5)));
    s.AppendVariant(1, QVariant(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::UTC)));
    s.FinishRow();
    EXPECT_TRUE(s.IsNull(0, 0));
    EXPECT_TRUE(s.IsNull(0, 1));
    EXPECT_EQ(s.Text(1, 0), QStringLiteral("2024-03-05"));
    EXPECT_EQ(s.Text(1, 1), QStringLiteral("2024-03-05 14:07:09"));
}

// Records each hand-over as the texts of its rows ("1|a"), and refuses the
// blocks it is told to.
class RecordingSink : public TRowSink {
public:
    explicit RecordingSink(int refuseCall = -1) : refuseCall_(refuseCall) {}

    bool TakeRows(const TResultStorage& rows, bool last) override {
        QStringList block;
        for (qint64 r = 0; r < rows.RowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < rows.ColumnCount(); ++c)
                cells.append(rows.IsNull(r, c) ? QStringLiteral("null") : rows.Text(r, c));
            block.append(cells.join(u'|'));
        }
        Calls.append(block.join(u' ') + (last ? QStringLiteral(" (last)") : QString()));
        return static_cast<int>(Calls.size()) - 1 != refuseCall_;
    }

    QStringList Calls;

private:
    int refuseCall_;
};

void AppendRows(TResultStorage& s, int from, int to) {
    for (int r = from; r < to; ++r) {
        s.AppendInt(0, r);
        if (r % 4 == 3)
            s.AppendNull(1);
        else
            s.AppendText(1, QStringLiteral("t%1").arg(r));
        s.FinishRow();
    }
}

const QList<TColumnInfo> kIntAndText = {{QStringLiteral("I"), ftInteger},
                                        {QStringLiteral("S"), ftWideString}};

TEST(ResultStorageTest, HandsEachBlockToTheSinkAndRefillsTheSameMemory) {
    TResultStorage s;
    RecordingSink sink;
    std::atomic<qint64> counter{0};
    s.SetRowCounter(&counter);
    s.SetRowSink(&sink, 3);
    s.Reset(kIntAndText);
    AppendRows(s, 0, 6);
    const std::size_t blockMemory = s.MemoryUsed();
    AppendRows(s, 6, 8);
    EXPECT_EQ(s.RowCount(), 2);
    s.HandOverRest();
    EXPECT_EQ(sink.Calls,
              QStringList({QStringLiteral("0|t0 1|t1 2|t2"), QStringLiteral("3|null 4|t4 5|t5"),
                           QStringLiteral("6|t6 7|null (last)")}));
    EXPECT_EQ(s.RowCount(), 0);
    EXPECT_EQ(s.RowsHandedOver(), 8);
    EXPECT_EQ(counter.load(), 8);
    EXPECT_EQ(blockMemory, 0u) << "a taken block is dropped";
}

TEST(ResultStorageTest, ARefusedBlockStaysWithEveryLaterRowUntilTheEnd) {
    TResultStorage s;
    RecordingSink sink(1);
    s.SetRowSink(&sink, 2);
    s.Reset(kIntAndText);
    AppendRows(s, 0, 7);
    EXPECT_EQ(s.RowCount(), 5);
    s.HandOverRest();
    EXPECT_EQ(sink.Calls, QStringList({QStringLiteral("0|t0 1|t1"), QStringLiteral("2|t2 3|null"),
                                       QStringLiteral("2|t2 3|null 4|t4 5|t5 6|t6 (last)")}));
    EXPECT_EQ(s.RowsHandedOver(), 7);
}

// Rows already handed over are gone: turning the column into text converts
// only the rows still held.
TEST(ResultStorageTest, ConvertingAColumnAfterAHandOverConvertsTheRowsHeld) {
    TResultStorage s;
    RecordingSink sink;
    s.SetRowSink(&sink, 3);
    s.Reset({{QStringLiteral("A"), ftInteger}, {QStringLiteral("B"), ftInteger}});
    for (int r = 0; r < 5; ++r) {
        s.AppendInt(0, r);
        s.AppendInt(1, r * 10);
        s.FinishRow();
    }
    s.AppendInt(0, 5);
    s.ConvertColumnToText(1, ftWideString);
    s.AppendText(1, QStringLiteral("abc"));
    s.FinishRow();
    s.HandOverRest();
    EXPECT_EQ(sink.Calls,
              QStringList({QStringLiteral("0|0 1|10 2|20"), QStringLiteral("3|30 4|40 5|abc"),
                           QStringLiteral(" (last)")}));
}

// Fills `s` with rows [from, to) of every kind, nulls spread over columns.
void FillAllKinds(TResultStorage& s, int from, int to) {
    for (int r = from; r < to; ++r) {
        for (int c = 0; c < s.ColumnCount(); ++c) {
            if ((r * 7 + c) % 5 == 0) {
                s.AppendNull(c);
                continue;
            }
            s.AppendVariant(c, c == 7 ? QVariant(QByteArray("\0b", 2) + QByteArray::number(r))
                                      : QVariant(QStringLiteral("%1").arg(r)));
        }
        s.FinishRow();
    }
}

QStringList AllText(const TResultStorage& s) {
    QStringList out;
    for (qint64 r = 0; r < s.RowCount(); ++r)
        for (int c = 0; c < s.ColumnCount(); ++c)
            out.append(s.IsNull(r, c) ? QStringLiteral("<null>") : s.Text(r, c));
    return out;
}

// Rows gathered block by block read exactly as rows appended at once,
// whatever the block sizes (null bitmaps that do not start on a byte).
TEST(ResultStorageTest, AppendingBlocksGivesTheRowsAsAppendedAtOnce) {
    const QList<QList<int>> splits = {{0, 20}, {0, 8, 16, 20}, {0, 3, 11, 12, 20}, {0, 0, 1, 20}};
    TResultStorage whole;
    whole.Reset(AllKinds());
    FillAllKinds(whole, 0, 20);
    for (const QList<int>& split : splits) {
        TResultStorage gathered;
        for (int i = 0; i + 1 < split.size(); ++i) {
            TResultStorage block;
            block.Reset(AllKinds());
            FillAllKinds(block, split[i], split[i + 1]);
            gathered.AppendRows(block);
        }
        EXPECT_EQ(gathered.RowCount(), 20);
        EXPECT_EQ(AllText(gathered), AllText(whole)) << split.size();
        EXPECT_EQ(gathered.MemoryUsed(), whole.MemoryUsed());
    }
}

// A column the fetch turned into text after some blocks were handed over:
// the rows held turn into text the same way (bytes as hex, as SQLite's do).
TEST(ResultStorageTest, AppendingABlockWhoseColumnTurnedIntoTextConvertsTheRowsHeld) {
    const QList<TColumnInfo> columns = {{QStringLiteral("N"), ftLargeint},
                                        {QStringLiteral("X"), ftBlob}};
    TResultStorage held;
    held.Reset(columns);
    held.AppendInt(0, 5);
    held.AppendBytes(1, "\x01\xff", 2);
    held.FinishRow();
    held.AppendNull(0);
    held.AppendNull(1);
    held.FinishRow();
    TResultStorage block;
    block.Reset(columns);
    block.ConvertColumnToText(0, ftMemo);
    block.ConvertColumnToText(1, ftWideString);
    block.AppendText(0, QStringLiteral("abc"));
    block.AppendText(1, QStringLiteral("text"));
    block.FinishRow();
    held.AppendRows(block);
    ASSERT_EQ(held.RowCount(), 3);
    EXPECT_EQ(held.Kind(0), TStorageKind::Text);
    EXPECT_EQ(held.Column(0).DataType, ftMemo);
    EXPECT_EQ(AllText(held), QStringList({QStringLiteral("5"), QStringLiteral("0x01ff"),
                                          QStringLiteral("<null>"), QStringLiteral("<null>"),
                                          QStringLiteral("abc"), QStringLiteral("text")}));
}

TEST(DateTextTest, ReadsIsoFormsAndRefusesTheRest) {
    qint64 v = 0;
    EXPECT_TRUE(ParseIsoDate("2024-02-29", 10, v));
    EXPECT_EQ(v, QDate(2024, 2, 29).toJulianDay());
    EXPECT_FALSE(ParseIsoDate("2023-02-29", 10, v));
    EXPECT_FALSE(ParseIsoDate("2024-1-1", 8, v));
    EXPECT_TRUE(ParseIsoTime("23:59:59.5", 10, v));
    EXPECT_EQ(v, ((23 * 60 + 59) * 60 + 59) * 1000000LL + 500000);
    EXPECT_FALSE(ParseIsoTime("10:00:00+02", 11, v));
    EXPECT_TRUE(ParseIsoTime("10:00:00+02", 11, v, true));
    const char* dt = "1969-12-31 23:59:59.000001";
    EXPECT_TRUE(ParseIsoDateTime(dt, strlen(dt), v));
    EXPECT_EQ(v, -999999);
    EXPECT_TRUE(ParseIsoDateTime("2024-03-05T14:07:09", 19, v));
    EXPECT_FALSE(ParseIsoDateTime("infinity", 8, v));
    EXPECT_FALSE(ParseIsoDateTime("2024-03-05 14:07:09 BC", 22, v));
}

} // namespace
