// The registered databases as the store keeps them.
#include "settings/DBSettings.h"
#include "platform/data/DBConnection.h"
#include "platform/protect/Protect.h"
#include "platform/registry/Registry.h"
#include "platform/vcl/Exception.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

const QString kPath = QStringLiteral("\\Software\\Morvane Soft\\Tessaly\\Databases");

class DBListTest : public ::testing::Test {
protected:
    test::ConfigHomeGuard home;

    static TDBSettings* Entry(const QString& alias, const QString& connection) {
        TDBSettings* e = TDBSettings::Create();
        e->SetAlias(alias);
        e->SetConnectionString(connection);
        return e;
    }

    static void WriteSubkey(const QString& name, const QString& alias, const QString& stored) {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(SubKeyPath(kPath, name), true));
        reg.WriteString(QStringLiteral("DBAlias"), alias);
        reg.WriteString(QStringLiteral("ConnectionString"), stored);
    }
};

TEST_F(DBListTest, MissingKeyGivesAnEmptyListAndTheFirstSaveCreatesIt) {
    TDBList list(kPath);
    list.Add(Entry(QStringLiteral("stale"), QString()));
    list.Load();
    EXPECT_EQ(list.Count(), 0);

    list.Add(
        Entry(QStringLiteral("Sales"), QStringLiteral("Provider=SQLite;Data Source=/tmp/s.db")));
    list.Save();

    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kPath, false));
    EXPECT_EQ(reg.GetKeyNames(), QStringList{QStringLiteral("Sales")});
    ASSERT_TRUE(reg.OpenKey(SubKeyPath(kPath, QStringLiteral("Sales")), false));
    EXPECT_EQ(reg.GetValueNames(),
              (QStringList{QStringLiteral("DBAlias"), QStringLiteral("ConnectionString")}));
    EXPECT_EQ(reg.ReadString(QStringLiteral("DBAlias")), QStringLiteral("Sales"));
}

TEST_F(DBListTest, ConnectionStringIsProtectedAtRestAndPlainInMemory) {
    const QString secret =
        QStringLiteral("Provider=PostgreSQL;Host=db;User ID=me;Password=hunter2");
    {
        TDBList list(kPath);
        list.Add(Entry(QStringLiteral("Prod"), secret));
        list.Save();
    }
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(SubKeyPath(kPath, QStringLiteral("Prod")), false));
    const QString stored = reg.ReadString(QStringLiteral("ConnectionString"));
    EXPECT_TRUE(IsProtectedText(stored));
    EXPECT_FALSE(stored.contains(QStringLiteral("hunter2")));

    TDBList list(kPath);
    list.Load();
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Items(0)->ConnectionString(), secret);
    EXPECT_EQ(list.Items(0)->Connection()->ConnectionString(), secret);
}

TEST_F(DBListTest, SaveReplacesTheWholeKeyAndKeepsListOrder) {
    WriteSubkey(QStringLiteral("Old"), QStringLiteral("Old"), QString());
    TDBList list(kPath);
    for (const char* alias : {"Zeta", "alpha", "Mid"})
        list.Add(Entry(QLatin1String(alias), QString()));
    list.Save();

    TDBList again(kPath);
    again.Load();
    ASSERT_EQ(again.Count(), 3);
    EXPECT_EQ(again.Items(0)->Alias(), QStringLiteral("Zeta"));
    EXPECT_EQ(again.Items(1)->Alias(), QStringLiteral("alpha"));
    EXPECT_EQ(again.Items(2)->Alias(), QStringLiteral("Mid"));
}

TEST_F(DBListTest, AliasComesFromTheValueNotTheSubkeyName) {
    WriteSubkey(QStringLiteral("RenamedByHand"), QStringLiteral("Sales"), QString());
    TDBList list(kPath);
    list.Load();
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Items(0)->Alias(), QStringLiteral("Sales"));

    list.Save();
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kPath, false));
    EXPECT_EQ(reg.GetKeyNames(), QStringList{QStringLiteral("Sales")});
}

TEST_F(DBListTest, MissingValuesReadAsEmptyAndPlainStringsPassThrough) {
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(SubKeyPath(kPath, QStringLiteral("Bare")), true));
    }
    WriteSubkey(QStringLiteral("Hand"), QStringLiteral("Hand"),
                QStringLiteral("Provider=SQLite;Data Source=/tmp/hand.db"));
    TDBList list(kPath);
    list.Load();
    ASSERT_EQ(list.Count(), 2);
    // Without "DBAlias" the subkey's name is the alias, so the next save
    // cannot write the entry onto the Databases key itself.
    EXPECT_EQ(list.Items(0)->Alias(), QStringLiteral("Bare"));
    EXPECT_EQ(list.Items(0)->ConnectionString(), QString());
    EXPECT_EQ(list.Items(1)->ConnectionString(),
              QStringLiteral("Provider=SQLite;Data Source=/tmp/hand.db"));
}

TEST_F(DBListTest, WrongValueKindStopsTheLoadKeepingWhatWasRead) {
    WriteSubkey(QStringLiteral("First"), QStringLiteral("First"), QString());
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(SubKeyPath(kPath, QStringLiteral("Second")), true));
        reg.WriteInteger(QStringLiteral("DBAlias"), 7);
    }
    WriteSubkey(QStringLiteral("Third"), QStringLiteral("Third"), QString());
    TDBList list(kPath);
    try {
        list.Load();
        FAIL() << "the load should fail";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Invalid data type for 'DBAlias'"));
    }
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Items(0)->Alias(), QStringLiteral("First"));
}

TEST_F(DBListTest, TamperedProtectedStringSurvivesAndOpeningSaysWhy) {
    QString stored = ProtectText(QStringLiteral("Provider=SQLite;Data Source=/tmp/x.db"));
    stored[stored.size() - 3] =
        stored[stored.size() - 3] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    WriteSubkey(QStringLiteral("Broken"), QStringLiteral("Broken"), stored);

    TDBList list(kPath);
    list.Load();
    ASSERT_EQ(list.Count(), 1);
    TDBSettings* entry = list.Items(0);
    EXPECT_TRUE(entry->HasUnreadableConnectionString());
    EXPECT_THROW(entry->Open(), Exception);
    EXPECT_FALSE(entry->Connection()->Connected());

    list.Save();
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(SubKeyPath(kPath, QStringLiteral("Broken")), false));
    EXPECT_EQ(reg.ReadString(QStringLiteral("ConnectionString")), stored);
}

TEST_F(DBListTest, IndexOfAliasIgnoresLetterCaseOnly) {
    TDBList list(kPath);
    list.Add(Entry(QStringLiteral("Sales"), QString()));
    list.Add(Entry(QStringLiteral("Ärger"), QString()));
    list.Add(Entry(QStringLiteral("SALES"), QString()));
    struct Case {
        const char* alias;
        int index;
    };
    for (const Case& c :
         {Case{"sales", 0}, Case{"SaLeS", 0}, Case{"ärger", 1}, Case{"Sales ", -1}, Case{"", -1}}) {
        EXPECT_EQ(list.IndexOfAlias(QString::fromUtf8(c.alias)), c.index) << c.alias;
    }
}

TEST_F(DBListTest, RemovingAnEntryKeepsItsConnectionUsable) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("keep.db"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    TDBList list(kPath);
    TDBSettings* entry =
        Entry(QStringLiteral("Keep"), QStringLiteral("Provider=SQLite;Data Source=") + file);
    list.Add(entry);
    entry->Open();
    list.Delete(0);
    list.Clear();
    EXPECT_TRUE(entry->Connection()->Connected());
    entry->Connection()->Close();
}

TEST(AliasProblem, RefusesAliasesThatCannotNameOneSubkey) {
    EXPECT_FALSE(AliasProblem(QString()).isEmpty());
    // Blanks alone show as nothing in the tree and in every message.
    for (const char* blanks : {" ", "   ", "\t", " \u3000 "})
        EXPECT_EQ(AliasProblem(QString::fromUtf8(blanks)),
                  QStringLiteral("The alias name must not be empty!"))
            << blanks;
    EXPECT_TRUE(AliasProblem(QStringLiteral(" a ")).isEmpty()) << "blanks around a name are kept";
    EXPECT_FALSE(AliasProblem(QStringLiteral("a\\b")).isEmpty());
    EXPECT_TRUE(AliasProblem(QStringLiteral("Sales 2024")).isEmpty());
    EXPECT_TRUE(AliasProblem(QStringLiteral("a/b")).isEmpty());
}

} // namespace
