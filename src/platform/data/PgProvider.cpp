#include "platform/data/PgProvider.h"

#include "platform/data/DateText.h"
#include "platform/data/NumberText.h"
#include "platform/data/PgLibrary.h"
#include "platform/vcl/Exception.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <vector>

namespace tessaly {

namespace {

// Clears a result however the scope is left.
struct TPgResult {
    const TLibPq& Pq;
    PGresult* Res = nullptr;
    TPgResult(const TLibPq& pq, PGresult* r) : Pq(pq), Res(r) {}
    ~TPgResult() { Pq.PQclear(Res); }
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
    if (k == QLatin1String("connect timeout") || k == QLatin1String("connection timeout") ||
        k == QLatin1String("timeout"))
        return QStringLiteral("connect_timeout");
    return k;
}

QString TPgProvider::WithoutSecrets(QString message, const TConnectionString& cs) {
    // A password that holds ';' splits into pieces that look like keywords
    // of their own, which libpq names in its complaints ("invalid connection
    // option ...", "invalid integer value ... for connection option ...").
    QStringList secrets;
    for (const QString& key : cs.KeysAfterPassword()) {
        secrets << key.trimmed() << LibpqKeyword(key) << cs.Value(key);
    }
    for (const auto& [key, value] : cs.Items())
        if (IsPasswordKeyword(key))
            secrets.append(value);
    std::sort(secrets.begin(), secrets.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& secret : secrets) {
        if (secret.isEmpty())
            continue;
        message.replace(u'"' + secret + u'"', QStringLiteral("\"***\""), Qt::CaseInsensitive);
        if (secret.size() >= 4)
            message.replace(secret, QStringLiteral("***"), Qt::CaseInsensitive);
    }
    return message;
}

TPgProvider::TPgProvider(const TLibPq& library) : pq_(&library) {}

std::vector<std::pair<QByteArray, QByteArray>>
TPgProvider::ConnectParameters(const TConnectionString& cs) {
    std::vector<QByteArray> keys, values;
    for (const auto& [key, value] : cs.Items()) {
        const QString k = key.trimmed().toLower();
        if (k == QLatin1String("provider") || k == QLatin1String("persist security info") ||
            k == QLatin1String("read only"))
            continue;
        keys.push_back(LibpqKeyword(key).toUtf8());
        values.push_back(value.toUtf8());
    }
    auto has = [&keys](const char* key) {
        return std::find(keys.begin(), keys.end(), QByteArray(key)) != keys.end();
    };
    // A server that does not answer must not hold the connect for good.
    if (!has("connect_timeout")) {
        keys.push_back("connect_timeout");
        values.push_back(QByteArray::number(kDefaultConnectTimeout));
    }
    for (const auto& [key, value] : kDefaultKeepalives) {
        if (!has(key)) {
            keys.push_back(key);
            values.push_back(value);
        }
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
    // Last, so that no option of the user's can turn it off again.
    if (cs.ReadOnly())
        values.back() += " -c default_transaction_read_only=on";
    std::vector<std::pair<QByteArray, QByteArray>> parameters;
    for (std::size_t i = 0; i < keys.size(); ++i)
        parameters.emplace_back(keys[i], values[i]);
    return parameters;
}

void TPgProvider::Open(const TConnectionString& cs) {
    if (!pq_)
        pq_ = &TLibPq::Instance();
    pq_->RequireLoaded();
    const auto parameters = ConnectParameters(cs);
    const bool readOnly = cs.ReadOnly();
    int timeoutSeconds = kDefaultConnectTimeout;
    std::vector<const char*> k, v;
    for (const auto& [key, value] : parameters) {
        if (key == "connect_timeout") // as libpq reads it: 1 is taken as 2
            timeoutSeconds =
                std::max(value.trimmed().toInt(), 0) == 1 ? 2 : value.trimmed().toInt();
        k.push_back(key.constData());
        v.push_back(value.constData());
    }
    k.push_back(nullptr);
    v.push_back(nullptr);
    PGconn* conn = Connect(k.data(), v.data(), timeoutSeconds, cs);
    // Server notices (NOTICE, WARNING) are not errors; they must not end up
    // on the terminal of the program.
    pq_->PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);
    conn_ = conn;
    socket_ = pq_->PQsocket(conn);
    cancel_.reset(pq_->PQgetCancel(conn), pq_->PQfreeCancel);
    notNull_.clear();
    if (readOnly && ServerSetting("default_transaction_read_only") != QLatin1String("on")) {
        // A pooler or an engine that only speaks the protocol may drop the
        // option; a connection that could write must not pass for read-only.
        Close();
        throw Exception(QStringLiteral("The server did not accept a read-only session "
                                       "(default_transaction_read_only is not on)"));
    }
}

TTransactionState TPgProvider::TransactionState() {
    if (!conn_)
        return TTransactionState::Unknown;
    switch (pq_->PQtransactionStatus(conn_)) {
    case PQTRANS_IDLE:
        return TTransactionState::Idle;
    case PQTRANS_INTRANS:
    case PQTRANS_ACTIVE:
        return TTransactionState::Open;
    case PQTRANS_INERROR:
        return TTransactionState::Failed;
    case PQTRANS_UNKNOWN:
        break;
    }
    return TTransactionState::Unknown;
}

QString TPgProvider::ServerSetting(const char* name) {
    const QByteArray sql = QByteArray("SELECT pg_catalog.current_setting('") + name + "')";
    TPgResult r(*pq_, pq_->PQexec(conn_, sql.constData()));
    if (pq_->PQresultStatus(r.Res) != PGRES_TUPLES_OK || pq_->PQntuples(r.Res) != 1)
        return {};
    return QString::fromUtf8(pq_->PQgetvalue(r.Res, 0, 0));
}

namespace {

// COPY FROM STDIN in the text format: a line a row, tabs between fields,
// \N for NULL, backslash escapes for the characters that would break the
// line. Rows are sent in blocks of some hundred kilobytes; the server answers
// only at the end, so a refused row is known by the line number its error
// names.
class TPgBulkInsert : public TBulkInsert {
public:
    TPgBulkInsert(const TLibPq& pq, pg_conn* conn, const QString& table,
                  const QList<TBulkColumn>& columns)
        : pq_(pq), conn_(conn), count_(static_cast<int>(columns.size())) {
        QStringList names;
        for (const TBulkColumn& c : columns)
            names.append(c.QuotedName);
        const QByteArray sql = QStringLiteral("COPY %1 (%2) FROM STDIN")
                                   .arg(table, names.join(QStringLiteral(", ")))
                                   .toUtf8();
        TPgResult r(pq_, pq_.PQexec(conn_, sql.constData()));
        if (pq_.PQresultStatus(r.Res) != PGRES_COPY_IN)
            Throw(r.Res);
        copying_ = true;
        buffer_.reserve(static_cast<std::size_t>(kBlockBytes) + 4096);
    }

    ~TPgBulkInsert() override {
        // Left without Finish (an error of ours, a cancel): end the copy as
        // failed, so that the connection is usable for the rollback.
        if (copying_) {
            pq_.PQputCopyEnd(conn_, "import stopped");
            while (PGresult* r = pq_.PQgetResult(conn_))
                pq_.PQclear(r);
        }
    }

    void AddRow(const QByteArrayView* values) override {
        for (int i = 0; i < count_; ++i) {
            if (i > 0)
                buffer_.push_back('\t');
            const QByteArrayView v = values[i];
            if (v.isNull()) {
                buffer_.append("\\N", 2);
                continue;
            }
            const char* p = v.data();
            const char* const end = p + v.size();
            while (p < end) {
                const char* run = p;
                while (p < end && *p != '\\' && *p != '\t' && *p != '\n' && *p != '\r')
                    ++p;
                buffer_.append(run, static_cast<std::size_t>(p - run));
                if (p == end)
                    break;
                buffer_.push_back('\\');
                switch (*p++) {
                case '\\':
                    buffer_.push_back('\\');
                    break;
                case '\t':
                    buffer_.push_back('t');
                    break;
                case '\n':
                    buffer_.push_back('n');
                    break;
                default:
                    buffer_.push_back('r');
                    break;
                }
            }
        }
        buffer_.push_back('\n');
        if (buffer_.size() >= static_cast<std::size_t>(kBlockBytes))
            Send();
    }

    void Finish() override {
        Send();
        copying_ = false;
        if (pq_.PQputCopyEnd(conn_, nullptr) != 1)
            throw Exception(QString::fromUtf8(pq_.PQerrorMessage(conn_)).trimmed());
        QString error;
        while (PGresult* r = pq_.PQgetResult(conn_)) {
            if (error.isEmpty() && pq_.PQresultStatus(r) != PGRES_COMMAND_OK) {
                error = QString::fromUtf8(pq_.PQresultErrorMessage(r)).trimmed();
                const char* context = pq_.PQresultErrorField(r, PG_DIAG_CONTEXT);
                static const QRegularExpression line(QStringLiteral("line (\\d+)"));
                const QRegularExpressionMatch m =
                    line.match(QString::fromUtf8(context ? context : ""));
                if (m.hasMatch())
                    failedRow_ = m.captured(1).toLongLong();
            }
            pq_.PQclear(r);
        }
        if (!error.isEmpty())
            throw Exception(error);
    }

    qint64 RowOfFailure() const override { return failedRow_; }

private:
    [[noreturn]] void Throw(const PGresult* r) {
        QString message = r ? QString::fromUtf8(pq_.PQresultErrorMessage(r)).trimmed() : QString();
        if (message.isEmpty())
            message = QString::fromUtf8(pq_.PQerrorMessage(conn_)).trimmed();
        throw Exception(message);
    }

    void Send() {
        if (buffer_.empty())
            return;
        if (pq_.PQputCopyData(conn_, buffer_.data(), static_cast<int>(buffer_.size())) != 1) {
            // The server ended the copy (it refused a row): its error comes
            // with the result that Finish reads.
            buffer_.clear();
            Finish();
            throw Exception(QString::fromUtf8(pq_.PQerrorMessage(conn_)).trimmed());
        }
        buffer_.resize(0);
    }

    static constexpr qsizetype kBlockBytes = 256 * 1024;
    const TLibPq& pq_;
    pg_conn* conn_;
    int count_;
    bool copying_ = false;
    // std::string: QByteArray's append costs several times as much a call,
    // and a call comes for every field.
    std::string buffer_;
    qint64 failedRow_ = 0;
};

} // namespace

std::unique_ptr<TBulkInsert> TPgProvider::BeginBulkInsert(const QString& table,
                                                          const QList<TBulkColumn>& columns) {
    if (!conn_)
        throw Exception(QStringLiteral("The database is not open"));
    return std::make_unique<TPgBulkInsert>(*pq_, conn_, table, columns);
}

// Connects without blocking, so that Abort (a Cancel, the program's end)
// is heard within a tenth of a second, and the timeout holds for the whole
// attempt.
pg_conn* TPgProvider::Connect(const char* const* keys, const char* const* values,
                              int timeoutSeconds, const TConnectionString& cs) {
    using Clock = std::chrono::steady_clock;
    aborted_ = false;
    PGconn* conn = pq_->PQconnectStartParams(keys, values, 0);
    if (!conn)
        throw Exception(QStringLiteral("Out of memory while connecting"));
    auto fail = [&](const QString& message) {
        pq_->PQfinish(conn);
        throw Exception(message);
    };
    const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    while (pq_->PQstatus(conn) != CONNECTION_BAD) {
        if (state == PGRES_POLLING_OK)
            return conn;
        if (state == PGRES_POLLING_FAILED)
            break;
        pollfd wait = {pq_->PQsocket(conn),
                       static_cast<short>(state == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        for (;;) {
            if (aborted_)
                fail(QStringLiteral("The connect was cancelled"));
            if (timeoutSeconds > 0 && Clock::now() >= deadline)
                fail(QStringLiteral("The server did not answer within %1 s (timeout expired)")
                         .arg(timeoutSeconds));
            const int ready = ::poll(&wait, 1, 100);
            if (ready != 0)
                break;
        }
        state = pq_->PQconnectPoll(conn);
    }
    fail(WithoutSecrets(QString::fromUtf8(pq_->PQerrorMessage(conn)).trimmed(), cs));
    return nullptr;
}

std::function<void()> TPgProvider::CancelRequest() {
    // PQcancel opens a connection of its own to the server and waits for its
    // answer; the request shares the cancel object, which may outlive Close.
    std::shared_ptr<pg_cancel> cancel = cancel_;
    if (!cancel)
        return {};
    return [cancel, sendCancel = pq_->PQcancel] {
        char error[256];
        sendCancel(cancel.get(), error, sizeof error);
    };
}

void TPgProvider::Abort() {
    aborted_ = true;
    // The socket stays open until Close on the thread that works with it;
    // shut down, it wakes that thread with an error.
    const int socket = socket_;
    if (socket >= 0)
        ::shutdown(socket, SHUT_RDWR);
}

void TPgProvider::Close() {
    cancel_.reset();
    socket_ = -1;
    if (conn_) {
        pq_->PQfinish(conn_);
        conn_ = nullptr;
    }
}

bool TPgProvider::ConnectionLost() const {
    return conn_ && pq_->PQstatus(conn_) == CONNECTION_BAD;
}

void TPgProvider::Fail(pg_result* result) {
    QString message;
    if (result && pq_->PQresultErrorMessage(result)[0])
        message = QString::fromUtf8(pq_->PQresultErrorMessage(result));
    else
        message = QString::fromUtf8(pq_->PQerrorMessage(conn_));
    message = message.trimmed();
    if (message.isEmpty())
        message = QStringLiteral("The server gave no answer");
    throw Exception(message);
}

bool TPgProvider::InTransaction() const {
    return conn_ && pq_->PQtransactionStatus(conn_) != PQTRANS_IDLE;
}

TSqlDialect TPgProvider::Dialect() const {
    TSqlDialect d;
    d.BracketIdentifiers = false;
    d.NestedComments = true;
    d.Nulls = TNullOrder::High;
    d.SemicolonsInParentheses = true;
    return d;
}

QString TPgProvider::Placeholder(int index) const {
    return QStringLiteral("$%1").arg(index + 1);
}

QStringList TPgProvider::TableNames() {
    const QByteArray sql = QByteArray("SELECT ") + kTableName +
                           " FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE " +
                           kTablesFilter + "ORDER BY " + kTablesOrder;
    TPgResult r(*pq_, pq_->PQexec(conn_, sql.constData()));
    if (pq_->PQresultStatus(r.Res) != PGRES_TUPLES_OK)
        Fail(r.Res);
    QStringList names;
    for (int i = 0; i < pq_->PQntuples(r.Res); ++i)
        names.append(QString::fromUtf8(pq_->PQgetvalue(r.Res, i, 0)));
    return names;
}

QStringList TPgProvider::FieldNames(const QString& table) {
    const QByteArray name = table.toUtf8();
    const char* values[] = {name.constData()};
    TPgResult r(*pq_,
                pq_->PQexecParams(conn_,
                                  "SELECT attname FROM pg_attribute WHERE attrelid = $1::regclass "
                                  "AND attnum > 0 AND NOT attisdropped ORDER BY attnum",
                                  1, nullptr, values, nullptr, nullptr, 0));
    if (pq_->PQresultStatus(r.Res) != PGRES_TUPLES_OK)
        Fail(r.Res);
    QStringList names;
    for (int i = 0; i < pq_->PQntuples(r.Res); ++i)
        names.append(QString::fromUtf8(pq_->PQgetvalue(r.Res, i, 0)));
    return names;
}

QList<QStringList> TPgProvider::FieldNamesOfAllTables() {
    const QByteArray sql = QByteArray("SELECT c.oid, a.attname FROM pg_class c "
                                      "JOIN pg_namespace n ON n.oid = c.relnamespace "
                                      "JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 "
                                      "AND NOT a.attisdropped WHERE ") +
                           kTablesFilter + "ORDER BY " + kTablesOrder + ", a.attnum";
    TPgResult r(*pq_, pq_->PQexec(conn_, sql.constData()));
    if (pq_->PQresultStatus(r.Res) != PGRES_TUPLES_OK)
        Fail(r.Res);
    QList<QStringList> out;
    QByteArray lastOid;
    for (int i = 0; i < pq_->PQntuples(r.Res); ++i) {
        const QByteArray oid(pq_->PQgetvalue(r.Res, i, 0));
        if (out.isEmpty() || oid != lastOid) {
            out.append(QStringList());
            lastOid = oid;
        }
        out.last().append(QString::fromUtf8(pq_->PQgetvalue(r.Res, i, 1)));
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
        // 19 digits, two after the point: more than a double holds exactly.
        info.DataType = ftFMTBcd;
        info.Precision = 19;
        info.Scale = 2;
        info.Size = 2;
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
        TPgResult r(
            *pq_, pq_->PQexecParams(conn_,
                                    "SELECT attnum, attnotnull FROM pg_attribute WHERE attrelid = "
                                    "$1::oid AND attnum > 0 ORDER BY attnum",
                                    1, nullptr, values, nullptr, nullptr, 0));
        QList<bool> flags;
        if (pq_->PQresultStatus(r.Res) == PGRES_TUPLES_OK) {
            for (int i = 0; i < pq_->PQntuples(r.Res); ++i) {
                const int num = std::atoi(pq_->PQgetvalue(r.Res, i, 0));
                while (flags.size() < num)
                    flags.append(false);
                flags[num - 1] = pq_->PQgetvalue(r.Res, i, 1)[0] == 't';
            }
        }
        it = notNull_.insert(tableOid, flags);
    }
    return column >= 1 && column <= it->size() && it->at(column - 1);
}

// The values of a statement's parameters in libpq's text form (bytes in
// binary), with the type each is sent as: 0 lets the server infer it.
struct TPgProvider::TPgParams {
    std::vector<QByteArray> Buffers;
    std::vector<const char*> Values;
    std::vector<int> Lengths, Formats;
    std::vector<Oid> Types;

    explicit TPgParams(const QList<QVariant>& values) {
        const auto count = static_cast<std::size_t>(values.size());
        Buffers.resize(count);
        Values.assign(count, nullptr);
        Lengths.assign(count, 0);
        Formats.assign(count, 0);
        Types.assign(count, 0);
        for (std::size_t i = 0; i < count; ++i) {
            const QVariant& v = values[static_cast<qsizetype>(i)];
            if (!v.isValid() || v.isNull())
                continue;
            QByteArray& b = Buffers[i];
            switch (v.typeId()) {
            case QMetaType::QByteArray:
                b = v.toByteArray();
                Formats[i] = 1;
                Types[i] = kBytea;
                break;
            case QMetaType::Bool:
                b = v.toBool() ? "t" : "f";
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                b = QByteArray::number(v.toDouble(), 'g', 17);
                break;
            case QMetaType::QDate:
                b = v.toDate().toString(Qt::ISODate).toUtf8();
                break;
            case QMetaType::QTime:
                b = v.toTime().toString(QStringLiteral("HH:mm:ss.zzz")).toUtf8();
                break;
            case QMetaType::QDateTime:
                b = v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8();
                break;
            default:
                b = v.toString().toUtf8();
                break;
            }
            Values[i] = b.constData();
            Lengths[i] = static_cast<int>(b.size());
        }
    }
    int Count() const { return static_cast<int>(Values.size()); }
};

namespace {

// The parameter number in "could not determine data type of parameter $N",
// or 0 for any other failure.
int UndeterminedParameter(const TLibPq& pq, const PGresult* res) {
    const char* state = pq.PQresultErrorField(res, PG_DIAG_SQLSTATE);
    if (!state || std::strcmp(state, "42P18") != 0)
        return 0;
    const char* primary = pq.PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY);
    const char* dollar = primary ? std::strrchr(primary, '$') : nullptr;
    return dollar ? std::atoi(dollar + 1) : 0;
}

const char* const kTypingSavepoint = "tessaly_parameter_types";

} // namespace

void TPgProvider::Command(const char* sql) {
    TPgResult r(*pq_, pq_->PQexec(conn_, sql));
    if (pq_->PQresultStatus(r.Res) != PGRES_COMMAND_OK)
        Fail(r.Res);
}

// True when the text starts like a statement that gives rows and can stand
// behind DECLARE ... CURSOR FOR (comments and parentheses skipped).
bool TPgProvider::LooksLikeQuery(const QByteArray& text) {
    const char* p = text.constData();
    const char* end = p + text.size();
    while (p < end) {
        if (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '(') {
            ++p;
        } else if (end - p >= 2 && p[0] == '-' && p[1] == '-') {
            while (p < end && *p != '\n')
                ++p;
        } else if (end - p >= 2 && p[0] == '/' && p[1] == '*') {
            int depth = 0;
            while (p < end) {
                if (end - p >= 2 && p[0] == '/' && p[1] == '*') {
                    ++depth;
                    p += 2;
                } else if (end - p >= 2 && p[0] == '*' && p[1] == '/') {
                    p += 2;
                    if (--depth == 0)
                        break;
                } else {
                    ++p;
                }
            }
        } else {
            break;
        }
    }
    const char* word = p;
    while (p < end && std::isalpha(static_cast<unsigned char>(*p)))
        ++p;
    const QByteArray first = QByteArray(word, p - word).toLower();
    return first == "select" || first == "values" || first == "table" || first == "with";
}

bool TPgProvider::Execute(const QString& sql, const QList<QVariant>& values, TResultStorage& out) {
    rowsAffected_ = -1;
    const QByteArray text = sql.toUtf8();
    TPgParams params(values);
    if (pq_->PQtransactionStatus(conn_) == PQTRANS_IDLE && LooksLikeQuery(text) &&
        FetchThroughCursor(text, params, out))
        return true;
    if (values.isEmpty()) {
        if (!pq_->PQsendQuery(conn_, text.constData()))
            Fail();
        return Collect(out).HaveResult;
    }
    // Parameters go without a type, so that the server takes the one the
    // statement needs (an integer for "int_col = $1", a date for
    // "date_col = $1"). Where the statement gives none ("$1 is null",
    // "concat($1, 'x')") the server refuses before running anything; that
    // parameter then goes as text and the statement is sent again. Inside
    // the user's own transaction a refusal would cost the transaction, so
    // there the attempt runs under a savepoint.
    const bool inTransaction = pq_->PQtransactionStatus(conn_) == PQTRANS_INTRANS;
    for (int attempt = 0;; ++attempt) {
        if (inTransaction)
            Command((QByteArray("SAVEPOINT ") + kTypingSavepoint).constData());
        if (!pq_->PQsendQueryParams(conn_, text.constData(), params.Count(), params.Types.data(),
                                    params.Values.data(), params.Lengths.data(),
                                    params.Formats.data(), 0))
            Fail();
        const TCollected got = Collect(out, false);
        const int untyped = got.UndeterminedParameter;
        if (untyped >= 1 && untyped <= params.Count() && params.Types[untyped - 1] == 0 &&
            attempt < params.Count()) {
            if (inTransaction)
                Command((QByteArray("ROLLBACK TO SAVEPOINT ") + kTypingSavepoint).constData());
            params.Types[untyped - 1] = kText;
            continue;
        }
        if (inTransaction && got.Error.isEmpty())
            Command((QByteArray("RELEASE SAVEPOINT ") + kTypingSavepoint).constData());
        if (!got.Error.isEmpty())
            throw Exception(got.Error);
        return got.HaveResult;
    }
}

// A query outside any transaction of the user's is read through a cursor of
// its own transaction, kFetchRows rows a round trip: single-row mode would
// build one PGresult per row, and reading the whole result at once would
// hold all of it twice. The next batch is asked for before the current one
// is converted, so the server works while the client does.
bool TPgProvider::FetchThroughCursor(const QByteArray& text, TPgParams& params,
                                     TResultStorage& out) {
    const QByteArray declare = "DECLARE tessaly_rows NO SCROLL CURSOR FOR " + text;
    for (int attempt = 0;; ++attempt) {
        // A cursor is planned for its first rows unless told that all are read.
        try {
            Command("BEGIN; SET LOCAL cursor_tuple_fraction = 1.0");
        } catch (const Exception&) {
            // The BEGIN may have gone through: no transaction of ours stays
            // open behind a failure.
            if (pq_->PQtransactionStatus(conn_) != PQTRANS_IDLE)
                pq_->PQclear(pq_->PQexec(conn_, "ROLLBACK"));
            throw;
        }
        TPgResult r(*pq_, pq_->PQexecParams(conn_, declare.constData(), params.Count(),
                                            params.Types.data(), params.Values.data(),
                                            params.Lengths.data(), params.Formats.data(), 0));
        if (pq_->PQresultStatus(r.Res) == PGRES_COMMAND_OK)
            break;
        const int untyped = UndeterminedParameter(*pq_, r.Res);
        TPgResult rollback(*pq_, pq_->PQexec(conn_, "ROLLBACK"));
        if (pq_->PQstatus(conn_) == CONNECTION_BAD)
            Fail(r.Res);
        if (untyped >= 1 && untyped <= params.Count() && params.Types[untyped - 1] == 0 &&
            attempt < params.Count()) {
            params.Types[untyped - 1] = kText;
            continue;
        }
        // Not a statement a cursor takes (several statements, SELECT INTO,
        // a data-modifying WITH) or a plain error: the ordinary way runs it
        // or reports it.
        return false;
    }
    const QByteArray fetch =
        "FETCH FORWARD " + QByteArray::number(kFetchRows) + " FROM tessaly_rows";
    try {
        auto send = [&]() {
            if (!pq_->PQsendQuery(conn_, fetch.constData()))
                Fail();
        };
        auto receive = [&]() {
            PGresult* res = pq_->PQgetResult(conn_);
            while (PGresult* extra = pq_->PQgetResult(conn_))
                pq_->PQclear(extra);
            if (pq_->PQresultStatus(res) != PGRES_TUPLES_OK) {
                TPgResult failed(*pq_, res);
                Fail(res);
            }
            return res;
        };
        send();
        TPgResult current(*pq_, receive());
        DescribeColumns(current.Res, out);
        for (;;) {
            const int rows = pq_->PQntuples(current.Res);
            const bool more = rows == kFetchRows;
            if (more)
                send(); // the server fills the next batch while this one is read
            for (int row = 0; row < rows; ++row) {
                AppendRow(current.Res, row, out);
                // Take in what has arrived, so the server is not held up by
                // a full socket buffer.
                if (more && (row & 1023) == 1023)
                    pq_->PQconsumeInput(conn_);
            }
            if (!more)
                break;
            pq_->PQclear(current.Res);
            current.Res = nullptr;
            current.Res = receive();
        }
        Command("CLOSE tessaly_rows; COMMIT");
    } catch (...) {
        if (pq_->PQstatus(conn_) == CONNECTION_OK &&
            pq_->PQtransactionStatus(conn_) != PQTRANS_IDLE)
            pq_->PQclear(pq_->PQexec(conn_, "ROLLBACK"));
        throw;
    }
    MarkRequiredColumns(out);
    return true;
}

TPgProvider::TCollected TPgProvider::Collect(TResultStorage& out, bool throwOnError) {
    pq_->PQsetSingleRowMode(conn_);
    TCollected got;
    bool collecting = false;
    while (PGresult* res = pq_->PQgetResult(conn_)) {
        TPgResult r(*pq_, res);
        const ExecStatusType status = pq_->PQresultStatus(res);
        if (status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE ||
            status == PGRES_NONFATAL_ERROR) {
            if (got.Error.isEmpty()) {
                got.Error = QString::fromUtf8(pq_->PQresultErrorMessage(res)).trimmed();
                got.UndeterminedParameter = UndeterminedParameter(*pq_, res);
            }
            continue;
        }
        if (status == PGRES_COMMAND_OK) {
            // Empty for statements that change no rows by count (DDL).
            const char* tuples = pq_->PQcmdTuples(res);
            rowsAffected_ = tuples && tuples[0] ? std::strtoll(tuples, nullptr, 10) : -1;
        }
        if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK)
            continue;
        if (got.HaveResult && !collecting)
            continue; // a later row set of a multi-statement text
        if (!collecting) {
            DescribeColumns(res, out);
            collecting = true;
            got.HaveResult = true;
        }
        if (status == PGRES_TUPLES_OK) {
            collecting = false;
            continue;
        }
        AppendRow(res, 0, out);
    }
    if (!got.Error.isEmpty()) {
        if (throwOnError)
            throw Exception(got.Error);
        return got;
    }
    if (pq_->PQstatus(conn_) == CONNECTION_BAD)
        Fail();
    if (got.HaveResult)
        MarkRequiredColumns(out);
    return got;
}

void TPgProvider::DescribeColumns(const pg_result* res, TResultStorage& out) {
    const int columns = pq_->PQnfields(res);
    QList<TColumnInfo> infos;
    tables_.assign(static_cast<std::size_t>(columns), 0);
    tableColumns_.assign(static_cast<std::size_t>(columns), 0);
    oids_.assign(static_cast<std::size_t>(columns), 0);
    for (int c = 0; c < columns; ++c) {
        TColumnInfo info = ColumnForType(pq_->PQftype(res, c), pq_->PQfmod(res, c));
        info.Name = QString::fromUtf8(pq_->PQfname(res, c));
        infos.append(info);
        tables_[c] = pq_->PQftable(res, c);
        tableColumns_[c] = pq_->PQftablecol(res, c);
        oids_[c] = pq_->PQftype(res, c);
    }
    out.Reset(infos);
    out.SetNumbersMayTurnToText(false);
}

void TPgProvider::MarkRequiredColumns(TResultStorage& out) {
    for (int c = 0; c < out.ColumnCount() && c < static_cast<int>(tables_.size()); ++c)
        if (tables_[c] != 0 && tableColumns_[c] > 0)
            out.SetColumnRequired(c, ColumnNotNull(tables_[c], tableColumns_[c]));
}

bool TPgProvider::AppendInFormerForm(int c, const char* s, int n, TResultStorage& out) const {
    // A date column that met 'infinity' is text now; its dates keep the form
    // the rows before were given.
    const auto length = static_cast<std::size_t>(n);
    qint64 v = 0;
    bool ok = false;
    switch (out.FormerKind(c)) {
    case TStorageKind::Date:
        ok = ParseIsoDate(s, length, v);
        break;
    case TStorageKind::Time:
        ok = ParseIsoTime(s, length, v, oids_[c] == kTimetz);
        break;
    case TStorageKind::DateTime:
        ok = ParseIsoDateTime(s, length, v, oids_[c] == kTimestamptz);
        break;
    default:
        break;
    }
    if (ok)
        out.AppendInFormerForm(c, v);
    return ok;
}

void TPgProvider::AppendRow(const pg_result* res, int row, TResultStorage& out) {
    const int columns = pq_->PQnfields(res);
    for (int c = 0; c < columns; ++c) {
        if (pq_->PQgetisnull(res, row, c)) {
            out.AppendNull(c);
            continue;
        }
        const char* s = pq_->PQgetvalue(res, row, c);
        const int n = pq_->PQgetlength(res, row, c);
        bool ok = true;
        switch (out.Kind(c)) {
        case TStorageKind::Int64: {
            qint64 v;
            if ((ok = ParseInt64(s, static_cast<std::size_t>(n), v)))
                out.AppendInt(c, v);
            break;
        }
        case TStorageKind::Double: {
            double v;
            if ((ok = ParseDouble(s, static_cast<std::size_t>(n), v)))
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
            if ((ok = ParseIsoTime(s, static_cast<std::size_t>(n), v, oids_[c] == kTimetz)))
                out.AppendTime(c, v);
            break;
        }
        case TStorageKind::DateTime: {
            qint64 v;
            if ((ok =
                     ParseIsoDateTime(s, static_cast<std::size_t>(n), v, oids_[c] == kTimestamptz)))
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
                    pq_->PQunescapeBytea(reinterpret_cast<const unsigned char*>(s), &len);
                out.AppendBytes(c, reinterpret_cast<const char*>(raw), len);
                pq_->PQfreemem(raw);
            }
            break;
        }
        case TStorageKind::Text:
            if (AppendInFormerForm(c, s, n, out))
                break;
            if (oids_[c] == kMoney && MoneyToDecimal(s, static_cast<std::size_t>(n), decimal_)) {
                out.AppendText(c, decimal_.data(), decimal_.size());
                break;
            }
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

} // namespace tessaly
