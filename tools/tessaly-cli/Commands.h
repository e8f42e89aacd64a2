#pragma once

#include <QStringList>

// Each sub-command of tessaly-cli lives in a file of its own. A command gets
// the arguments after its name and answers the process exit status:
// 0 success, 1 a failure (message on standard error), 2 a usage error.
namespace tessaly::cli {

int RunVersion(const QStringList& args);      // --version
int RunQuery(const QStringList& args);        // query
int RunSettings(const QStringList& args);     // settings export|import FILE
int RunRegisterDemo(const QStringList& args); // register-demo DBFILE [LOOKFILE]
int RunImport(const QStringList& args);       // import --connection ... --table T --file F
int RunSchema(const QStringList& args);       // schema --connection STRING ...

// Writes "tessaly-cli: <message>" and a line end to standard error.
void PrintError(const QString& message);

} // namespace tessaly::cli
