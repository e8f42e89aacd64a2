#pragma once

#include <QStringList>

namespace tessaly {

// The ODBC drivers installed on the machine (unixODBC's odbcinst.ini), by name.
QStringList OdbcDriverNames();
// The data sources the user and the system define (odbc.ini), by name.
QStringList OdbcDataSourceNames();

} // namespace tessaly
