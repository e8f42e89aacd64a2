#include "platform/data/OdbcProvider.h"

#include "platform/vcl/Exception.h"

#include <QHash>
#include <QSet>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace tessaly {

namespace {

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "unixODBC's SQLWCHAR is UTF-16");

constexpr SQLULEN kRowsetSize = 1000;
// Columns longer than this are read piece by piece, row by row.
constexpr SQLULEN kLongColumn = 4000;

std::u16string Wide(const QString& s) {
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()),
                          static_cast<std::size_t>(s.size()));
}

SQLWCHAR* W(std::u16string& s) {
    return reinterpret_cast<SQLWCHAR*>(s.data());
}

QString FromWide(const SQLWCHAR* p, qsizetype n) {
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(p), n);
}

// The diagnostics of a handle as one text, and the SQLSTATEs seen.
QString Diagnostics(SQLSMALLINT type, SQLHANDLE handle, QStringList* states = nullptr) {
    QStringList lines;
    for (SQLSMALLINT i = 1;; ++i) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR text[1024];
        SQLSMALLINT length = 0;
        const SQLRETURN rc = SQLGetDiagRecW(type, handle, i, state, &native, text,
                                            SQLSMALLINT(sizeof text / sizeof text[0]), &length);
        if (!SQL_SUCCEEDED(rc))
            break;
        const QString s = FromWide(state, 5);
        if (states)
            states->append(s);
        const qsizetype n =
            std::min<qsizetype>(length, qsizetype(sizeof text / sizeof text[0]) - 1);
        lines.append(FromWide(text, n).trimmed());
    }
    if (lines.isEmpty())
        return QStringLiteral("The ODBC driver reported a failure without a message");
    return lines.join(u'\n');
}

// An ODBC connection-string value: braced when it could be misread.
QString OdbcValue(const QString& v) {
    if (v.startsWith(u'{') && v.endsWith(u'}'))
        return v;
    if (v.contains(u';') || v.contains(u'}') || v.contains(u'{') || v != v.trimmed()) {
        QString e = v;
        e.replace(u'}', QStringLiteral("}}"));
        return u'{' + e + u'}';
    }
    return v;
}

struct TStmt {
    SQLHSTMT H = SQL_NULL_HSTMT;
    ~TStmt() {
        if (H)
            SQLFreeHandle(SQL_HANDLE_STMT, H);
    }
};

struct TBoundColumn {
    SQLSMALLINT CType = SQL_C_WCHAR;
    SQLLEN Width = 0; // bytes per row
    std::vector<char> Data;
    std::vector<SQLLEN> Indicators;
};

bool IsSystemSchema(const QString& schema) {
    const QString s = schema.toLower();
    return s == QLatin1String("information_schema") || s == QLatin1String("pg_catalog") ||
           s.startsWith(QLatin1String("pg_toast")) || s == QLatin1String("sys") ||
           s == QLatin1String("mysql") || s == QLatin1String("performance_schema");
}

} // namespace

struct TOdbcProvider::TImpl {
    SQLHENV Env = SQL_NULL_HENV;
    SQLHDBC Dbc = SQL_NULL_HDBC;
    bool Connected = false;
    bool Postgres = false;
    QString UserName;
    QString PatternEscape;
    QHash<QString, QHash<QString, bool>> Nullability; // table key -> column -> not null
    // The statement Execute runs now, for SQLCancel from another thread.
    std::mutex RunningLock;
    SQLHSTMT Running = SQL_NULL_HSTMT;

    [[noreturn]] void Fail(SQLSMALLINT type, SQLHANDLE handle, bool& lost) {
        QStringList states;
        const QString message = Diagnostics(type, handle, &states);
        for (const QString& s : states)
            if (s.startsWith(QLatin1String("08")))
                lost = true;
        // Not every driver says 08xxx when the server went away; ask the
        // driver manager whether the connection is still alive.
        SQLUINTEGER dead = SQL_CD_FALSE;
        if (!lost && Dbc &&
            SQL_SUCCEEDED(SQLGetConnectAttr(Dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) &&
            dead == SQL_CD_TRUE)
            lost = true;
        throw Exception(message);
    }

    QString Info(SQLUSMALLINT what) {
        SQLWCHAR buffer[256] = {};
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(SQLGetInfoW(Dbc, what, buffer, sizeof buffer, &length)))
            return {};
        return FromWide(buffer, std::min<qsizetype>(length / 2, 255));
    }

    QString Escape(const QString& name) const {
        if (PatternEscape.isEmpty())
            return name;
        QString out;
        for (const QChar c : name) {
            if (c == u'_' || c == u'%' || PatternEscape == QString(c))
                out += PatternEscape;
            out += c;
        }
        return out;
    }

    bool DefaultSchema(const QString& schema) const {
        const QString s = schema.toLower();
        return s.isEmpty() || s == QLatin1String("public") || s == QLatin1String("dbo") ||
               s == QLatin1String("main") || s == UserName.toLower();
    }
};

TOdbcProvider::TOdbcProvider() : d_(new TImpl) {}

TOdbcProvider::~TOdbcProvider() {
    Close();
    delete d_;
}

void TOdbcProvider::Open(const TConnectionString& cs) {
    QStringList parts;
    for (const auto& [key, value] : cs.Items()) {
        if (key.compare(QLatin1String("Provider"), Qt::CaseInsensitive) == 0)
            continue;
        parts.append(key + u'=' + OdbcValue(value));
    }
    if (parts.isEmpty())
        throw Exception(QStringLiteral("The connection string names no ODBC driver or DSN"));
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &d_->Env)))
        throw Exception(QStringLiteral("The ODBC driver manager cannot be used"));
    SQLSetEnvAttr(d_->Env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, d_->Env, &d_->Dbc))) {
        const QString message = Diagnostics(SQL_HANDLE_ENV, d_->Env);
        Close();
        throw Exception(message);
    }
    std::u16string text = Wide(parts.join(u';'));
    SQLWCHAR out[1024];
    SQLSMALLINT outLength = 0;
    const SQLRETURN rc =
        SQLDriverConnectW(d_->Dbc, nullptr, W(text), SQLSMALLINT(text.size()), out,
                          SQLSMALLINT(sizeof out / sizeof out[0]), &outLength, SQL_DRIVER_NOPROMPT);
    std::fill(text.begin(), text.end(), u'\0'); // the password must not linger
    if (!SQL_SUCCEEDED(rc)) {
        const QString message = Diagnostics(SQL_HANDLE_DBC, d_->Dbc);
        Close();
        throw Exception(message);
    }
    std::memset(out, 0, sizeof out);
    d_->Connected = true;
    lost_ = false;
    const QString dbms = d_->Info(SQL_DBMS_NAME);
    d_->Postgres = dbms.contains(QLatin1String("PostgreSQL"), Qt::CaseInsensitive);
    dialect_ = TSqlDialect();
    if (d_->Postgres) {
        dialect_.BracketIdentifiers = false;
        dialect_.NestedComments = true;
    } else if (dbms.contains(QLatin1String("MySQL"), Qt::CaseInsensitive) ||
               dbms.contains(QLatin1String("MariaDB"), Qt::CaseInsensitive)) {
        dialect_.BracketIdentifiers = false;
        dialect_.BackslashEscapes = true;
    }
    d_->UserName = d_->Info(SQL_USER_NAME);
    d_->PatternEscape = d_->Info(SQL_SEARCH_PATTERN_ESCAPE);
    d_->Nullability.clear();
}

void TOdbcProvider::Close() {
    if (d_->Dbc) {
        if (d_->Connected)
            SQLDisconnect(d_->Dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, d_->Dbc);
        d_->Dbc = SQL_NULL_HDBC;
    }
    if (d_->Env) {
        SQLFreeHandle(SQL_HANDLE_ENV, d_->Env);
        d_->Env = SQL_NULL_HENV;
    }
    d_->Connected = false;
}

QString TOdbcProvider::Placeholder(int) const {
    return QStringLiteral("?");
}

namespace {

QString ColumnText(SQLHSTMT h, SQLUSMALLINT col) {
    SQLWCHAR buffer[512];
    SQLLEN indicator = 0;
    if (!SQL_SUCCEEDED(SQLGetData(h, col, SQL_C_WCHAR, buffer, sizeof buffer, &indicator)) ||
        indicator == SQL_NULL_DATA)
        return {};
    const qsizetype n = std::min<qsizetype>(indicator / 2, qsizetype(511));
    return FromWide(buffer, n);
}

} // namespace

QStringList TOdbcProvider::TableNames() {
    struct TTable {
        int Group;
        QString Schema, Name;
    };
    std::vector<TTable> tables;
    for (const char* type : {"TABLE", "VIEW"}) {
        TStmt st;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, d_->Dbc, &st.H)))
            d_->Fail(SQL_HANDLE_DBC, d_->Dbc, lost_);
        std::u16string t = Wide(QString::fromLatin1(type));
        if (!SQL_SUCCEEDED(
                SQLTablesW(st.H, nullptr, 0, nullptr, 0, nullptr, 0, W(t), SQLSMALLINT(t.size()))))
            d_->Fail(SQL_HANDLE_STMT, st.H, lost_);
        while (SQL_SUCCEEDED(SQLFetch(st.H))) {
            const QString schema = ColumnText(st.H, 2);
            if (IsSystemSchema(schema))
                continue;
            const QString name = ColumnText(st.H, 3);
            if (name.startsWith(QLatin1String("sqlite_")))
                continue;
            tables.push_back({type[0] == 'V' ? 1 : 0, schema, name});
        }
    }
    std::stable_sort(tables.begin(), tables.end(), [](const TTable& a, const TTable& b) {
        if (a.Group != b.Group)
            return a.Group < b.Group;
        if (a.Schema != b.Schema)
            return a.Schema < b.Schema;
        return a.Name < b.Name;
    });
    QStringList names;
    for (const TTable& t : tables) {
        QString n = QuoteIdentifierIfNeeded(t.Name, d_->Postgres);
        if (!d_->DefaultSchema(t.Schema))
            n = QuoteIdentifierIfNeeded(t.Schema, d_->Postgres) + u'.' + n;
        names.append(n);
    }
    return names;
}

QStringList TOdbcProvider::FieldNames(const QString& table) {
    QString schema, name;
    SplitQualifiedName(table, schema, name);
    TStmt st;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, d_->Dbc, &st.H)))
        d_->Fail(SQL_HANDLE_DBC, d_->Dbc, lost_);
    std::u16string s = Wide(d_->Escape(schema)), n = Wide(d_->Escape(name));
    if (!SQL_SUCCEEDED(SQLColumnsW(st.H, nullptr, 0, schema.isEmpty() ? nullptr : W(s),
                                   SQLSMALLINT(schema.isEmpty() ? 0 : s.size()), W(n),
                                   SQLSMALLINT(n.size()), nullptr, 0)))
        d_->Fail(SQL_HANDLE_STMT, st.H, lost_);
    QStringList names;
    QString firstSchema;
    bool haveSchema = false;
    while (SQL_SUCCEEDED(SQLFetch(st.H))) {
        const QString rowSchema = ColumnText(st.H, 2);
        if (ColumnText(st.H, 3) != name)
            continue;
        if (schema.isEmpty()) {
            // several schemas may hold the name: the default one, else the first
            if (!haveSchema) {
                firstSchema = rowSchema;
                haveSchema = true;
            } else if (rowSchema != firstSchema) {
                if (!d_->DefaultSchema(rowSchema) || d_->DefaultSchema(firstSchema))
                    continue;
                names.clear();
                firstSchema = rowSchema;
            }
        }
        names.append(ColumnText(st.H, 4));
    }
    return names;
}

TColumnInfo TOdbcProvider::ColumnForSqlType(int sqlType, quint64 columnSize, int decimalDigits) {
    TColumnInfo info;
    const int size = columnSize > 0x7fffffff ? 0 : static_cast<int>(columnSize);
    switch (sqlType) {
    case SQL_BIT:
        info.DataType = ftBoolean;
        break;
    case SQL_TINYINT:
    case SQL_SMALLINT:
        info.DataType = ftSmallint;
        break;
    case SQL_INTEGER:
        info.DataType = ftInteger;
        break;
    case SQL_BIGINT:
        info.DataType = ftLargeint;
        break;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        info.DataType = ftFloat;
        break;
    case SQL_DECIMAL:
    case SQL_NUMERIC:
        info.Precision = size;
        info.Scale = decimalDigits;
        info.Size = decimalDigits;
        info.DataType = size > 0 && size <= 18 && decimalDigits <= 4 ? ftBCD : ftFMTBcd;
        break;
    case SQL_TYPE_DATE:
    case SQL_DATE:
        info.DataType = ftDate;
        break;
    case SQL_TYPE_TIME:
    case SQL_TIME:
        info.DataType = ftTime;
        break;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP:
        info.DataType = ftDateTime;
        break;
    case SQL_CHAR:
    case SQL_WCHAR:
        info.DataType = ftFixedChar;
        info.Size = size;
        break;
    case SQL_VARCHAR:
    case SQL_WVARCHAR:
        if (size == 0 || static_cast<SQLULEN>(size) > kLongColumn) {
            info.DataType = ftMemo;
        } else {
            info.DataType = sqlType == SQL_WVARCHAR ? ftWideString : ftString;
            info.Size = size;
        }
        break;
    case SQL_LONGVARCHAR:
    case SQL_WLONGVARCHAR:
        info.DataType = ftMemo;
        break;
    case SQL_BINARY:
        info.DataType = size > 0 && static_cast<SQLULEN>(size) <= kLongColumn ? ftBytes : ftBlob;
        info.Size = info.DataType == ftBytes ? size : 0;
        break;
    case SQL_VARBINARY:
        info.DataType = size > 0 && static_cast<SQLULEN>(size) <= kLongColumn ? ftVarBytes : ftBlob;
        info.Size = info.DataType == ftVarBytes ? size : 0;
        break;
    case SQL_LONGVARBINARY:
        info.DataType = ftBlob;
        break;
    case SQL_GUID:
        info.DataType = ftGuid;
        info.Size = 38;
        break;
    default:
        info.DataType = ftWideString;
        break;
    }
    return info;
}

namespace {

bool IsLong(const TColumnInfo& info) {
    return info.DataType == ftMemo || info.DataType == ftBlob || info.DataType == ftWideString ||
           info.Size > static_cast<int>(kLongColumn);
}

void AppendWide(TResultStorage& out, int col, const SQLWCHAR* p, SQLLEN bytes) {
    const QByteArray utf8 = FromWide(p, bytes / 2).toUtf8();
    out.AppendText(col, utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

void AppendFixedCell(TResultStorage& out, int col, const char* p) {
    switch (out.Kind(col)) {
    case TStorageKind::Int64: {
        qint64 v;
        std::memcpy(&v, p, sizeof v);
        out.AppendInt(col, v);
        break;
    }
    case TStorageKind::Double: {
        double v;
        std::memcpy(&v, p, sizeof v);
        out.AppendDouble(col, v);
        break;
    }
    case TStorageKind::Bool:
        out.AppendBool(col, *p != 0);
        break;
    case TStorageKind::Date: {
        SQL_DATE_STRUCT d;
        std::memcpy(&d, p, sizeof d);
        out.AppendDate(col, QDate(d.year, d.month, d.day));
        break;
    }
    case TStorageKind::Time: {
        SQL_TIME_STRUCT t;
        std::memcpy(&t, p, sizeof t);
        out.AppendTime(col, QTime(t.hour, t.minute, t.second));
        break;
    }
    case TStorageKind::DateTime: {
        SQL_TIMESTAMP_STRUCT t;
        std::memcpy(&t, p, sizeof t);
        const qint64 jd = QDate(t.year, t.month, t.day).toJulianDay();
        const qint64 usecs =
            ((t.hour * 60LL + t.minute) * 60 + t.second) * 1000000 + t.fraction / 1000;
        out.AppendDateTime(col, TResultStorage::WallClockUsecs(jd, usecs));
        break;
    }
    default:
        break;
    }
}

// C type and bytes per cell for a bound column.
void ChooseBinding(const TColumnInfo& info, TStorageKind kind, SQLULEN size, TBoundColumn& b) {
    switch (kind) {
    case TStorageKind::Int64:
        b.CType = SQL_C_SBIGINT;
        b.Width = 8;
        break;
    case TStorageKind::Double:
        b.CType = SQL_C_DOUBLE;
        b.Width = 8;
        break;
    case TStorageKind::Bool:
        b.CType = SQL_C_BIT;
        b.Width = 1;
        break;
    case TStorageKind::Date:
        b.CType = SQL_C_TYPE_DATE;
        b.Width = sizeof(SQL_DATE_STRUCT);
        break;
    case TStorageKind::Time:
        b.CType = SQL_C_TYPE_TIME;
        b.Width = sizeof(SQL_TIME_STRUCT);
        break;
    case TStorageKind::DateTime:
        b.CType = SQL_C_TYPE_TIMESTAMP;
        b.Width = sizeof(SQL_TIMESTAMP_STRUCT);
        break;
    case TStorageKind::Bytes:
        b.CType = SQL_C_BINARY;
        b.Width = static_cast<SQLLEN>(std::max<SQLULEN>(size, 1));
        break;
    case TStorageKind::Text:
        if (info.DataType == ftBCD || info.DataType == ftFMTBcd) {
            b.CType = SQL_C_CHAR;
            b.Width = static_cast<SQLLEN>(std::max<SQLULEN>(size, 40) + 3);
        } else {
            // room for surrogate pairs and the terminator
            b.CType = SQL_C_WCHAR;
            b.Width = static_cast<SQLLEN>((std::max<SQLULEN>(size, 38) * 2 + 1) * 2);
        }
        break;
    }
}

} // namespace

void TOdbcProvider::Cancel() {
    std::lock_guard<std::mutex> lock(d_->RunningLock);
    if (d_->Running)
        SQLCancel(d_->Running);
}

bool TOdbcProvider::Execute(const QString& sql, const QList<QVariant>& values,
                            TResultStorage& out) {
    rowsAffected_ = -1;
    TStmt st;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, d_->Dbc, &st.H)))
        d_->Fail(SQL_HANDLE_DBC, d_->Dbc, lost_);
    // Published for Cancel until the handle is freed (declared after `st`,
    // so it is withdrawn first).
    struct TRunning {
        TImpl* D;
        TRunning(TImpl* d, SQLHSTMT h) : D(d) {
            std::lock_guard<std::mutex> lock(D->RunningLock);
            D->Running = h;
        }
        ~TRunning() {
            std::lock_guard<std::mutex> lock(D->RunningLock);
            D->Running = SQL_NULL_HSTMT;
        }
    } running(d_, st.H);

    // Parameter buffers stay alive until the statement has run.
    struct TParamBuffer {
        std::u16string Text;
        QByteArray Bytes;
        qint64 Int = 0;
        double Float = 0;
        SQL_TIMESTAMP_STRUCT Stamp{};
        SQLLEN Indicator = 0;
    };
    std::vector<TParamBuffer> buffers(static_cast<std::size_t>(values.size()));
    for (qsizetype i = 0; i < values.size(); ++i) {
        TParamBuffer& b = buffers[static_cast<std::size_t>(i)];
        const QVariant& v = values[i];
        const auto number = static_cast<SQLUSMALLINT>(i + 1);
        SQLRETURN rc;
        if (!v.isValid() || v.isNull()) {
            b.Indicator = SQL_NULL_DATA;
            rc = SQLBindParameter(st.H, number, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 1, 0,
                                  nullptr, 0, &b.Indicator);
        } else {
            switch (v.typeId()) {
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::Short:
            case QMetaType::UShort:
                b.Int = v.toLongLong();
                rc = SQLBindParameter(st.H, number, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0,
                                      0, &b.Int, 0, nullptr);
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                b.Float = v.toDouble();
                rc = SQLBindParameter(st.H, number, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0,
                                      &b.Float, 0, nullptr);
                break;
            case QMetaType::QByteArray:
                b.Bytes = v.toByteArray();
                b.Indicator = b.Bytes.size();
                rc = SQLBindParameter(st.H, number, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY,
                                      SQLULEN(std::max<qsizetype>(b.Bytes.size(), 1)), 0,
                                      b.Bytes.data(), b.Indicator, &b.Indicator);
                break;
            default: {
                QString text;
                if (v.typeId() == QMetaType::QDate)
                    text = v.toDate().toString(Qt::ISODate);
                else if (v.typeId() == QMetaType::QDateTime)
                    text = v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
                else if (v.typeId() == QMetaType::QTime)
                    text = v.toTime().toString(QStringLiteral("HH:mm:ss"));
                else if (v.typeId() == QMetaType::Bool)
                    text = v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
                else
                    text = v.toString();
                b.Text = Wide(text);
                b.Indicator = static_cast<SQLLEN>(b.Text.size() * 2);
                rc = SQLBindParameter(st.H, number, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR,
                                      SQLULEN(std::max<std::size_t>(b.Text.size(), 1)), 0,
                                      W(b.Text), b.Indicator, &b.Indicator);
                break;
            }
            }
        }
        if (!SQL_SUCCEEDED(rc))
            d_->Fail(SQL_HANDLE_STMT, st.H, lost_);
    }

    std::u16string text = Wide(sql);
    SQLRETURN rc = SQLExecDirectW(st.H, W(text), SQLINTEGER(text.size()));
    if (rc == SQL_NO_DATA)
        rc = SQL_SUCCESS; // a searched UPDATE or DELETE that touched no row
    if (!SQL_SUCCEEDED(rc))
        d_->Fail(SQL_HANDLE_STMT, st.H, lost_);

    // Skip the statements before the first row set.
    SQLSMALLINT columns = 0;
    for (;;) {
        if (!SQL_SUCCEEDED(SQLNumResultCols(st.H, &columns)))
            d_->Fail(SQL_HANDLE_STMT, st.H, lost_);
        if (columns > 0)
            break;
        SQLLEN changed = -1;
        if (SQL_SUCCEEDED(SQLRowCount(st.H, &changed)))
            rowsAffected_ = changed;
        rc = SQLMoreResults(st.H);
        if (rc == SQL_NO_DATA)
            return false;
        if (!SQL_SUCCEEDED(rc))
            d_->Fail(SQL_HANDLE_STMT, st.H, lost_);
    }

    QList<TColumnInfo> infos;
    std::vector<SQLULEN> sizes;
    struct TOrigin {
        QString Schema, Table, Column;
    };
    std::vector<TOrigin> origins;
    bool anyLong = false;
    for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns); ++c) {
        SQLWCHAR name[256];
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        if (!SQL_SUCCEEDED(
                SQLDescribeColW(st.H, c, name, 256, &nameLength, &type, &size, &digits, &nullable)))
            d_->Fail(SQL_HANDLE_STMT, st.H, lost_);
        TColumnInfo info = ColumnForSqlType(type, size, digits);
        info.Name = FromWide(name, std::min<SQLSMALLINT>(nameLength, 255));
        SQLLEN autoUnique = 0;
        SQLColAttributeW(st.H, c, SQL_DESC_AUTO_UNIQUE_VALUE, nullptr, 0, nullptr, &autoUnique);
        if (autoUnique == SQL_TRUE && StorageKindFor(info.DataType) == TStorageKind::Int64)
            info.DataType = ftAutoInc;
        auto attribute = [&](SQLUSMALLINT field) {
            SQLWCHAR buffer[256] = {};
            SQLSMALLINT length = 0;
            if (!SQL_SUCCEEDED(
                    SQLColAttributeW(st.H, c, field, buffer, sizeof buffer, &length, nullptr)))
                return QString();
            return FromWide(buffer, std::min<qsizetype>(length / 2, 255));
        };
        origins.push_back({attribute(SQL_DESC_SCHEMA_NAME), attribute(SQL_DESC_BASE_TABLE_NAME),
                           attribute(SQL_DESC_BASE_COLUMN_NAME)});
        if (origins.back().Table.isEmpty())
            origins.back().Table = attribute(SQL_DESC_TABLE_NAME);
        anyLong = anyLong || IsLong(info);
        infos.append(info);
        sizes.push_back(size);
    }
    out.Reset(infos);

    if (!anyLong) {
        // Block cursor: column-wise binding, kRowsetSize rows a fetch.
        SQLULEN fetched = 0;
        SQLSetStmtAttr(st.H, SQL_ATTR_ROW_BIND_TYPE, SQL_BIND_BY_COLUMN, 0);
        SQLSetStmtAttr(st.H, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kRowsetSize), 0);
        SQLSetStmtAttr(st.H, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
        std::vector<TBoundColumn> bound(static_cast<std::size_t>(columns));
        for (int c = 0; c < columns; ++c) {
            TBoundColumn& b = bound[c];
            ChooseBinding(infos[c], out.Kind(c), sizes[c], b);
            b.Data.resize(static_cast<std::size_t>(b.Width) * kRowsetSize);
            b.Indicators.resize(kRowsetSize);
            if (!SQL_SUCCEEDED(SQLBindCol(st.H, static_cast<SQLUSMALLINT>(c + 1), b.CType,
                                          b.Data.data(), b.Width, b.Indicators.data())))
                d_->Fail(SQL_HANDLE_STMT, st.H, lost_);
        }
        for (;;) {
            rc = SQLFetch(st.H);
            if (rc == SQL_NO_DATA)
                break;
            if (!SQL_SUCCEEDED(rc))
                d_->Fail(SQL_HANDLE_STMT, st.H, lost_);
            for (SQLULEN r = 0; r < fetched; ++r) {
                for (int c = 0; c < columns; ++c) {
                    const TBoundColumn& b = bound[c];
                    const SQLLEN ind = b.Indicators[r];
                    const char* p = b.Data.data() + r * static_cast<SQLULEN>(b.Width);
                    if (ind == SQL_NULL_DATA) {
                        out.AppendNull(c);
                    } else if (b.CType == SQL_C_WCHAR) {
                        AppendWide(out, c, reinterpret_cast<const SQLWCHAR*>(p),
                                   std::min<SQLLEN>(ind, b.Width - 2));
                    } else if (b.CType == SQL_C_CHAR || b.CType == SQL_C_BINARY) {
                        const SQLLEN limit = b.CType == SQL_C_CHAR ? b.Width - 1 : b.Width;
                        out.AppendText(c, p,
                                       static_cast<std::size_t>(std::min<SQLLEN>(ind, limit)));
                    } else {
                        AppendFixedCell(out, c, p);
                    }
                }
                out.FinishRow();
            }
        }
    } else {
        // Row by row, long values read piece by piece.
        std::vector<char> cell(64 * 1024);
        for (;;) {
            rc = SQLFetch(st.H);
            if (rc == SQL_NO_DATA)
                break;
            if (!SQL_SUCCEEDED(rc))
                d_->Fail(SQL_HANDLE_STMT, st.H, lost_);
            for (int c = 0; c < columns; ++c) {
                TBoundColumn b;
                ChooseBinding(infos[c], out.Kind(c), 0, b);
                const auto number = static_cast<SQLUSMALLINT>(c + 1);
                if (b.CType != SQL_C_WCHAR && b.CType != SQL_C_CHAR && b.CType != SQL_C_BINARY) {
                    char fixed[32];
                    SQLLEN ind = 0;
                    if (!SQL_SUCCEEDED(
                            SQLGetData(st.H, number, b.CType, fixed, sizeof fixed, &ind)))
                        d_->Fail(SQL_HANDLE_STMT, st.H, lost_);
                    if (ind == SQL_NULL_DATA)
                        out.AppendNull(c);
                    else
                        AppendFixedCell(out, c, fixed);
                    continue;
                }
                QByteArray value;
                bool null = false;
                const SQLLEN terminator = b.CType == SQL_C_WCHAR  ? 2
                                          : b.CType == SQL_C_CHAR ? 1
                                                                  : 0;
                for (;;) {
                    SQLLEN ind = 0;
                    rc = SQLGetData(st.H, number, b.CType, cell.data(),
                                    static_cast<SQLLEN>(cell.size()), &ind);
                    if (rc == SQL_NO_DATA)
                        break;
                    if (!SQL_SUCCEEDED(rc))
                        d_->Fail(SQL_HANDLE_STMT, st.H, lost_);
                    if (ind == SQL_NULL_DATA) {
                        null = true;
                        break;
                    }
                    const SQLLEN room = static_cast<SQLLEN>(cell.size()) - terminator;
                    const SQLLEN got = (ind == SQL_NO_TOTAL || ind > room) ? room : ind;
                    value.append(cell.data(), got);
                    if (rc == SQL_SUCCESS)
                        break;
                }
                if (null)
                    out.AppendNull(c);
                else if (b.CType == SQL_C_WCHAR)
                    AppendWide(out, c, reinterpret_cast<const SQLWCHAR*>(value.constData()),
                               value.size());
                else
                    out.AppendText(c, value.constData(), static_cast<std::size_t>(value.size()));
            }
            out.FinishRow();
        }
    }
    // Let the rest of a multi-statement text run.
    while (SQL_SUCCEEDED(SQLMoreResults(st.H))) {
    }
    SQLFreeStmt(st.H, SQL_CLOSE);

    // NOT NULL as the catalog says (SQLDescribeCol calls key columns nullable).
    for (int c = 0; c < columns; ++c) {
        const TOrigin& o = origins[c];
        if (o.Table.isEmpty())
            continue;
        const QString key = o.Schema + u'\x1f' + o.Table;
        auto it = d_->Nullability.find(key);
        if (it == d_->Nullability.end()) {
            QHash<QString, bool> flags;
            TStmt cs;
            if (SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, d_->Dbc, &cs.H))) {
                std::u16string s = Wide(d_->Escape(o.Schema)), t = Wide(d_->Escape(o.Table));
                if (SQL_SUCCEEDED(SQLColumnsW(cs.H, nullptr, 0, o.Schema.isEmpty() ? nullptr : W(s),
                                              SQLSMALLINT(o.Schema.isEmpty() ? 0 : s.size()), W(t),
                                              SQLSMALLINT(t.size()), nullptr, 0))) {
                    while (SQL_SUCCEEDED(SQLFetch(cs.H))) {
                        if (ColumnText(cs.H, 3) != o.Table)
                            continue;
                        SQLSMALLINT nullable = SQL_NULLABLE_UNKNOWN;
                        SQLLEN ind = 0;
                        SQLGetData(cs.H, 11, SQL_C_SSHORT, &nullable, 0, &ind);
                        flags.insert(ColumnText(cs.H, 4), nullable == SQL_NO_NULLS);
                    }
                }
            }
            it = d_->Nullability.insert(key, flags);
        }
        out.SetColumnRequired(c, it->value(o.Column.isEmpty() ? infos[c].Name : o.Column));
    }
    return true;
}

} // namespace tessaly
