// tessaly-cli schema: prints what a database holds (schemas, tables, views,
// columns, keys, indexes) from the same catalog the console's objects pane
// reads, as text for people or JSON for scripts.
#include "Commands.h"

#include "catalog/Catalog.h"
#include "catalog/CatalogText.h"
#include "export/ResultOutput.h"
#include "platform/data/DBConnection.h"
#include "platform/vcl/Exception.h"

#include <QIODevice>

namespace tessaly::cli {

int RunSchema(const QStringList& args) {
    QString connectionString, format = QStringLiteral("text");
    TCatalogSelection selection;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool valued = a == QLatin1String("--connection") || a == QLatin1String("--schema") ||
                            a == QLatin1String("--table") || a == QLatin1String("--like") ||
                            a == QLatin1String("--format");
        if (a == QLatin1String("--system")) {
            selection.System = true;
            continue;
        }
        if (!valued) {
            PrintError(QStringLiteral("unknown option \"%1\"").arg(a));
            return 2;
        }
        if (i + 1 >= args.size()) {
            PrintError(QStringLiteral("%1 needs a value").arg(a));
            return 2;
        }
        const QString value = args[++i];
        if (a == QLatin1String("--connection"))
            connectionString = value;
        else if (a == QLatin1String("--schema"))
            selection.Schema = value;
        else if (a == QLatin1String("--table"))
            selection.Table = value;
        else if (a == QLatin1String("--like"))
            selection.Like = value;
        else
            format = value;
    }
    if (connectionString.isEmpty()) {
        PrintError(QStringLiteral("--connection is missing"));
        return 2;
    }
    if (format != QLatin1String("text") && format != QLatin1String("json")) {
        PrintError(QStringLiteral("unknown format \"%1\"; known formats: json, text").arg(format));
        return 2;
    }
    try {
        TDBConnection connection;
        connection.SetConnectionString(connectionString);
        connection.Open();
        TCatalog catalog(connection);
        const QList<TCatalogEntry> entries = SelectCatalog(catalog, selection);
        const QByteArray text =
            format == QLatin1String("json") ? CatalogAsJson(entries) : CatalogAsText(entries);
        TResultOutput out(QString{});
        if (out.Device().write(text) != text.size())
            throw Exception(out.WriteFailure(QStringLiteral("cannot write to standard output")));
        out.Finish();
    } catch (const Exception& e) {
        PrintError(e.Message());
        return 1;
    }
    return 0;
}

} // namespace tessaly::cli
