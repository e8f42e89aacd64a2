#include "settings/GridSettings.h"
#include "settings/Settings.h"

#include "StoreFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

#include <sys/resource.h>

namespace tessaly::test {
namespace {

const QString kGrid = QStringLiteral("\\Software\\Morvane Soft\\Tessaly\\GridSettings");

struct CliResult {
    int exitCode = -1;
    QString err;
};

// Runs tessaly-cli on the settings store of the current XDG_CONFIG_HOME.
CliResult runCli(const QStringList& args) {
    QProcess p;
    p.start(tessalyCliExe(), args);
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardError())};
}

QByteArray readAll(const QString& name) {
    QFile f(name);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return f.readAll();
}

class SettingsCliTest : public StoreTest {
protected:
    QTemporaryDir dir_;
};

TEST_F(SettingsCliTest, ExportThenImportIntoAnotherStore) {
    TGridSettings grid(kGrid);
    grid.FlatStyle = true;
    grid.DichromaticColor = clCream;
    grid.Save();
    const QString cliScript = dir_.filePath("cli.reg");
    const QString ownScript = dir_.filePath("own.reg");
    const CliResult exported = runCli({"settings", "export", cliScript});
    EXPECT_EQ(exported.exitCode, 0) << exported.err.toStdString();
    ExportSettingsToFile(ownScript);
    EXPECT_EQ(readAll(cliScript), readAll(ownScript)) << "the same writer";

    ConfigHomeGuard otherMachine;
    const CliResult imported = runCli({"settings", "import", cliScript});
    EXPECT_EQ(imported.exitCode, 0) << imported.err.toStdString();
    TGridSettings loaded(kGrid);
    loaded.Load();
    EXPECT_EQ(loaded, grid);
}

TEST_F(SettingsCliTest, FailuresAndUsage) {
    const QString broken = dir_.filePath("broken.reg");
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Morvane Soft\\Tessaly]\r\n"
                "\"a\"=dword:1\r\n\"b\"=nonsense\r\n");
    }
    CliResult r = runCli({"settings", "import", broken});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(broken + ":5: unknown data \"nonsense\"")) << r.err.toStdString();
    EXPECT_FALSE(keyExists("\\Software\\Morvane Soft\\Tessaly"));

    r = runCli({"settings", "export", dir_.filePath("missing/x.reg")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("Cannot create file")) << r.err.toStdString();

    for (const QStringList& args :
         {QStringList{"settings"}, QStringList{"settings", "export"},
          QStringList{"settings", "copy", "x.reg"}, QStringList{"settings", "import", "a", "b"}}) {
        EXPECT_EQ(runCli(args).exitCode, 2) << args.join(' ').toStdString();
    }
}

// Past a file-size limit (ulimit -f) the export is not killed by SIGXFSZ:
// it says "File too large", ends with 1, keeps the old script and leaves no
// temporary file behind.
TEST_F(SettingsCliTest, AnExportPastTheFileSizeLimitSaysSoAndLeavesNothingBehind) {
    for (int i = 0; i < 200; ++i)
        putString(QStringLiteral("\\Software\\Morvane Soft\\Tessaly\\Databases\\Alias%1").arg(i),
                  "DBAlias", QStringLiteral("Alias%1").arg(i));
    const QString script = dir_.filePath("limited.reg");
    {
        QFile old(script);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old script\n");
    }
    QProcess p;
    p.setChildProcessModifier([] {
        std::signal(SIGXFSZ, SIG_DFL); // as a shell leaves it
        rlimit r{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &r);
    });
    p.start(tessalyCliExe(), {"settings", "export", script});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "killed by a signal";
    EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains("File too large")) << err.toStdString();
    EXPECT_EQ(readAll(script), QByteArray("old script\n"));
    EXPECT_EQ(QDir(dir_.path()).entryList({"limited.reg.tmp-*"}, QDir::Files), QStringList());
}

TEST_F(SettingsCliTest, TheDemoAndTheLookComeOnlyOnTheVeryFirstStart) {
    const QString demo = binaryDir() + QStringLiteral("/demo/demo.db");
    const QString look = sourceDir() + QStringLiteral("/looks/classic.reg");
    ASSERT_EQ(runCli({"register-demo", demo, look}).exitCode, 0);
    EXPECT_EQ(keyNames("\\Software\\Morvane Soft\\Tessaly\\Databases"), QStringList{"Demo"});
    EXPECT_EQ(readInt("\\Software\\Morvane Soft\\Tessaly\\EditorSettings", "EditorColor"),
              0x00800000);

    // The user unregisters everything and changes the look: both stay so.
    {
        TRegistry reg;
        reg.DeleteKey("\\Software\\Morvane Soft\\Tessaly\\Databases");
    }
    putInt("\\Software\\Morvane Soft\\Tessaly\\EditorSettings", "EditorColor", 0xFFFFFF);
    ASSERT_EQ(runCli({"register-demo", demo, look}).exitCode, 0);
    EXPECT_FALSE(keyExists("\\Software\\Morvane Soft\\Tessaly\\Databases"));
    EXPECT_EQ(readInt("\\Software\\Morvane Soft\\Tessaly\\EditorSettings", "EditorColor"),
              0xFFFFFF);
}

} // namespace
} // namespace tessaly::test
