// register-demo DBFILE: on the first start, registers the demo database as
// "Demo". It writes the store through the same alias list the program uses,
// and only when no Databases key exists yet, so it never touches a user's
// own registrations.
#include "Commands.h"

#include "platform/data/ConnectionString.h"
#include "platform/registry/Registry.h"
#include "settings/DBSettings.h"
#include "settings/Settings.h"

#include <QFileInfo>
#include <QTextStream>

namespace tessaly::cli {

int RunRegisterDemo(const QStringList& args) {
    if (args.size() != 1) {
        PrintError(QStringLiteral("usage: tessaly-cli register-demo DBFILE"));
        return 2;
    }
    const QFileInfo file(args.constFirst());
    if (!file.isFile()) {
        PrintError(QStringLiteral("the demo database \"%1\" does not exist").arg(file.filePath()));
        return 1;
    }
    TRegistry reg;
    if (reg.KeyExists(DatabasesKeyPath)) {
        QTextStream(stdout) << "Databases are registered already; the demo is not added.\n";
        return 0;
    }
    TConnectionString connection;
    connection.SetValue(QStringLiteral("Provider"), QStringLiteral("SQLite"));
    connection.SetValue(QStringLiteral("Data Source"), file.absoluteFilePath());

    TDBList list(DatabasesKeyPath);
    TDBSettings* demo = TDBSettings::Create();
    demo->SetAlias(QStringLiteral("Demo"));
    demo->SetConnectionString(connection.ToString());
    list.Add(demo);
    list.Save();
    QTextStream(stdout) << "Registered the demo database as \"Demo\".\n";
    return 0;
}

} // namespace tessaly::cli
