#include "platform/data/PgProvider.h"

#include "platform/data/DateText.h"
#include "platform/vcl/Exception.h"

#include <QSet>

#include <libpq-fe.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace tessaly {

namespace {

// Clears a result however the scope is left.
struct TPgResult {
    PGresult* Res = nullptr;
    explicit TPgResult(PGresult* r = nullptr) : Res(r) {}
    ~TPgResult() { PQclear(Res); }
    TPgResult(const TPgResult&) = delete;
    TPgResult& operator=(const TPgResult&) = delete;
};

// Type OIDs of the built-in types (pg_type.h).
enum : Oid {
    kBool = 16,
    kBytea = 17,
    kChar = 18,
    kName = 19,
    kInt8 = 20,
    kInt2 = 21,
    kInt4 = 23,
    kText = 25,
    kOid = 26,
    kJson = 114,
    kXml = 142,
    kFloat4 = 700,
    kFloat8 = 701,
    kMoney = 790,
    kBpchar = 1042,
    kVarchar = 1043,
    kDate = 1082,
    kTime = 1083,
    kTimestamp = 1114,
    kTimestamptz = 1184,
    kInterval = 1186,
    kTimetz = 1266,
    kBit = 1560,
    kVarbit = 1562,
    kNumeric = 1700,
    kUuid = 2950,
    kJsonb = 3802,
};

const char* const kTablesFilter =
    "c.relkind IN ('r','p','v','m','f') "
    "AND n.nspname NOT IN ('pg_catalog','information_schema') "
    "AND n.nspname NOT LIKE 'pg\\_toast%' AND n.nspname NOT LIKE 'pg\\_temp\\_%' ";
const char* const kTableName = "CASE WHEN n.nspname = current_schema() THEN quote_ident(c.relname) "
                               "ELSE quote_ident(n.nspname) || '.' || quote_ident(c.relname) END";
const char* const kTablesOrder =
    "CASE WHEN c.relkind IN ('v','m') THEN 1 ELSE 0 END, n.nspname COLLATE \"C\", "
    "c.relname COLLATE \"C\"";

bool ParseInt(const char* s, int n, qint64& v) {
    if (n == 0)
        return false;
    int i = 0;
    bool neg = false;
    if (s[0] == '-' || s[0] == '+') {
        neg = s[0] == '-';
        i = 1;
        if (n == 1)
            return false;
    }
    quint64 acc = 0;
    for (; i < n; ++i) {
        const unsigned d = static_cast<unsigned>(s[i] - '0');
        if (d > 9 || acc > (quint64(9223372036854775807ULL) + (neg ? 1 : 0) - d) / 10)
            return false;
        acc = acc * 10 + d;
    }
    v = neg ? static_cast<qint64>(0 - acc) : static_cast<qint64>(acc);
    return true;
}

bool ParseDouble(const char* s, int n, double& v) {
    if (n == 0)
        return false;
    char* end = nullptr;
    v = std::strtod(s, &end);
    return end == s + n;
}

// money in the C locale: "$1,234.56", "-$1.00".
bool ParseMoney(const char* s, int n, double& v) {
    QByteArray clean;
    clean.reserve(n);
    for (int i = 0; i < n; ++i)
        if (s[i] != '$' && s[i] != ',')
            clean.append(s[i]);
    return ParseDouble(clean.constData(), static_cast<int>(clean.size()), v);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

TPgProvider::~TPgProvider() {
    Close();
}

QString TPgProvider::LibpqKeyword(const QString& key) {
    const QString k = key.trimmed().toLower();
    if (k == QLatin1String("host") || k == QLatin1String("data source") ||
        k == QLatin1String("server"))
        return QStringLiteral("host");
    if (k == QLatin1String("database") || k == QLatin1String("initial catalog"))
        return QStringLiteral("dbname");
    if (k == QLatin1String("user id") || k == QLatin1String("user") || k == QLatin1String("uid") ||
        k == QLatin1String("username"))
        return QStringLiteral("user");
    if (k == QLatin1String("password") || k == QLatin1String("pwd"))
        return QStringLiteral("password");
    return k;
}

void TPgProvider::Open(const TConnectionString& cs) {
    std::vector<QByteArray> keys, values;
    for (const auto& [key, value] : cs.Items()) {
        const QString k = key.trimmed().toLower();
        if (k == QLatin1String("provider") || k == QLatin1String("persist security info"))
            continue;
        keys.push_back(LibpqKeyword(key).toUtf8());
        values.push_back(value.toUtf8());
    }
    keys.push_back("client_encoding");
    values.push_back("UTF8");
    // Dates and money in forms the fetch below reads, whatever the server's defaults.
    keys.push_back("options");
    values.push_back("-c DateStyle=ISO -c lc_monetary=C -c IntervalStyle=postgres");
    for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
        if (keys[i] == "options") { // the user's options come after ours and win
            values.back() += ' ' + values[i];
            keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(i));
            values.erase(values.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    std::vector<const char*> k, v;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        k.push_back(keys[i].constData());
        v.push_back(values[i].constData());
    }
    k.push_back(nullptr);
    v.push_back(nullptr);
    PGconn* conn = PQconnectdbParams(k.data(), v.data(), 0);
    if (!conn)
        throw Exception(QStringLiteral("Out of memory while connecting"));
    if (PQstatus(conn) != CONNECTION_OK) {
        const QString message = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
        PQfinish(conn);
        throw Exception(message);
    }
    // Server notices (NOTICE, WARNING) are not errors; they must not end up
    // on the terminal of the program.
    PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);
    conn_ = conn;
    notNull_.clear();
}

void TPgProvider::Close() {
    if (conn_) {
        PQfinish(conn_);
        conn_ = nullptr;
    }
}

bool TPgProvider::ConnectionLost() const {
    return conn_ && PQstatus(conn_) == CONNECTION_BAD;
}

void TPgProvider::Fail(pg_result* result) {
    QString message;
    if (result && PQresultErrorMessage(result)[0])
        message = QString::fromUtf8(PQresultErrorMessage(result));
    else
        message = QString::fromUtf8(PQerrorMessage(conn_));
    message = message.trimmed();
    if (message.isEmpty())
        message = QStringLiteral("The server gave no answer");
    throw Exception(message);
}

TSqlDialect TPgProvider::Dialect() const {
    TSqlDialect d;
    d.BracketIdentifiers = false;
    d.NestedComments = true;
    return d;
}

QString TPgProvider::Placeholder(int index) const {
    return QStringLiteral("$%1").arg(index + 1);
}

QStringList TPgProvider::TableNames() {
    const QByteArray sql = QByteArray("SELECT ") + kTableName +
                           " FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE " +
                           kTablesFilter + "ORDER BY " + kTablesOrder;
    TPgResult r(PQexec(conn_, sql.constData()));
    if (PQresultStatus(r.Res) != PGRES_TUPLES_OK)
        Fail(r.Res);
    QStringList names;
    for (int i = 0; i < PQntuples(r.Res); ++i)
        names.append(QString::fromUtf8(PQgetvalue(r.Res, i, 0)));
    return names;
}

QStringList TPgProvider::FieldNames(const QString& table) {
    const QByteArray name = table.toUtf8();
    const char* values[] = {name.constData()};
    TPgResult r(PQexecParams(conn_,
                             "SELECT attname FROM pg_attribute WHERE attrelid = $1::regclass "
                             "AND attnum > 0 AND NOT attisdropped ORDER BY attnum",
                             1, nullptr, values, nullptr, nullptr, 0));
    if (PQresultStatus(r.Res) != PGRES_TUPLES_OK)
        Fail(r.Res);
    QStringList names;
    for (int i = 0; i < PQntuples(r.Res); ++i)
        names.append(QString::fromUtf8(PQgetvalue(r.Res, i, 0)));
    return names;
}

QList<QStringList> TPgProvider::FieldNamesOfAllTables() {
    const QByteArray sql = QByteArray("SELECT c.oid, a.attname FROM pg_class c "
                                      "JOIN pg_namespace n ON n.oid = c.relnamespace "
                                      "JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 "
                                      "AND NOT a.attisdropped WHERE ") +
                           kTablesFilter + "ORDER BY " + kTablesOrder + ", a.attnum";
    TPgResult r(PQexec(conn_, sql.constData()));
    if (PQresultStatus(r.Res) != PGRES_TUPLES_OK)
        Fail(r.Res);
    QList<QStringList> out;
    QByteArray lastOid;
    for (int i = 0; i < PQntuples(r.Res); ++i) {
        const QByteArray oid(PQgetvalue(r.Res, i, 0));
        if (out.isEmpty() || oid != lastOid) {
            out.append(QStringList());
            lastOid = oid;
        }
        out.last().append(QString::fromUtf8(PQgetvalue(r.Res, i, 1)));
    }
    return out;
}

TColumnInfo TPgProvider::ColumnForType(unsigned int oid, int modifier) {
    TColumnInfo info;
    switch (oid) {
    case kBool:
        info.DataType = ftBoolean;
        break;
    case kBytea:
        info.DataType = ftBlob;
        break;
    case kChar:
        info.DataType = ftFixedChar;
        info.Size = 1;
        break;
    case kName:
        info.DataType = ftString;
        info.Size = 63;
        break;
    case kInt8:
    case kOid:
        info.DataType = ftLargeint;
        break;
    case kInt2:
        info.DataType = ftSmallint;
        break;
    case kInt4:
        info.DataType = ftInteger;
        break;
    case kText:
    case kJson:
    case kJsonb:
    case kXml:
        info.DataType = ftMemo;
        break;
    case kFloat4:
    case kFloat8:
        info.DataType = ftFloat;
        break;
    case kMoney:
        info.DataType = ftCurrency;
        break;
    case kBpchar:
        info.DataType = ftFixedChar;
        info.Size = modifier > 4 ? modifier - 4 : 1;
        break;
    case kVarchar:
        if (modifier > 4) {
            info.DataType = ftString;
            info.Size = modifier - 4;
        } else {
            info.DataType = ftMemo;
        }
        break;
    case kDate:
        info.DataType = ftDate;
        break;
    case kTime:
    case kTimetz:
        info.DataType = ftTime;
        break;
    case kTimestamp:
    case kTimestamptz:
        info.DataType = ftDateTime;
        break;
    case kNumeric:
        if (modifier >= 4) {
            info.Precision = ((modifier - 4) >> 16) & 0xffff;
            info.Scale = (modifier - 4) & 0xffff;
            info.Size = info.Scale;
            info.DataType = info.Precision <= 18 && info.Scale <= 4 ? ftBCD : ftFMTBcd;
        } else {
            info.DataType = ftFMTBcd;
        }
        break;
    case kUuid:
        info.DataType = ftGuid;
        info.Size = 38;
        break;
    case kBit:
    case kVarbit:
        info.DataType = ftString;
        info.Size = modifier > 0 ? modifier : 0;
        break;
    default: // intervals, arrays, ranges, geometry, enums, ...: their text form
        info.DataType = ftWideString;
        break;
    }
    return info;
}

bool TPgProvider::ColumnNotNull(unsigned int tableOid, int column) {
    auto it = notNull_.find(tableOid);
    if (it == notNull_.end()) {
        const QByteArray oid = QByteArray::number(tableOid);
        const char* values[] = {oid.constData()};
        TPgResult r(PQexecParams(conn_,
                                 "SELECT attnum, attnotnull FROM pg_attribute WHERE attrelid = "
                                 "$1::oid AND attnum > 0 ORDER BY attnum",
                                 1, nullptr, values, nullptr, nullptr, 0));
        QList<bool> flags;
        if (PQresultStatus(r.Res) == PGRES_TUPLES_OK) {
            for (int i = 0; i < PQntuples(r.Res); ++i) {
                const int num = std::atoi(PQgetvalue(r.Res, i, 0));
                while (flags.size() < num)
                    flags.append(false);
                flags[num - 1] = PQgetvalue(r.Res, i, 1)[0] == 't';
            }
        }
        it = notNull_.insert(tableOid, flags);
    }
    return column >= 1 && column <= it->size() && it->at(column - 1);
}

bool TPgProvider::Execute(const QString& sql, const QList<QVariant>& values, TResultStorage& out) {
    const QByteArray text = sql.toUtf8();
    int sent;
    if (values.isEmpty()) {
        sent = PQsendQuery(conn_, text.constData());
    } else {
        std::vector<QByteArray> buffers(static_cast<std::size_t>(values.size()));
        std::vector<const char*> ptrs(buffers.size(), nullptr);
        std::vector<int> lengths(buffers.size(), 0), formats(buffers.size(), 0);
        std::vector<Oid> types(buffers.size(), 0);
        for (std::size_t i = 0; i < buffers.size(); ++i) {
            const QVariant& v = values[static_cast<qsizetype>(i)];
            if (!v.isValid() || v.isNull())
                continue;
            switch (v.typeId()) {
            case QMetaType::QByteArray:
                buffers[i] = v.toByteArray();
                formats[i] = 1;
                types[i] = kBytea;
                break;
            case QMetaType::Bool:
                buffers[i] = v.toBool() ? "t" : "f";
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                buffers[i] = QByteArray::number(v.toDouble(), 'g', 17);
                break;
            case QMetaType::QDate:
                buffers[i] = v.toDate().toString(Qt::ISODate).toUtf8();
                break;
            case QMetaType::QTime:
                buffers[i] = v.toTime().toString(QStringLiteral("HH:mm:ss.zzz")).toUtf8();
                break;
            case QMetaType::QDateTime:
                buffers[i] =
                    v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8();
                break;
            default:
                buffers[i] = v.toString().toUtf8();
                break;
            }
            ptrs[i] = buffers[i].constData();
            lengths[i] = static_cast<int>(buffers[i].size());
        }
        sent = PQsendQueryParams(conn_, text.constData(), static_cast<int>(values.size()),
                                 types.data(), ptrs.data(), lengths.data(), formats.data(), 0);
    }
    if (!sent)
        Fail();
    PQsetSingleRowMode(conn_);

    bool haveResult = false;
    bool collecting = false;
    QString error;
    std::vector<Oid> tables;
    std::vector<int> tableColumns;
    std::vector<Oid> oids;
    while (PGresult* res = PQgetResult(conn_)) {
        TPgResult r(res);
        const ExecStatusType status = PQresultStatus(res);
        if (status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE ||
            status == PGRES_NONFATAL_ERROR) {
            if (error.isEmpty())
                error = QString::fromUtf8(PQresultErrorMessage(res)).trimmed();
            continue;
        }
        if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK)
            continue;
        if (haveResult && !collecting)
            continue; // a later row set of a multi-statement text
        const int columns = PQnfields(res);
        if (!collecting) {
            QList<TColumnInfo> infos;
            tables.assign(static_cast<std::size_t>(columns), 0);
            tableColumns.assign(static_cast<std::size_t>(columns), 0);
            oids.assign(static_cast<std::size_t>(columns), 0);
            for (int c = 0; c < columns; ++c) {
                TColumnInfo info = ColumnForType(PQftype(res, c), PQfmod(res, c));
                info.Name = QString::fromUtf8(PQfname(res, c));
                infos.append(info);
                tables[c] = PQftable(res, c);
                tableColumns[c] = PQftablecol(res, c);
                oids[c] = PQftype(res, c);
            }
            out.Reset(infos);
            collecting = true;
            haveResult = true;
        }
        if (status == PGRES_TUPLES_OK) {
            collecting = false;
            continue;
        }
        for (int c = 0; c < columns; ++c) {
            if (PQgetisnull(res, 0, c)) {
                out.AppendNull(c);
                continue;
            }
            const char* s = PQgetvalue(res, 0, c);
            const int n = PQgetlength(res, 0, c);
            bool ok = true;
            switch (out.Kind(c)) {
            case TStorageKind::Int64: {
                qint64 v;
                if ((ok = ParseInt(s, n, v)))
                    out.AppendInt(c, v);
                break;
            }
            case TStorageKind::Double: {
                double v;
                if ((ok = oids[c] == kMoney ? ParseMoney(s, n, v) : ParseDouble(s, n, v)))
                    out.AppendDouble(c, v);
                break;
            }
            case TStorageKind::Bool:
                out.AppendBool(c, s[0] == 't');
                break;
            case TStorageKind::Date: {
                qint64 v;
                if ((ok = ParseIsoDate(s, static_cast<std::size_t>(n), v)))
                    out.AppendDate(c, v);
                break;
            }
            case TStorageKind::Time: {
                qint64 v;
                if ((ok = ParseIsoTime(s, static_cast<std::size_t>(n), v, oids[c] == kTimetz)))
                    out.AppendTime(c, v);
                break;
            }
            case TStorageKind::DateTime: {
                qint64 v;
                if ((ok = ParseIsoDateTime(s, static_cast<std::size_t>(n), v,
                                           oids[c] == kTimestamptz)))
                    out.AppendDateTime(c, v);
                break;
            }
            case TStorageKind::Bytes: {
                if (n >= 2 && s[0] == '\\' && s[1] == 'x') {
                    QByteArray bytes;
                    bytes.resize((n - 2) / 2);
                    for (int i = 0; i < bytes.size(); ++i) {
                        const int hi = HexValue(s[2 + 2 * i]), lo = HexValue(s[3 + 2 * i]);
                        bytes[i] = static_cast<char>((hi << 4) | lo);
                    }
                    out.AppendBytes(c, bytes.constData(), static_cast<std::size_t>(bytes.size()));
                } else {
                    std::size_t len = 0;
                    unsigned char* raw =
                        PQunescapeBytea(reinterpret_cast<const unsigned char*>(s), &len);
                    out.AppendBytes(c, reinterpret_cast<const char*>(raw), len);
                    PQfreemem(raw);
                }
                break;
            }
            case TStorageKind::Text:
                out.AppendText(c, s, static_cast<std::size_t>(n));
                break;
            }
            if (!ok) {
                // infinity, BC dates and the like: keep the server's text
                out.ConvertColumnToText(c, ftWideString);
                out.AppendText(c, s, static_cast<std::size_t>(n));
            }
        }
        out.FinishRow();
    }
    if (!error.isEmpty())
        throw Exception(error);
    if (PQstatus(conn_) == CONNECTION_BAD)
        Fail();
    if (haveResult) {
        for (int c = 0; c < out.ColumnCount(); ++c)
            if (tables[c] != 0 && tableColumns[c] > 0)
                out.SetColumnRequired(c, ColumnNotNull(tables[c], tableColumns[c]));
    }
    return haveResult;
}

} // namespace tessaly
