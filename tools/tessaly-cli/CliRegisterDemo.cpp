// register-demo DBFILE [LOOKFILE]: on the very first start, before any
// settings store exists, registers the demo database as "Demo" and imports a
// look, in one change. Once a store exists it does nothing, so a user who
// unregistered every database or tuned the look keeps it that way.
#include "Commands.h"

#include "platform/data/ConnectionString.h"
#include "platform/registry/Registry.h"
#include "settings/DBSettings.h"
#include "settings/FirstStart.h"
#include "settings/Settings.h"

#include <QFileInfo>
#include <QTextStream>

namespace tessaly::cli {

int RunRegisterDemo(const QStringList& args) {
    if (args.size() != 1 && args.size() != 2) {
        PrintError(QStringLiteral("usage: tessaly-cli register-demo DBFILE [LOOKFILE]"));
        return 2;
    }
    const QFileInfo file(args.constFirst());
    if (!file.isFile()) {
        PrintError(QStringLiteral("the demo database \"%1\" does not exist").arg(file.filePath()));
        return 1;
    }
    if (SettingsStoreExists()) {
        QTextStream(stdout) << "A settings store exists already; nothing is added.\n";
        return 0;
    }
    TConnectionString connection;
    connection.SetValue(QStringLiteral("Provider"), QStringLiteral("SQLite"));
    connection.SetValue(QStringLiteral("Data Source"), file.absoluteFilePath());

    TRegistryBatch batch;
    if (args.size() == 2)
        ImportSettingsFromFile(args.at(1));
    TDBList list(DatabasesKeyPath);
    TDBSettings* demo = TDBSettings::Create();
    demo->SetAlias(QStringLiteral("Demo"));
    demo->SetConnectionString(connection.ToString());
    list.Add(demo);
    list.Save();
    batch.Commit();
    QTextStream(stdout) << "Registered the demo database as \"Demo\"";
    if (args.size() == 2)
        QTextStream(stdout) << " and imported the look \"" << args.at(1) << "\"";
    QTextStream(stdout) << ".\n";
    return 0;
}

} // namespace tessaly::cli
