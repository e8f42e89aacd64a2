#pragma once

// The engines' readers, made by CreateCatalogReader.

#include "catalog/CatalogReader.h"

namespace tessaly {

class TSqliteProvider;
class TPgProvider;
class TOdbcProvider;

std::unique_ptr<TCatalogReader> CreateSqliteCatalogReader(TSqliteProvider& provider);
std::unique_ptr<TCatalogReader> CreatePgCatalogReader(TPgProvider& provider);
std::unique_ptr<TCatalogReader> CreateOdbcCatalogReader(TOdbcProvider& provider);

} // namespace tessaly
