#pragma once

#include "platform/data/ConnectionString.h"

#include <QStringList>

namespace tessaly {

// The ODBC drivers installed on the machine (unixODBC's odbcinst.ini), by name.
QStringList OdbcDriverNames();
// The data sources the user and the system define (odbc.ini), by name.
QStringList OdbcDataSourceNames();

// The library file of the driver a connection string leads to (through its
// Driver or DSN keyword), or the driver's name when the driver manager does
// not know the file; empty when neither is known.
QString OdbcDriverLibrary(const TConnectionString& cs);
// True when the data source's own entry (odbc.ini) sets the keyword.
bool OdbcDataSourceSets(const QString& dataSource, const QString& keyword);

} // namespace tessaly
