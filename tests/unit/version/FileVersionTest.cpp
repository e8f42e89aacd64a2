#include "shell/FileVersion.h"

#include "support/TestSupport.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>

namespace tessaly {
namespace {

class FileVersionTest : public ::testing::Test {
protected:
    QString WriteFile(const QString& name, const QByteArray& bytes) {
        const QString path = dir_.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    static QByteArray ReadAll(const QString& path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        return file.readAll();
    }

    // Reads `path` and checks that a failure left every number at zero.
    static bool Reads(const QString& path, TrsFileVersion& version) {
        version.Major = version.Minor = version.Release = version.Build = 7;
        const bool ok = version.ReadFromFile(path);
        if (!ok) {
            EXPECT_EQ(version.Major, 0);
            EXPECT_EQ(version.Minor, 0);
            EXPECT_EQ(version.Release, 0);
            EXPECT_EQ(version.Build, 0);
        }
        return ok;
    }

    QTemporaryDir dir_;
};

// A minimal ELF file: header, the section string table, one section holding
// `payload` under `sectionName`, and the section header table at the end.
struct ElfLayout {
    bool is64 = true;
    bool bigEndian = false;
    QByteArray sectionName = "tessaly_version";
    QByteArray payload;
    quint32 sectionType = 1; // SHT_PROGBITS
};

class ElfWriter {
public:
    explicit ElfWriter(bool bigEndian) : bigEndian_(bigEndian) {}
    void Put(QByteArray& out, qsizetype at, quint64 value, int width) const {
        for (int i = 0; i < width; ++i) {
            const int shift = bigEndian_ ? (width - 1 - i) * 8 : i * 8;
            out[at + i] = static_cast<char>((value >> shift) & 0xFF);
        }
    }

private:
    bool bigEndian_;
};

QByteArray BuildElf(const ElfLayout& layout) {
    const ElfWriter w(layout.bigEndian);
    const int headerSize = layout.is64 ? 64 : 52;
    const int entSize = layout.is64 ? 64 : 40;
    const int word = layout.is64 ? 8 : 4;

    QByteArray strtab("\0.shstrtab\0", 11);
    const quint32 strtabName = 1;
    const auto sectionNameAt = static_cast<quint32>(strtab.size());
    strtab += layout.sectionName;
    strtab += '\0';

    QByteArray file(headerSize, '\0');
    const qsizetype strtabOffset = file.size();
    file += strtab;
    const qsizetype payloadOffset = file.size();
    file += layout.payload;
    while (file.size() % 8 != 0)
        file += '\0';
    const qsizetype shOff = file.size();
    file += QByteArray(3 * entSize, '\0');

    file[0] = 0x7F;
    file[1] = 'E';
    file[2] = 'L';
    file[3] = 'F';
    file[4] = static_cast<char>(layout.is64 ? 2 : 1);
    file[5] = static_cast<char>(layout.bigEndian ? 2 : 1);
    file[6] = 1;
    w.Put(file, 16, 2, 2);                             // e_type EXEC
    w.Put(file, 20, 1, 4);                             // e_version
    w.Put(file, layout.is64 ? 40 : 32, shOff, word);   // e_shoff
    w.Put(file, layout.is64 ? 52 : 40, headerSize, 2); // e_ehsize
    w.Put(file, layout.is64 ? 58 : 46, entSize, 2);    // e_shentsize
    w.Put(file, layout.is64 ? 60 : 48, 3, 2);          // e_shnum
    w.Put(file, layout.is64 ? 62 : 50, 1, 2);          // e_shstrndx

    const auto section = [&](int index, quint32 name, quint32 type, quint64 offset, quint64 size) {
        const qsizetype at = shOff + index * entSize;
        w.Put(file, at, name, 4);
        w.Put(file, at + 4, type, 4);
        w.Put(file, at + (layout.is64 ? 24 : 16), offset, word);
        w.Put(file, at + (layout.is64 ? 32 : 20), size, word);
    };
    section(1, strtabName, 3, strtabOffset, strtab.size());
    section(2, sectionNameAt, layout.sectionType, payloadOffset, layout.payload.size());
    return file;
}

QByteArray Record(quint16 major, quint16 minor, quint16 release, quint16 build) {
    QByteArray record("TSLYVER1");
    for (const quint16 n : {major, minor, release, build}) {
        record += static_cast<char>(n & 0xFF);
        record += static_cast<char>(n >> 8);
    }
    return record;
}

TEST_F(FileVersionTest, ReadsTheVersionOfTheBuiltExecutables) {
    for (const QString& exe : {test::tessalyExe(), test::tessalyCliExe()}) {
        SCOPED_TRACE(exe.toStdString());
        TrsFileVersion version;
        ASSERT_TRUE(Reads(exe, version));
        EXPECT_EQ(version.Major, 0);
        EXPECT_EQ(version.Minor, 1);
        EXPECT_EQ(version.Release, 0);
        EXPECT_EQ(version.Build, 0);
        EXPECT_EQ(GetFileVersionString(exe), QStringLiteral("v0.1.0.0"));
    }
}

TEST_F(FileVersionTest, FilesWithoutARecordGiveZeros) {
    const QByteArray tessaly = ReadAll(test::tessalyExe());
    ASSERT_GT(tessaly.size(), 4096);
    struct Case {
        const char* what;
        QString path;
    };
    const Case cases[] = {
        {"missing file", dir_.filePath(QStringLiteral("no-such-file"))},
        {"empty file", WriteFile(QStringLiteral("empty"), QByteArray())},
        {"text file", WriteFile(QStringLiteral("text.txt"), "v1.2.3.4\nnot a program\n")},
        {"truncated executable", WriteFile(QStringLiteral("half"), tessaly.left(4096))},
        {"only the ELF magic", WriteFile(QStringLiteral("magic"), "\x7F"
                                                                  "ELF")},
        {"a folder", dir_.path()},
        {"ELF without the record", QStringLiteral("/bin/sh")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrsFileVersion version;
        EXPECT_FALSE(Reads(c.path, version));
        EXPECT_EQ(GetFileVersionString(c.path), QStringLiteral("v0.0.0.0"));
    }
}

TEST_F(FileVersionTest, ReadsAllFourElfVariants) {
    for (const bool is64 : {false, true}) {
        for (const bool bigEndian : {false, true}) {
            SCOPED_TRACE(testing::Message() << (is64 ? "ELF64 " : "ELF32 ")
                                            << (bigEndian ? "big" : "little") << " endian");
            ElfLayout layout;
            layout.is64 = is64;
            layout.bigEndian = bigEndian;
            layout.payload = Record(2, 10, 0, 345);
            const QString path = WriteFile(QStringLiteral("variant"), BuildElf(layout));
            TrsFileVersion version;
            ASSERT_TRUE(Reads(path, version));
            EXPECT_EQ(GetFileVersionString(path), QStringLiteral("v2.10.0.345"));
        }
    }
}

TEST_F(FileVersionTest, NumbersUpTo65535AreShownInFull) {
    ElfLayout layout;
    layout.payload = Record(65535, 1000, 65534, 12345);
    const QString path = WriteFile(QStringLiteral("big"), BuildElf(layout));
    EXPECT_EQ(GetFileVersionString(path), QStringLiteral("v65535.1000.65534.12345"));
}

TEST_F(FileVersionTest, DamagedRecordsAndHeadersAreRejected) {
    const auto patched = [](std::function<void(QByteArray&)> patch) {
        ElfLayout layout;
        layout.payload = Record(1, 2, 3, 4);
        QByteArray bytes = BuildElf(layout);
        patch(bytes);
        return bytes;
    };
    const auto withSpec = [](std::function<void(ElfLayout&)> change) {
        ElfLayout layout;
        layout.payload = Record(1, 2, 3, 4);
        change(layout);
        return BuildElf(layout);
    };
    const ElfWriter le(false);
    // Where the section headers start in the sound file (e_shoff of ELF64).
    const auto shOff = static_cast<qsizetype>(
        qFromLittleEndian<quint64>(patched([](QByteArray&) {}).constData() + 40));
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"wrong magic", withSpec([](ElfLayout& s) { s.payload = "TSLYVER2" + s.payload.mid(8); })},
        {"record too short", withSpec([](ElfLayout& s) { s.payload.chop(1); })},
        {"other section name", withSpec([](ElfLayout& s) { s.sectionName = "tessaly_versions"; })},
        {"name prefix only", withSpec([](ElfLayout& s) { s.sectionName = "tessaly_versio"; })},
        {"section without bytes", withSpec([](ElfLayout& s) { s.sectionType = 8; })},
        {"bad ELF class", patched([](QByteArray& b) { b[4] = 3; })},
        {"bad byte order", patched([](QByteArray& b) { b[5] = 0; })},
        {"section table past the end",
         patched([&](QByteArray& b) { le.Put(b, 40, 0x7FFFFFFFFFFFFFF0ull, 8); })},
        {"section table offset wraps", patched([&](QByteArray& b) { le.Put(b, 40, ~0ull, 8); })},
        {"entry size too small", patched([&](QByteArray& b) { le.Put(b, 58, 16, 2); })},
        {"huge section count", patched([&](QByteArray& b) { le.Put(b, 60, 0xFFFE, 2); })},
        {"string table index out of range", patched([&](QByteArray& b) { le.Put(b, 62, 9, 2); })},
        {"string table past the end",
         patched([&](QByteArray& b) { le.Put(b, shOff + 64 + 24, 1ull << 40, 8); })},
        {"name offset past the string table",
         patched([&](QByteArray& b) { le.Put(b, shOff + 128, 0xFFFFFFFF, 4); })},
        {"record offset past the end",
         patched([&](QByteArray& b) { le.Put(b, shOff + 128 + 24, ~0ull - 4, 8); })},
        {"record size wraps",
         patched([&](QByteArray& b) { le.Put(b, shOff + 128 + 32, ~0ull, 8); })},
        {"cut before the section table", patched([&](QByteArray& b) { b.truncate(shOff + 10); })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = WriteFile(QStringLiteral("damaged"), c.bytes);
        TrsFileVersion version;
        EXPECT_FALSE(Reads(path, version));
    }
    // The undamaged original reads, so each case above fails for its own reason.
    TrsFileVersion version;
    EXPECT_TRUE(Reads(WriteFile(QStringLiteral("sound"), patched([](QByteArray&) {})), version));
    EXPECT_EQ(version.Build, 4);
}

TEST_F(FileVersionTest, GarbageNeverCrashesTheReader) {
    // Random bytes behind a valid identification, and random flips in a real
    // executable's headers: the reader must answer, true or false, every time.
    const QByteArray tessaly = ReadAll(test::tessalyExe()).left(1 << 16);
    QRandomGenerator random(20240305);
    for (int round = 0; round < 300; ++round) {
        QByteArray bytes;
        if (round % 2 == 0) {
            bytes = QByteArray("\x7F"
                               "ELF",
                               4);
            bytes += static_cast<char>(1 + random.bounded(2));
            bytes += static_cast<char>(1 + random.bounded(2));
            bytes += '\x01';
            const int size = random.bounded(2048);
            for (int i = 0; i < size; ++i)
                bytes += static_cast<char>(random.bounded(256));
        } else {
            bytes = tessaly;
            for (int flip = 0; flip < 8; ++flip)
                bytes[random.bounded(64)] = static_cast<char>(random.bounded(256));
        }
        const QString path = WriteFile(QStringLiteral("garbage"), bytes);
        TrsFileVersion version;
        Reads(path, version);
    }
}

TEST(ShortVersionText, DropsTheLastPart) {
    struct Case {
        QString version;
        QString shown;
    };
    const Case cases[] = {
        {QStringLiteral("v1.2.3.4"), QStringLiteral("v1.2.3")},
        {QStringLiteral("v0.0.0.0"), QStringLiteral("v0.0.0")},
        {QStringLiteral("v2.10.0.345"), QStringLiteral("v2.10.0")},
        {QStringLiteral("v65535.65535.65535.65535"), QStringLiteral("v65535.65535.65535")},
        {QStringLiteral("v1"), QStringLiteral("v1")},
        {QString(), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShortVersionText(c.version), c.shown) << c.version.toStdString();
}

TEST(CliVersion, PrintsTheVersionOfItsOwnExecutable) {
    QProcess cli;
    cli.start(test::tessalyCliExe(), {QStringLiteral("--version")});
    ASSERT_TRUE(cli.waitForFinished(30000));
    EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(cli.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(cli.readAllStandardOutput()),
              QStringLiteral("tessaly-cli v0.1.0.0\n"));
    EXPECT_TRUE(cli.readAllStandardError().isEmpty());

    QProcess extra;
    extra.start(test::tessalyCliExe(), {QStringLiteral("--version"), QStringLiteral("now")});
    ASSERT_TRUE(extra.waitForFinished(30000));
    EXPECT_EQ(extra.exitCode(), 2);
    EXPECT_TRUE(extra.readAllStandardOutput().isEmpty());
    EXPECT_FALSE(extra.readAllStandardError().isEmpty());
}

} // namespace
} // namespace tessaly
