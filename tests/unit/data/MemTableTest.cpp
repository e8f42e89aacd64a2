#include "platform/data/MemTable.h"
#include "platform/vcl/Exception.h"

#include <gtest/gtest.h>

// Readable QString values in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

using namespace tessaly;

namespace {

// The three fields of the parameter dialog's table.
class MemTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        table_.SetName(QStringLiteral("MTParams"));
        table_.AddFieldDef(QStringLiteral("PARAM_NAME"), ftString, 255);
        table_.AddFieldDef(QStringLiteral("PARAM_VALUE"), ftString, 255);
        table_.AddFieldDef(QStringLiteral("IS_NULL"), ftBoolean);
        table_.Open();
    }
    void AddRow(const QString& name, const QVariant& value) {
        table_.Append();
        table_.SetFieldValue(QStringLiteral("PARAM_NAME"), name);
        table_.SetFieldValue(QStringLiteral("PARAM_VALUE"), value);
        table_.SetFieldValue(QStringLiteral("IS_NULL"), !value.isValid());
        table_.Post();
    }
    QString ErrorOf(const std::function<void()>& f) {
        try {
            f();
        } catch (const Exception& e) {
            return e.Message();
        }
        return QStringLiteral("<no error>");
    }
    TMemTable table_;
};

TEST_F(MemTableTest, KeepsRecordsInOrderWithNullOrTextValues) {
    AddRow(QStringLiteral("id"), QStringLiteral("5"));
    AddRow(QStringLiteral("name"), QVariant());
    AddRow(QStringLiteral("empty"), QString(QLatin1String("")));
    EXPECT_EQ(table_.RecordCount(), 3);
    EXPECT_EQ(table_.RecNo(), 3) << "the last appended record stays current";
    ASSERT_EQ(table_.FieldCount(), 3);
    EXPECT_EQ(table_.Fields(1)->Size(), 255);
    EXPECT_EQ(table_.Fields(2)->DataType(), ftBoolean);

    QStringList seen;
    for (table_.First(); !table_.Eof(); table_.Next()) {
        const TField* value = table_.FieldByName(QStringLiteral("PARAM_VALUE"));
        seen.append(table_.Fields(0)->AsString() + u'=' +
                    (value->IsNull() ? QStringLiteral("<null>") : value->AsString()) + u'/' +
                    table_.Fields(2)->AsString());
    }
    EXPECT_EQ(seen, QStringList({QStringLiteral("id=5/False"), QStringLiteral("name=<null>/True"),
                                 QStringLiteral("empty=/False")}));
}

TEST_F(MemTableTest, CutsTextToTheFieldSize) {
    AddRow(QStringLiteral("long"), QString(300, u'x'));
    EXPECT_EQ(table_.Fields(1)->AsString().size(), 255);
}

TEST_F(MemTableTest, EditAndCancelRestoreOrDropTheRecord) {
    AddRow(QStringLiteral("a"), QStringLiteral("1"));
    table_.Edit();
    table_.SetFieldValue(1, QStringLiteral("2"));
    EXPECT_EQ(table_.Fields(1)->AsString(), QStringLiteral("2"));
    table_.Cancel();
    EXPECT_EQ(table_.Fields(1)->AsString(), QStringLiteral("1"));
    table_.Append();
    EXPECT_EQ(table_.RecordCount(), 2);
    table_.Cancel();
    EXPECT_EQ(table_.RecordCount(), 1);
    EXPECT_EQ(table_.State(), TMemTable::dsBrowse);
}

TEST_F(MemTableTest, RefusesWritesOutsideEditingAndBadValues) {
    AddRow(QStringLiteral("a"), QStringLiteral("1"));
    EXPECT_EQ(ErrorOf([&] { table_.SetFieldValue(1, QStringLiteral("x")); }),
              QStringLiteral("MTParams: Dataset not in edit or insert mode"));
    table_.Edit();
    EXPECT_EQ(ErrorOf([&] { table_.SetFieldValue(2, QStringLiteral("maybe")); }),
              QStringLiteral("MTParams: 'maybe' is not a valid value for field 'IS_NULL'"));
    EXPECT_EQ(ErrorOf([&] { table_.FieldValue(QStringLiteral("nope")); }),
              QStringLiteral("MTParams: Field 'nope' not found"));
    EXPECT_EQ(table_.Fields(1)->AsString(), QStringLiteral("1")) << "nothing lost";
}

TEST_F(MemTableTest, ClosingEmptiesAndReopeningStartsAfresh) {
    AddRow(QStringLiteral("a"), QStringLiteral("1"));
    table_.Close();
    EXPECT_EQ(table_.RecordCount(), 0);
    table_.Open();
    EXPECT_TRUE(table_.IsEmpty());
    EXPECT_TRUE(table_.Eof());
}

} // namespace
