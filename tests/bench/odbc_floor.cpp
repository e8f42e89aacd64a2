// The floor for fetching a result through an ODBC driver: bind every column
// once, in the cheapest form the driver hands it over in (whole numbers as
// 64-bit integers, floats as doubles, everything else as text cut at 4,096
// characters), fetch blocks of 1,000 rows and look at nothing. Whatever a client
// does with the values comes on top; what remains is the driver's and the
// driver manager's own work. `tessaly-cli query --format count` through the
// same driver, and the native providers, are compared with this.
//
//   odbc_floor [--wide] CONNECTION_STRING SQL
//
// --wide binds character columns as UTF-16 (SQL_C_WCHAR), the only form in
// which a Unicode driver hands over any text losslessly whatever the
// locale, and so the form tessaly-cli asks a Unicode driver for.
//
// The connection string goes to SQLDriverConnect as it is: name the driver's
// streaming options in it (StepAPI=1, UseDeclareFetch=1;Fetch=10000) when
// comparing with tessaly-cli, which adds them by default.
#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr SQLULEN kBlockRows = 1000;
constexpr SQLLEN kLongestText = 4096;

void Fail(const char* what, SQLSMALLINT type, SQLHANDLE handle) {
    SQLCHAR state[8] = {};
    SQLCHAR message[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length);
    std::fprintf(stderr, "odbc_floor: %s: [%s] %s\n", what, state, message);
}

struct TColumn {
    SQLSMALLINT CType = SQL_C_CHAR;
    SQLLEN Width = 0;
    std::vector<char> Values;
    std::vector<SQLLEN> Lengths;
};

} // namespace

int main(int argc, char** argv) {
    const bool wide = argc == 4 && std::strcmp(argv[1], "--wide") == 0;
    if (argc != (wide ? 4 : 3)) {
        std::fprintf(stderr, "usage: odbc_floor [--wide] CONNECTION_STRING SQL\n");
        return 2;
    }
    const char* const connection = argv[wide ? 2 : 1];
    const char* const sql = argv[wide ? 3 : 2];
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT st = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr,
                                        reinterpret_cast<SQLCHAR*>(const_cast<char*>(connection)),
                                        SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT))) {
        Fail("connect", SQL_HANDLE_DBC, dbc);
        return 1;
    }
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
    if (!SQL_SUCCEEDED(
            SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS))) {
        Fail("execute", SQL_HANDLE_STMT, st);
        return 1;
    }
    SQLSMALLINT count = 0;
    SQLNumResultCols(st, &count);

    SQLULEN rowset = kBlockRows;
    SQLULEN fetched = 0;
    SQLSetStmtAttr(st, SQL_ATTR_ROW_BIND_TYPE, SQL_BIND_BY_COLUMN, 0);
    if (!SQL_SUCCEEDED(
            SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rowset), 0)))
        rowset = 1;
    SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);

    std::vector<TColumn> columns(static_cast<std::size_t>(count));
    for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(count); ++c) {
        SQLCHAR name[256];
        SQLSMALLINT nameLength = 0, sqlType = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        SQLDescribeCol(st, c, name, sizeof name, &nameLength, &sqlType, &size, &digits, &nullable);
        TColumn& col = columns[c - 1];
        switch (sqlType) {
        case SQL_TINYINT:
        case SQL_SMALLINT:
        case SQL_INTEGER:
        case SQL_BIGINT:
            col.CType = SQL_C_SBIGINT;
            col.Width = 8;
            break;
        case SQL_REAL:
        case SQL_FLOAT:
        case SQL_DOUBLE:
            col.CType = SQL_C_DOUBLE;
            col.Width = 8;
            break;
        default: {
            const SQLLEN characters =
                (size > 0 && static_cast<SQLLEN>(size) < kLongestText ? static_cast<SQLLEN>(size)
                                                                      : kLongestText) +
                1;
            const bool text = sqlType == SQL_CHAR || sqlType == SQL_VARCHAR ||
                              sqlType == SQL_LONGVARCHAR || sqlType == SQL_WCHAR ||
                              sqlType == SQL_WVARCHAR || sqlType == SQL_WLONGVARCHAR;
            col.CType = wide && text ? SQL_C_WCHAR : SQL_C_CHAR;
            col.Width = wide && text ? characters * 2 : characters;
            break;
        }
        }
        col.Values.resize(static_cast<std::size_t>(col.Width) * rowset);
        col.Lengths.resize(rowset);
        SQLBindCol(st, c, col.CType, col.Values.data(), col.Width, col.Lengths.data());
    }

    std::int64_t rows = 0;
    for (;;) {
        const SQLRETURN rc = SQLFetch(st);
        if (rc == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(rc)) {
            Fail("fetch", SQL_HANDLE_STMT, st);
            return 1;
        }
        rows += static_cast<std::int64_t>(rowset == 1 ? 1 : fetched);
    }
    std::printf("%lld\n", static_cast<long long>(rows));
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return 0;
}
