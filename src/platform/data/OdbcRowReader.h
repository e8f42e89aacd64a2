#pragma once

#include "platform/data/ResultStorage.h"

#include <QByteArray>

#include <sql.h>

#include <functional>
#include <vector>

namespace tessaly {

// One column of a row set as the driver describes it.
struct TOdbcColumn {
    TColumnInfo Info;
    SQLSMALLINT SqlType = 0;
    SQLULEN Size = 0;
    // Money as the driver writes it ("$1,234.56"), kept as an exact decimal.
    bool Money = false;
};

// What the reader needs to know about the driver.
struct TOdbcReaderOptions {
    // SQLGetData works on bound columns (SQL_GD_BOUND) and, after SQLSetPos,
    // inside a block of rows (SQL_GD_BLOCK).
    bool GetDataBound = false;
    bool GetDataBlock = false;
    // The driver speaks UTF-16 (lists the SQL_W* types): text of types that
    // are neither SQL_(LONG)(VAR)CHAR nor SQL_W* is fetched as SQL_C_WCHAR.
    bool Unicode = true;
    // Every text is fetched as SQL_C_CHAR in CharEncoding, for a driver whose
    // UTF-16 is not to be trusted.
    bool NarrowText = false;
    // Numbers are fetched as the driver's text and read here, for an engine
    // without fixed column types whose driver turns a text it cannot read as
    // a number into NULL or cuts 2.5 to 2 (the SQLite ODBC driver): a value
    // that is no number turns the column into text.
    bool NumbersAsText = false;
    // The character set of SQL_C_CHAR text (a codec name, "UTF-8" mostly).
    QByteArray CharEncoding = "UTF-8";
};

// Reads every row of a statement's current row set into the storage: fixed
// columns and bounded text in blocks of rows, long values in pieces, every
// value whole (a cell larger than its bound buffer is completed with
// SQLGetData). `fail` reports the statement's diagnostics and must throw.
void ReadOdbcRows(SQLHSTMT stmt, const std::vector<TOdbcColumn>& columns,
                  const TOdbcReaderOptions& options, TResultStorage& out,
                  const std::function<void()>& fail);

// Appends UTF-16 text to `utf8` as UTF-8; a lone surrogate becomes U+FFFD.
void AppendUtf16AsUtf8(const char16_t* p, std::size_t units, std::string& utf8);

} // namespace tessaly
