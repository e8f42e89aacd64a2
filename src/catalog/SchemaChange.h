#pragma once

#include "platform/data/SqlMarkers.h"

#include <QString>

namespace tessaly {

// True when a statement of the script changes what the catalog shows
// (CREATE, ALTER, DROP, RENAME, ATTACH, DETACH), so that a view of it reads
// it again after the script ran.
bool ChangesSchema(const QString& script, const TSqlDialect& dialect = {});

} // namespace tessaly
