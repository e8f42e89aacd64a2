#include "settings/GridSettings.h"
#include "settings/Settings.h"

#include "StoreFixture.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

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
