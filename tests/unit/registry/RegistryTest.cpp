/*
 * Exercises TRegistry, the key and value store, and TRegistryBatch through their public calls. A
 * ConfigHomeGuard member gives each test an empty store in its own config home. The tests pin down
 * exact error texts, case-insensitive names that keep the first spelling, listing in creation
 * order, recursive deletion, and paths relative to the open key. They also cover each kind's
 * reported size and raw bytes. For batches: one left without Commit undoes its writes, another
 * connection sees nothing until Commit, and a nested batch that ends uncommitted undoes only its
 * own part.
 */
#include "platform/registry/Registry.h"
#include "platform/vcl/Exception.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <thread>

using namespace tessaly;

namespace {

// The message of the Exception that fn throws, or a note that it threw none.
QString errorOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const Exception& e) {
        return e.Message();
    }
    return QStringLiteral("<no exception>");
}

// The guard is a member, so it is built before each test body and its SetUp; RegistryBatchTest
// inherits it.
class RegistryTest : public ::testing::Test {
protected:
    test::ConfigHomeGuard home;
};

// One value of each kind is written, then read with mismatched readers. A missing name gives
// "Failed to get data", and a kind mismatch gives "Invalid data type", each with the name in
// single quotes.
TEST_F(RegistryTest, ReadErrorsUseTheRegistryTexts) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Errors"), true));
    reg.WriteString(QStringLiteral("Text"), QStringLiteral("abc"));
    reg.WriteExpandString(QStringLiteral("Expand"), QStringLiteral("%HOME%"));
    reg.WriteInteger(QStringLiteral("Number"), 5);
    reg.WriteBinaryData(QStringLiteral("Bytes"), QByteArray("\x01\x02", 2));
    reg.WriteMultiString(QStringLiteral("List"), {QStringLiteral("a")});

    struct Case {
        const char* what;
        std::function<void()> read;
        QString expected;
    };
    // ReadString rejects integers, binary and multi-strings but accepts expand strings. ReadBool
    // rejects binary even though bools are stored as integers.
    const Case cases[] = {
        {"missing integer", [&] { reg.ReadInteger(QStringLiteral("Nope")); },
         QStringLiteral("Failed to get data for 'Nope'")},
        {"missing bool", [&] { reg.ReadBool(QStringLiteral("Nope")); },
         QStringLiteral("Failed to get data for 'Nope'")},
        {"missing binary", [&] { reg.ReadBinaryData(QStringLiteral("Nope")); },
         QStringLiteral("Failed to get data for 'Nope'")},
        {"missing raw",
         [&] {
             TRegDataType kind;
             reg.ReadRaw(QStringLiteral("Nope"), kind);
         },
         QStringLiteral("Failed to get data for 'Nope'")},
        {"integer from string", [&] { reg.ReadInteger(QStringLiteral("Text")); },
         QStringLiteral("Invalid data type for 'Text'")},
        {"bool from binary", [&] { reg.ReadBool(QStringLiteral("Bytes")); },
         QStringLiteral("Invalid data type for 'Bytes'")},
        {"string from integer", [&] { reg.ReadString(QStringLiteral("Number")); },
         QStringLiteral("Invalid data type for 'Number'")},
        {"string from binary", [&] { reg.ReadString(QStringLiteral("Bytes")); },
         QStringLiteral("Invalid data type for 'Bytes'")},
        {"string from multi-string", [&] { reg.ReadString(QStringLiteral("List")); },
         QStringLiteral("Invalid data type for 'List'")},
        {"binary from string", [&] { reg.ReadBinaryData(QStringLiteral("Text")); },
         QStringLiteral("Invalid data type for 'Text'")},
        {"multi-string from integer", [&] { reg.ReadMultiString(QStringLiteral("Number")); },
         QStringLiteral("Invalid data type for 'Number'")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf(c.read), c.expected) << c.what;

    // What is not an error: a missing string reads empty, both string kinds read.
    EXPECT_EQ(reg.ReadString(QStringLiteral("Nope")), QString());
    // An expand string reads back verbatim, with %HOME% left unexpanded.
    EXPECT_EQ(reg.ReadString(QStringLiteral("Expand")), QStringLiteral("%HOME%"));
    // A missing multi-string, like a missing string, reads as empty instead of throwing.
    EXPECT_EQ(reg.ReadMultiString(QStringLiteral("Nope")), QStringList());
}

// Five refused writes must all give the same message and keep "old": no open key, a read-only
// open, raw bytes that do not fit the kind, a key deleted by another object, and a root key that
// refuses to create.
TEST_F(RegistryTest, RefusedWritesSayFailedToSetAndChangeNothing) {
    {
        TRegistry setup;
        ASSERT_TRUE(setup.OpenKey(QStringLiteral("\\Software\\Locked"), true));
        setup.WriteString(QStringLiteral("Kept"), QStringLiteral("old"));
    }
    const QString expected = QStringLiteral("Failed to set data for 'Kept'");

    // This object never opened a key, so a write has nowhere to go.
    TRegistry noKey;
    EXPECT_EQ(errorOf([&] { noKey.WriteString(QStringLiteral("Kept"), QStringLiteral("x")); }),
              expected);

    TRegistry readOnly;
    ASSERT_TRUE(readOnly.OpenKeyReadOnly(QStringLiteral("\\Software\\Locked")));
    EXPECT_EQ(errorOf([&] { readOnly.WriteInteger(QStringLiteral("Kept"), 1); }), expected);
    // DeleteValue on a read-only open reports refusal by returning false, not by throwing.
    EXPECT_FALSE(readOnly.DeleteValue(QStringLiteral("Kept")));
    EXPECT_EQ(readOnly.ReadString(QStringLiteral("Kept")), QStringLiteral("old"));

    TRegistry malformed;
    ASSERT_TRUE(malformed.OpenKey(QStringLiteral("\\Software\\Locked"), false));
    // Three bytes cannot be an integer, which is stored as four bytes.
    EXPECT_EQ(errorOf([&] {
                  malformed.WriteRaw(QStringLiteral("Kept"), TRegDataType::rdInteger, "abc");
              }),
              expected);
    // 0xff 0xfe is not valid UTF-8, and raw string bytes are UTF-8 as
    // RawBytesFollowTheDocumentedEncoding shows.
    EXPECT_EQ(errorOf([&] {
                  malformed.WriteRaw(QStringLiteral("Kept"), TRegDataType::rdString,
                                     QByteArray("\xff\xfe", 2));
              }),
              expected);
    EXPECT_EQ(malformed.ReadString(QStringLiteral("Kept")), QStringLiteral("old"));

    // A key deleted behind the back of an open registry object is not revived
    // by writing to it.
    TRegistry other;
    // other removes the key that malformed still has open.
    ASSERT_TRUE(other.DeleteKey(QStringLiteral("\\Software\\Locked")));
    EXPECT_EQ(errorOf([&] { malformed.WriteString(QStringLiteral("Kept"), QStringLiteral("x")); }),
              expected);
    // The failed write must not have brought the key back.
    EXPECT_FALSE(other.KeyExists(QStringLiteral("\\Software\\Locked")));

    TRegistry elsewhere;
    elsewhere.SetRootKey(TRootKey::HKEY_LOCAL_MACHINE);
    // Under this root even OpenKey with create returns false, so the following write has no key.
    EXPECT_FALSE(elsewhere.OpenKey(QStringLiteral("\\Software"), true));
    EXPECT_EQ(errorOf([&] { elsewhere.WriteString(QStringLiteral("Kept"), QStringLiteral("x")); }),
              expected);
}

// Key and value names match case-insensitively, including non-ASCII: Ä and ä, Ί and ί, and a final
// Σ against ς. The spelling used at creation is the one kept and listed.
TEST_F(RegistryTest, NamesIgnoreCaseAndKeepTheFirstSpelling) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Ärger\\ΣΊΣΥΦΟΣ"), true));
    reg.WriteString(QStringLiteral("Wert"), QStringLiteral("one"));
    reg.WriteString(QStringLiteral("WERT"), QStringLiteral("two")); // same value
    reg.CloseKey();

    // Every letter in another case, with the last Σ written as final sigma.
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\SOFTWARE\\äRGER\\σίσυφος"), false));
    // Only the first spelling is listed, although the second write replaced the data.
    EXPECT_EQ(reg.GetValueNames(), QStringList{QStringLiteral("Wert")});
    EXPECT_EQ(reg.ReadString(QStringLiteral("wErT")), QStringLiteral("two"));
    EXPECT_TRUE(reg.ValueExists(QStringLiteral("WERT")));
    EXPECT_TRUE(reg.DeleteValue(QStringLiteral("wert")));
    EXPECT_FALSE(reg.ValueExists(QStringLiteral("Wert")));

    // Succeeds on the existing key rather than making a second one, and the listing still shows
    // the first spelling.
    ASSERT_TRUE(reg.CreateKey(QStringLiteral("\\software\\ÄRGER")));
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\software"), false));
    EXPECT_EQ(reg.GetKeyNames(), QStringList{QStringLiteral("Ärger")});
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\"), false));
    // The root's only child is listed as first spelled, not as "software".
    EXPECT_EQ(reg.GetKeyNames(), QStringList{QStringLiteral("Software")});
    // Letters that differ in more than case stay apart.
    EXPECT_FALSE(reg.KeyExists(QStringLiteral("\\Software\\Arger")));
}

TEST_F(RegistryTest, KeysAndValuesEnumerateInCreationOrder) {
    TRegistry reg;
    // Creation order is not sorted order, so Zulu, alpha, Mike and z, A, m show whether the store
    // sorts.
    for (const char* name : {"Zulu", "alpha", "Mike"})
        ASSERT_TRUE(reg.CreateKey(QStringLiteral("\\Order\\") + QLatin1String(name)));
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Order"), false));
    for (const char* name : {"z", "A", "m"})
        reg.WriteInteger(QLatin1String(name), 1);

    reg.WriteString(QStringLiteral("Z"), QStringLiteral("rewritten")); // keeps its place
    // Deleting A under the name a and writing it again gives it a fresh place at the end and the
    // new spelling a.
    ASSERT_TRUE(reg.DeleteValue(QStringLiteral("a")));
    reg.WriteInteger(QStringLiteral("a"), 2); // comes back last
    ASSERT_TRUE(reg.DeleteKey(QStringLiteral("Zulu")));
    // zulu likewise becomes a new key, spelled anew and placed last.
    ASSERT_TRUE(reg.CreateKey(QStringLiteral("zulu")));

    // z kept its first place and spelling through the rewrite as Z.
    EXPECT_EQ(reg.GetValueNames(),
              (QStringList{QStringLiteral("z"), QStringLiteral("m"), QStringLiteral("a")}));
    EXPECT_EQ(reg.GetKeyNames(), (QStringList{QStringLiteral("alpha"), QStringLiteral("Mike"),
                                              QStringLiteral("zulu")}));
    // The rewrite also changed z's kind from integer to string.
    EXPECT_EQ(reg.GetDataType(QStringLiteral("z")), TRegDataType::rdString);
}

// Deleting a key removes its whole subtree, matched case-insensitively, and leaves siblings alone.
TEST_F(RegistryTest, DeleteKeyRemovesEverythingBelowIt) {
    TRegistry reg;
    for (const char* path : {"\\Tree\\A\\B\\C", "\\Tree\\A\\D", "\\Tree\\Sibling"}) {
        ASSERT_TRUE(reg.OpenKey(QLatin1String(path), true));
        reg.WriteString(QStringLiteral("V"), QLatin1String(path));
    }

    EXPECT_TRUE(reg.DeleteKey(QStringLiteral("\\tree\\a")));
    for (const char* path : {"\\Tree\\A", "\\Tree\\A\\B", "\\Tree\\A\\B\\C", "\\Tree\\A\\D"})
        EXPECT_FALSE(reg.KeyExists(QLatin1String(path))) << path;
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Tree\\Sibling"), false));
    EXPECT_EQ(reg.ReadString(QStringLiteral("V")), QStringLiteral("\\Tree\\Sibling"));

    // A key made again under the same name starts empty.
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Tree\\A\\B"), true));
    // B's old value does not come back with the recreated key.
    EXPECT_TRUE(reg.GetValueNames().isEmpty());
    EXPECT_FALSE(reg.HasSubKeys());

    // Deleting a missing key, or the root, returns false and removes nothing.
    EXPECT_FALSE(reg.DeleteKey(QStringLiteral("\\Tree\\Missing")));
    EXPECT_FALSE(reg.DeleteKey(QStringLiteral("\\"))); // the root stays
    EXPECT_TRUE(reg.KeyExists(QStringLiteral("\\Tree\\Sibling")));
}

// A leading backslash makes a path absolute. Otherwise it is joined to the open key, or to the
// root when none is open. CurrentPath is reported without the leading backslash.
TEST_F(RegistryTest, PathsAreAbsoluteWithBackslashAndRelativeToTheOpenKey) {
    TRegistry reg;
    EXPECT_FALSE(reg.HasCurrentKey());
    // Without an open key a relative path starts at the root.
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("Software\\Vendor"), true));
    EXPECT_EQ(reg.CurrentPath(), QStringLiteral("Software\\Vendor"));

    // Joined to the open key: Software\Vendor plus App\Sub gives Software\Vendor\App\Sub.
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("App\\Sub"), true)); // below Software\Vendor
    EXPECT_EQ(reg.CurrentPath(), QStringLiteral("Software\\Vendor\\App\\Sub"));
    EXPECT_TRUE(reg.KeyExists(QStringLiteral("\\Software\\Vendor\\App")));
    EXPECT_FALSE(reg.KeyExists(QStringLiteral("\\App")));

    // A failed open leaves the open key as it was.
    EXPECT_FALSE(reg.OpenKey(QStringLiteral("Missing"), false));
    EXPECT_EQ(reg.CurrentPath(), QStringLiteral("Software\\Vendor\\App\\Sub"));
    // The failed open without create made no key.
    EXPECT_FALSE(reg.KeyExists(QStringLiteral("\\Software\\Vendor\\App\\Sub\\Missing")));

    // Doubled and trailing backslashes name the same key.
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\\\Software\\\\Vendor\\App\\"), false));
    EXPECT_EQ(reg.CurrentPath(), QStringLiteral("Software\\Vendor\\App"));
    // KeyExists and DeleteKey resolve relative names against the open key too.
    EXPECT_TRUE(reg.KeyExists(QStringLiteral("Sub")));
    EXPECT_TRUE(reg.DeleteKey(QStringLiteral("Sub")));
    EXPECT_FALSE(reg.KeyExists(QStringLiteral("\\Software\\Vendor\\App\\Sub")));

    reg.CloseKey();
    EXPECT_FALSE(reg.HasCurrentKey());
    // With no key open, the same relative path resolves from the root.
    EXPECT_TRUE(reg.KeyExists(QStringLiteral("Software\\Vendor\\App")));
}

// Sizes follow each kind's rule. Strings count UTF-16 units plus a terminating NUL, at two bytes
// each. Integers and bools take four bytes. Binary and unknown kinds take their byte count.
TEST_F(RegistryTest, ValuesKeepTheirKindDataAndRegistrySize) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Types"), true));
    const QByteArray bytes("\x00\xff\x10\x00", 4);
    const QStringList list{QStringLiteral("a"), QString(), QStringLiteral("bä")};
    reg.WriteString(QStringLiteral("Empty"), QString());
    reg.WriteString(QStringLiteral("Wide"), QStringLiteral("ä€😀"));
    reg.WriteExpandString(QStringLiteral("Expand"), QStringLiteral("$HOME/x"));
    reg.WriteInteger(QStringLiteral("Min"), std::numeric_limits<std::int32_t>::min());
    reg.WriteInteger(QStringLiteral("Max"), std::numeric_limits<std::int32_t>::max());
    reg.WriteBool(QStringLiteral("True"), true);
    reg.WriteBinaryData(QStringLiteral("Bytes"), bytes);
    reg.WriteBinaryData(QStringLiteral("NoBytes"), QByteArray());
    reg.WriteMultiString(QStringLiteral("List"), list);
    reg.WriteMultiString(QStringLiteral("NoList"), {});
    // An unknown kind keeps its bytes as given, and ReadBinaryData reads them back.
    reg.WriteRaw(QStringLiteral("Other"), TRegDataType::rdUnknown, QByteArray("\x01\x02\x03"));
    // An empty name addresses the key's unnamed value.
    reg.WriteString(QString(), QStringLiteral("default")); // the unnamed value

    struct Case {
        const char* name;
        TRegDataType kind;
        int size;
    };
    // Worked List size: "a" is 1+1 units, "" is 0+1, "bä" is 2+1, plus one final NUL, for 7 units
    // or 14 bytes. An empty list is that final NUL alone, 2 bytes, as is an empty string.
    const Case cases[] = {
        {"Empty", TRegDataType::rdString, 2},
        {"Wide", TRegDataType::rdString, (4 + 1) * 2}, // the emoji is two UTF-16 units
        {"Expand", TRegDataType::rdExpandString, (7 + 1) * 2},
        {"Min", TRegDataType::rdInteger, 4},
        {"True", TRegDataType::rdInteger, 4},
        {"Bytes", TRegDataType::rdBinary, 4},
        {"NoBytes", TRegDataType::rdBinary, 0},
        {"List", TRegDataType::rdMultiString, (2 + 1 + 3 + 1) * 2},
        {"NoList", TRegDataType::rdMultiString, 2},
        {"Other", TRegDataType::rdUnknown, 3},
        {"", TRegDataType::rdString, (7 + 1) * 2},
    };
    for (const Case& c : cases) {
        TRegDataInfo info;
        ASSERT_TRUE(reg.GetDataInfo(QLatin1String(c.name), info)) << c.name;
        EXPECT_EQ(info.RegData, c.kind) << c.name;
        EXPECT_EQ(info.DataSize, c.size) << c.name;
        EXPECT_EQ(reg.GetDataSize(QLatin1String(c.name)), c.size) << c.name;
    }
    // A missing value reports size -1 and kind rdUnknown instead of throwing.
    EXPECT_EQ(reg.GetDataSize(QStringLiteral("Nope")), -1);
    EXPECT_EQ(reg.GetDataType(QStringLiteral("Nope")), TRegDataType::rdUnknown);

    EXPECT_EQ(reg.ReadString(QStringLiteral("Wide")), QStringLiteral("ä€😀"));
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("Min")), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("Max")), std::numeric_limits<std::int32_t>::max());
    // WriteBool(true) is stored as the integer 1.
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("True")), 1);
    EXPECT_EQ(reg.ReadBinaryData(QStringLiteral("Bytes")), bytes);
    EXPECT_EQ(reg.ReadBinaryData(QStringLiteral("NoBytes")), QByteArray());
    EXPECT_EQ(reg.ReadBinaryData(QStringLiteral("Other")), QByteArray("\x01\x02\x03"));
    EXPECT_EQ(reg.ReadMultiString(QStringLiteral("List")), list);
    EXPECT_EQ(reg.ReadMultiString(QStringLiteral("NoList")), QStringList());
    EXPECT_EQ(reg.ReadString(QString()), QStringLiteral("default"));

    // Booleans are DWORDs: any non-zero value is true.
    reg.WriteInteger(QStringLiteral("Flag"), -7);
    EXPECT_TRUE(reg.ReadBool(QStringLiteral("Flag")));
    // false is stored as the integer 0.
    reg.WriteBool(QStringLiteral("Flag"), false);
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("Flag")), 0);
    EXPECT_FALSE(reg.ReadBool(QStringLiteral("Flag")));

    // A value may change its kind.
    reg.WriteInteger(QStringLiteral("Wide"), 3);
    EXPECT_EQ(reg.GetDataType(QStringLiteral("Wide")), TRegDataType::rdInteger);
}

// Raw bytes differ from the sizes above. An integer is four little-endian bytes, so -2 is fe ff ff
// ff. A string is UTF-8 with no terminator, so ä is c3 a4. A multi-string is UTF-8 items, each
// followed by a NUL.
TEST_F(RegistryTest, RawBytesFollowTheDocumentedEncoding) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Raw"), true));
    reg.WriteInteger(QStringLiteral("Dword"), -2);
    reg.WriteString(QStringLiteral("Text"), QStringLiteral("ä"));
    reg.WriteMultiString(QStringLiteral("List"), {QStringLiteral("a"), QStringLiteral("b")});

    struct Case {
        const char* name;
        TRegDataType kind;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"Dword", TRegDataType::rdInteger, QByteArray("\xfe\xff\xff\xff", 4)},
        {"Text", TRegDataType::rdString, QByteArray("\xc3\xa4")},
        {"List", TRegDataType::rdMultiString, QByteArray("a\0b\0", 4)},
    };
    for (const Case& c : cases) {
        // Preset to rdUnknown so a match proves ReadRaw set the kind.
        TRegDataType kind = TRegDataType::rdUnknown;
        EXPECT_EQ(reg.ReadRaw(QLatin1String(c.name), kind), c.bytes) << c.name;
        EXPECT_EQ(kind, c.kind) << c.name;
        // Written back raw, the value reads as before.
        reg.WriteRaw(QStringLiteral("Copy"), c.kind, c.bytes);
        TRegDataType copyKind = TRegDataType::rdUnknown;
        EXPECT_EQ(reg.ReadRaw(QStringLiteral("Copy"), copyKind), c.bytes) << c.name;
        EXPECT_EQ(copyKind, c.kind) << c.name;
    }
    // Raw bytes 2a 00 00 00 of kind rdInteger read as 42, so a correct raw write is an ordinary
    // write.
    reg.WriteRaw(QStringLiteral("Copy"), TRegDataType::rdInteger, QByteArray("\x2a\0\0\0", 4));
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("Copy")), 42);
}

// The store is located from the current config home when a TRegistry is made. After a second
// guard, a new object sees none of the first home's keys.
TEST_F(RegistryTest, EachRegistryObjectFollowsTheConfigFolder) {
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Here"), true));
        reg.WriteInteger(QStringLiteral("V"), 1);
    }
    test::ConfigHomeGuard elsewhere;
    TRegistry reg;
    EXPECT_FALSE(reg.KeyExists(QStringLiteral("\\Here")));
    // The store file and its folder both move under the new guard's path.
    EXPECT_EQ(HiveFileName(), elsewhere.path() + QStringLiteral("/Tessaly/settings.hive"));
    EXPECT_EQ(SettingsFolder(), elsewhere.path() + QStringLiteral("/Tessaly"));
}

class RegistryBatchTest : public RegistryTest {
protected:
    // Runs after the inherited guard is built, so each batch test starts with \App\Keep holding
    // Name and Count, and with \App\Doomed\Child.
    void SetUp() override {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\App\\Keep"), true));
        reg.WriteString(QStringLiteral("Name"), QStringLiteral("before"));
        reg.WriteInteger(QStringLiteral("Count"), 1);
        ASSERT_TRUE(reg.CreateKey(QStringLiteral("\\App\\Doomed\\Child")));
    }

    // What the store holds, as text, read through a fresh registry object.
    static QString snapshot(const QString& path = QStringLiteral("\\App")) {
        TRegistry reg;
        // A missing key snapshots as an empty string.
        if (!reg.OpenKey(path, false))
            return QString();
        // Builds path{name=hex;...child{...}} recursively in listing order, so two snapshots are
        // equal only when names, raw bytes and structure match. Kinds themselves are not recorded.
        QString text = path + QLatin1Char('{');
        for (const QString& name : reg.GetValueNames()) {
            TRegDataType kind;
            text += name + QLatin1Char('=') + QString::fromLatin1(reg.ReadRaw(name, kind).toHex()) +
                    QLatin1Char(';');
        }
        for (const QString& key : reg.GetKeyNames())
            text += snapshot(path + QLatin1Char('\\') + key);
        return text + QLatin1Char('}');
    }

    // A settings import that changes, creates and deletes keys, then fails.
    static void importThatFails() {
        // The exception leaves the function with the batch uncommitted. The test expects this to
        // undo the changed and deleted value, the deleted subtree and the new keys alike.
        TRegistryBatch batch;
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\App\\Keep"), true));
        reg.WriteString(QStringLiteral("Name"), QStringLiteral("after"));
        reg.DeleteValue(QStringLiteral("Count"));
        ASSERT_TRUE(reg.DeleteKey(QStringLiteral("\\App\\Doomed")));
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\App\\New\\Deep"), true));
        reg.WriteBinaryData(QStringLiteral("Blob"), "xyz");
        throw Exception(QStringLiteral("import failed half-way"));
    }
};

TEST_F(RegistryBatchTest, AFailedBatchLeavesTheStoreAsItWas) {
    const QString before = snapshot();
    // The batch's own exception reaches the caller with its message intact.
    EXPECT_EQ(errorOf(importThatFails), QStringLiteral("import failed half-way"));
    EXPECT_EQ(snapshot(), before);

    // The store works normally afterwards, outside any batch.
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\App\\Keep"), false));
    reg.WriteInteger(QStringLiteral("Count"), 2);
    // The key created inside the failed batch did not survive.
    EXPECT_EQ(TRegistry().KeyExists(QStringLiteral("\\App\\New")), false);
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\App\\Keep"), false));
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("Count")), 2);
}

TEST_F(RegistryBatchTest, OthersSeeACommittedBatchWholeAndNothingBefore) {
    // Another thread has its own connection, as another instance would.
    auto seenElsewhere = [] {
        QString seen;
        std::thread reader([&] { seen = snapshot(); });
        reader.join();
        return seen;
    };
    const QString before = snapshot();
    {
        TRegistryBatch batch;
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\App\\Keep"), false));
        reg.WriteString(QStringLiteral("Name"), QStringLiteral("after"));
        ASSERT_TRUE(reg.CreateKey(QStringLiteral("\\App\\Added")));
        // Inside the batch this object sees its own write, while the other thread still sees the
        // old snapshot.
        EXPECT_EQ(reg.ReadString(QStringLiteral("Name")), QStringLiteral("after")); // own view
        EXPECT_EQ(seenElsewhere(), before);
        batch.Commit();
    }
    const QString after = snapshot();
    EXPECT_NE(after, before);
    EXPECT_TRUE(after.contains(QStringLiteral("\\App\\Added{}")));
    // After Commit the other connection sees the whole batch at once.
    EXPECT_EQ(seenElsewhere(), after);
}

// The inner batch ends without Commit, so its writes of Count and Extra are undone. The outer
// write of 10 stays and is committed.
TEST_F(RegistryBatchTest, AnInnerBatchThatFailsUndoesOnlyItsOwnChanges) {
    {
        TRegistryBatch outer;
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\App\\Keep"), false));
        reg.WriteInteger(QStringLiteral("Count"), 10);
        {
            TRegistryBatch inner;
            reg.WriteInteger(QStringLiteral("Count"), 20);
            reg.WriteInteger(QStringLiteral("Extra"), 1);
        }
        EXPECT_EQ(reg.ReadInteger(QStringLiteral("Count")), 10);
        EXPECT_FALSE(reg.ValueExists(QStringLiteral("Extra")));
        outer.Commit();
    }
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\App\\Keep"), false));
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("Count")), 10);
    EXPECT_FALSE(reg.ValueExists(QStringLiteral("Extra")));
}

} // namespace
