/*
 * Checks the text protection calls through their results alone. ProtectText seals a string into a
 * text that begins with a fixed version prefix, and UnprotectText opens it again. IsProtectedText
 * tells sealed from plain text by that prefix. Each test gets a fresh ConfigHomeGuard member, so
 * the key file named by KeyFileName starts absent and the tests can watch when it appears, its
 * size and its mode. Damaged texts and damaged keys must throw an Exception whose message never
 * contains the secret.
 */
#include "platform/protect/Protect.h"
#include "platform/registry/Registry.h"
#include "platform/vcl/Exception.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace tessaly;

namespace {

// The probe "s3cr" used below is a piece of this password, so any check for it catches the secret
// showing up in a sealed text or an error message.
const QString Secret = QStringLiteral("Provider=PostgreSQL;Host=db;User ID=me;Password=s3cr€t");

// Returns only the permission bits, for example 0600, or -1 when stat fails, so a missing file
// never matches an expected mode.
int modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// Turns a throwing call into a comparable string: the Exception message, or a marker when
// UnprotectText returned normally.
QString errorOf(const QString& text) {
    try {
        UnprotectText(text);
    } catch (const Exception& e) {
        return e.Message();
    }
    return QStringLiteral("<no exception>");
}

class ProtectTest : public ::testing::Test {
protected:
    test::ConfigHomeGuard home;
};

TEST_F(ProtectTest, TextsComeBackAsTheyWere) {
    // The texts cover a NUL, surrogate pairs and 10000 characters. The last one begins with the
    // prefix but is plain, so ProtectText must still seal it and give it back unchanged.
    const QString texts[] = {
        Secret,
        QStringLiteral("Pässwört ☃ 😀 ΣΊΣΥΦΟΣ"),
        QString(QChar(0)) + QStringLiteral("after a NUL"),
        QString(10000, QLatin1Char('x')),
        QStringLiteral("tessaly-protected:v1:looks protected but is the plain text"),
    };
    for (const QString& plain : texts) {
        const QString sealed = ProtectText(plain);
        EXPECT_TRUE(IsProtectedText(sealed));
        EXPECT_TRUE(sealed.startsWith(QLatin1String("tessaly-protected:v1:")));
        EXPECT_FALSE(sealed.contains(QStringLiteral("s3cr"))) << sealed.toStdString();
        EXPECT_EQ(UnprotectText(sealed), plain);
    }
    // A fresh nonce each time: equal secrets do not look equal at rest.
    EXPECT_NE(ProtectText(Secret), ProtectText(Secret));
}

// Empty maps to empty both ways, and no key file may be made for it.
TEST_F(ProtectTest, AnEmptyTextStaysEmptyAndMakesNoKey) {
    EXPECT_EQ(ProtectText(QString()), QString());
    EXPECT_EQ(UnprotectText(QString()), QString());
    EXPECT_FALSE(QFileInfo::exists(KeyFileName()));
}

TEST_F(ProtectTest, PlainTextsPassThroughWithoutAKey) {
    // Detection is by exact prefix at position 0. The bare word, the upper-case form and the form
    // with a leading space are all plain, come back unchanged, and make no key.
    const QString texts[] = {
        QStringLiteral("Provider=SQLite;Data Source=/home/me/sales.db"),
        QStringLiteral("tessaly-protected"),
        QStringLiteral("TESSALY-PROTECTED:v1:abc"),
        QStringLiteral(" tessaly-protected:v1:abc"),
    };
    for (const QString& text : texts) {
        EXPECT_FALSE(IsProtectedText(text)) << text.toStdString();
        EXPECT_EQ(UnprotectText(text), text);
    }
    EXPECT_FALSE(QFileInfo::exists(KeyFileName()));
}

TEST_F(ProtectTest, DamagedTextsAreClearErrorsWithoutTheSecret) {
    const QString sealed = ProtectText(Secret);
    // The prefix length, which is the index where the encoded payload starts.
    const qsizetype body = QStringLiteral("tessaly-protected:v1:").size();
    QString flipped = sealed;
    const qsizetype at = body + 40; // inside the ciphertext
    // Replaces one payload character with A, or with B if it already was A. The text then differs
    // in exactly one place while staying in the encoding's alphabet, and the expected message
    // speaks of another key.
    flipped[at] = flipped[at] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');

    struct Case {
        const char* what;
        QString text;
        const char* reason;
    };
    // Cutting three characters or appending '!' breaks the encoding. Four valid characters, or
    // nothing at all, decode to fewer bytes than a sealed text needs.
    const Case cases[] = {
        {"one character changed", flipped, "another key"},
        {"cut short", sealed.left(sealed.size() - 3), "encoding is damaged"},
        {"not base64", sealed.left(body) + QStringLiteral("!!!!"), "encoding is damaged"},
        {"too short", sealed.left(body) + QStringLiteral("AAAA"), "too short"},
        {"nothing after the prefix", sealed.left(body), "too short"},
    };
    for (const Case& c : cases) {
        const QString message = errorOf(c.text);
        EXPECT_TRUE(message.startsWith(QLatin1String("Cannot unprotect the stored text: ")))
            << c.what << ": " << message.toStdString();
        EXPECT_TRUE(message.contains(QLatin1String(c.reason)))
            << c.what << ": " << message.toStdString();
        EXPECT_FALSE(message.contains(QStringLiteral("s3cr"))) << c.what;
    }
    // The failed attempts changed nothing, so the intact text still opens.
    EXPECT_EQ(UnprotectText(sealed), Secret); // the intact text still opens
}

TEST_F(ProtectTest, TheKeyFileBelongsToTheUserAlone) {
    // The key is expected to be 32 bytes in settings.key inside SettingsFolder, with the file at
    // 0600 and the folder at 0700.
    ProtectText(Secret);
    EXPECT_EQ(KeyFileName(), SettingsFolder() + QStringLiteral("/settings.key"));
    EXPECT_EQ(QFileInfo(KeyFileName()).size(), 32);
    EXPECT_EQ(modeOf(KeyFileName()), 0600);
    EXPECT_EQ(modeOf(SettingsFolder()), 0700);

    // A key that others could read is made private again on its next use.
    ASSERT_EQ(::chmod(QFile::encodeName(KeyFileName()).constData(), 0644), 0);
    UnprotectText(ProtectText(Secret));
    EXPECT_EQ(modeOf(KeyFileName()), 0600);
}

TEST_F(ProtectTest, AMissingOrReplacedKeyIsAnErrorAndNeverAGuess) {
    const QString sealed = ProtectText(Secret);
    // Once the key is gone, opening must fail with "missing" and the key's path, and must not
    // create a key on the way.
    ASSERT_TRUE(QFile::remove(KeyFileName()));
    const QString missing = errorOf(sealed);
    EXPECT_TRUE(missing.contains(QLatin1String("missing"))) << missing.toStdString();
    EXPECT_TRUE(missing.contains(KeyFileName())) << missing.toStdString();
    EXPECT_FALSE(QFileInfo::exists(KeyFileName())); // unprotecting makes no key

    // A new key is made for new texts; the old text stays unreadable.
    const QString resealed = ProtectText(Secret);
    // A fresh key is made on the next seal, and the old text is then reported as sealed with
    // another key.
    EXPECT_EQ(UnprotectText(resealed), Secret);
    EXPECT_TRUE(errorOf(sealed).contains(QLatin1String("another key")));
}

TEST_F(ProtectTest, ADamagedKeyFileIsReportedAndKept) {
    ProtectText(Secret);
    QFile key(KeyFileName());
    // Writes nine bytes where a key has 32. ProtectText must then throw instead of replacing the
    // key, and the file must still hold those nine bytes afterwards.
    ASSERT_TRUE(key.open(QIODevice::WriteOnly | QIODevice::Truncate));
    key.write("too short");
    key.close();

    try {
        ProtectText(Secret);
        ADD_FAILURE() << "protected with a damaged key";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().startsWith(QLatin1String("Cannot protect the text: ")));
        EXPECT_TRUE(e.Message().contains(QLatin1String("damaged"))) << e.what();
    }
    ASSERT_TRUE(key.open(QIODevice::ReadOnly));
    EXPECT_EQ(key.readAll(), QByteArray("too short"));
}

TEST_F(ProtectTest, ThreadsMakingTheFirstKeyAtOnceAgreeOnOne) {
    // Eight threads seal at once before any key exists. Every result must open with the single key
    // left behind, and the folder must hold only settings.key, with no leftover temporary file.
    std::vector<QString> sealed(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < sealed.size(); ++i)
        threads.emplace_back([&sealed, i] { sealed[i] = ProtectText(Secret); });
    for (auto& thread : threads)
        thread.join();
    for (const QString& text : sealed)
        EXPECT_EQ(UnprotectText(text), Secret);
    const QStringList leftovers =
        QDir(SettingsFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    EXPECT_EQ(leftovers, QStringList{QStringLiteral("settings.key")});
}

} // namespace
