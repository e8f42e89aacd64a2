#include "platform/data/OdbcProvider.h"

#include "platform/data/OdbcCatalog.h"
#include "platform/data/OdbcConnectText.h"
#include "platform/data/OdbcRowReader.h"
#include "platform/vcl/Exception.h"

#include <QHash>
#include <QSet>
#include <QStringDecoder>
#include <QStringEncoder>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

namespace tessaly {

namespace {

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "unixODBC's SQLWCHAR is UTF-16");

// Text and binary columns declared longer than this count as long (memo, blob).
constexpr SQLULEN kLongColumn = 4000;

// Drivers parse and format numbers with the C library, which follows the
// locale the program runs in (psqlODBC would hand out "1,5" and read "1.5"
// as 1 under de_DE). While a call into the driver runs, this thread uses the
// C rules for numbers; the character set stays the user's.
class TCNumbersScope {
public:
    TCNumbersScope() {
        const locale_t base = duplocale(LC_GLOBAL_LOCALE);
        locale_ = base ? newlocale(LC_NUMERIC_MASK, "C", base) : nullptr;
        if (!locale_ && base)
            freelocale(base);
        if (locale_)
            previous_ = uselocale(locale_);
    }
    ~TCNumbersScope() {
        if (locale_) {
            uselocale(previous_);
            freelocale(locale_);
        }
    }
    TCNumbersScope(const TCNumbersScope&) = delete;
    TCNumbersScope& operator=(const TCNumbersScope&) = delete;

private:
    locale_t locale_ = nullptr;
    locale_t previous_ = nullptr;
};

// The codec name of a PostgreSQL client encoding.
QByteArray CodecForPgEncoding(const QString& pg) {
    const QString e = pg.trimmed().toUpper();
    if (e == QLatin1String("UTF8") || e == QLatin1String("UNICODE") ||
        e == QLatin1String("SQL_ASCII"))
        return "UTF-8";
    static const QHash<QString, QByteArray> names = {
        {QStringLiteral("LATIN1"), "ISO-8859-1"},
        {QStringLiteral("LATIN2"), "ISO-8859-2"},
        {QStringLiteral("LATIN3"), "ISO-8859-3"},
        {QStringLiteral("LATIN4"), "ISO-8859-4"},
        {QStringLiteral("LATIN5"), "ISO-8859-9"},
        {QStringLiteral("LATIN6"), "ISO-8859-10"},
        {QStringLiteral("LATIN7"), "ISO-8859-13"},
        {QStringLiteral("LATIN8"), "ISO-8859-14"},
        {QStringLiteral("LATIN9"), "ISO-8859-15"},
        {QStringLiteral("LATIN10"), "ISO-8859-16"},
        {QStringLiteral("ISO_8859_5"), "ISO-8859-5"},
        {QStringLiteral("ISO_8859_6"), "ISO-8859-6"},
        {QStringLiteral("ISO_8859_7"), "ISO-8859-7"},
        {QStringLiteral("ISO_8859_8"), "ISO-8859-8"},
        {QStringLiteral("WIN866"), "IBM866"},
        {QStringLiteral("KOI8R"), "KOI8-R"},
        {QStringLiteral("KOI8U"), "KOI8-U"},
        {QStringLiteral("EUC_JP"), "EUC-JP"},
        {QStringLiteral("SJIS"), "Shift_JIS"},
        {QStringLiteral("EUC_KR"), "EUC-KR"},
        {QStringLiteral("BIG5"), "Big5"},
        {QStringLiteral("GBK"), "GBK"},
        {QStringLiteral("GB18030"), "GB18030"},
        {QStringLiteral("EUC_CN"), "GB2312"},
    };
    if (e.startsWith(QLatin1String("WIN")) && e.size() == 7)
        return "windows-" + e.mid(3).toLatin1();
    return names.value(e, "UTF-8");
}

// The codec name of a MySQL or MariaDB character set.
QByteArray CodecForMysqlCharset(const QString& charset) {
    const QString c = charset.trimmed().toLower();
    if (c.isEmpty() || c.startsWith(QLatin1String("utf8")) || c == QLatin1String("binary"))
        return "UTF-8";
    static const QHash<QString, QByteArray> names = {
        {QStringLiteral("latin1"), "windows-1252"}, // MySQL's latin1 is cp1252
        {QStringLiteral("latin2"), "ISO-8859-2"},
        {QStringLiteral("ascii"), "US-ASCII"},
        {QStringLiteral("cp1250"), "windows-1250"},
        {QStringLiteral("cp1251"), "windows-1251"},
        {QStringLiteral("cp1256"), "windows-1256"},
        {QStringLiteral("cp1257"), "windows-1257"},
        {QStringLiteral("greek"), "ISO-8859-7"},
        {QStringLiteral("hebrew"), "ISO-8859-8"},
        {QStringLiteral("koi8r"), "KOI8-R"},
        {QStringLiteral("koi8u"), "KOI8-U"},
        {QStringLiteral("sjis"), "Shift_JIS"},
        {QStringLiteral("ujis"), "EUC-JP"},
        {QStringLiteral("euckr"), "EUC-KR"},
        {QStringLiteral("big5"), "Big5"},
        {QStringLiteral("gbk"), "GBK"},
        {QStringLiteral("gb2312"), "GB2312"},
        {QStringLiteral("gb18030"), "GB18030"},
        {QStringLiteral("utf16"), "UTF-16BE"},
    };
    return names.value(c, "UTF-8");
}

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

struct TStmt {
    SQLHSTMT H = SQL_NULL_HSTMT;
    ~TStmt() {
        if (H)
            SQLFreeHandle(SQL_HANDLE_STMT, H);
    }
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
    bool MySql = false; // MariaDB or MySQL
    QString UserName;
    QString PatternEscape;
    QHash<QString, QHash<QString, bool>> Nullability; // table key -> column -> not null
    QStringList Secrets;        // never to be shown, even if a driver echoes them
    TOdbcReaderOptions Reading; // what the driver offers for fetching
    // The statement Execute runs now, for SQLCancel from another thread; a
    // cancel request shares it, so it stays safe after the provider is gone.
    struct TRunningStatement {
        std::mutex Lock;
        SQLHSTMT Handle = SQL_NULL_HSTMT;
        // The SQLite driver corrupts its heap when SQLCancel comes from
        // another thread while it fetches; its statements are then only
        // stopped where the run looks at its cancel flag (between blocks of
        // rows, between statements).
        bool CancelFromOtherThreadUnsafe = false;
    };
    std::shared_ptr<TRunningStatement> Running = std::make_shared<TRunningStatement>();

    [[noreturn]] void Fail(SQLSMALLINT type, SQLHANDLE handle, bool& lost) {
        QStringList states;
        const QString message = ScrubSecrets(Diagnostics(type, handle, &states), Secrets);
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

    // Text to and from the driver's narrow character set.
    QByteArray Encode(const QString& text) const {
        QStringEncoder encode(Reading.CharEncoding.constData());
        return encode.isValid() ? QByteArray(encode(text)) : text.toUtf8();
    }
    QString Decode(QByteArrayView bytes) const {
        QStringDecoder decode(Reading.CharEncoding.constData());
        return decode.isValid() ? QString(decode(bytes)) : QString::fromUtf8(bytes);
    }

    // Whether the driver lists any of the SQL_W* types, i.e. speaks UTF-16.
    bool ListsWideTypes() {
        TStmt st;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, Dbc, &st.H)) ||
            !SQL_SUCCEEDED(SQLGetTypeInfoW(st.H, SQL_ALL_TYPES)))
            return true;
        while (SQL_SUCCEEDED(SQLFetch(st.H))) {
            SQLSMALLINT type = 0;
            SQLLEN ind = 0;
            if (SQL_SUCCEEDED(SQLGetData(st.H, 2, SQL_C_SSHORT, &type, 0, &ind)) &&
                (type == SQL_WCHAR || type == SQL_WVARCHAR || type == SQL_WLONGVARCHAR))
                return true;
        }
        return false;
    }

    // The answer of a one-value query, empty when it fails.
    QString QueryText(const char* sql) {
        TStmt st;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, Dbc, &st.H)) ||
            !SQL_SUCCEEDED(
                SQLExecDirect(st.H, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS)) ||
            !SQL_SUCCEEDED(SQLFetch(st.H)))
            return {};
        char buffer[128] = {};
        SQLLEN ind = 0;
        if (!SQL_SUCCEEDED(SQLGetData(st.H, 1, SQL_C_CHAR, buffer, sizeof buffer, &ind)) ||
            ind == SQL_NULL_DATA)
            return {};
        return QString::fromLatin1(buffer);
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
    const TCNumbersScope numbers;
    const QString driver = OdbcDriverLibrary(cs);
    const QString dsn = cs.Value(QStringLiteral("DSN"));
    const TOdbcConnectRequest request =
        BuildOdbcConnectRequest(cs, OdbcDriverFamily(driver), [&](const QString& keyword) {
            return !dsn.isEmpty() && OdbcDataSourceSets(dsn, keyword);
        });
    d_->Secrets = request.Secrets;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &d_->Env)))
        throw Exception(QStringLiteral("The ODBC driver manager cannot be used"));
    SQLSetEnvAttr(d_->Env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, d_->Env, &d_->Dbc))) {
        const QString message = Diagnostics(SQL_HANDLE_ENV, d_->Env);
        Close();
        throw Exception(message);
    }
    // A server that stops answering must not hold the connect for good.
    SQLSetConnectAttr(d_->Dbc, SQL_ATTR_LOGIN_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(request.LoginTimeout)), 0);
    std::u16string text = Wide(request.Text);
    SQLWCHAR out[1024];
    SQLSMALLINT outLength = 0;
    const SQLRETURN rc =
        SQLDriverConnectW(d_->Dbc, nullptr, W(text), static_cast<SQLSMALLINT>(text.size()), out,
                          SQLSMALLINT(sizeof out / sizeof out[0]), &outLength, SQL_DRIVER_NOPROMPT);
    std::fill(text.begin(), text.end(), u'\0'); // the password must not linger
    std::memset(out, 0, sizeof out);
    if (!SQL_SUCCEEDED(rc)) {
        const QString message = ScrubSecrets(Diagnostics(SQL_HANDLE_DBC, d_->Dbc), d_->Secrets);
        Close();
        throw Exception(message);
    }
    d_->Connected = true;
    lost_ = false;
    identifierQuote_ = d_->Info(SQL_IDENTIFIER_QUOTE_CHAR);
    const QString dbms = d_->Info(SQL_DBMS_NAME);
    engineName_ = dbms;
    d_->Postgres = dbms.contains(QLatin1String("PostgreSQL"), Qt::CaseInsensitive);
    d_->MySql = dbms.contains(QLatin1String("MySQL"), Qt::CaseInsensitive) ||
                dbms.contains(QLatin1String("MariaDB"), Qt::CaseInsensitive);
    dialect_ = TSqlDialect();
    if (d_->Postgres) {
        dialect_.BracketIdentifiers = false;
        dialect_.NestedComments = true;
        dialect_.SemicolonsInParentheses = true;
    } else if (dbms.contains(QLatin1String("MySQL"), Qt::CaseInsensitive) ||
               dbms.contains(QLatin1String("MariaDB"), Qt::CaseInsensitive)) {
        dialect_.BracketIdentifiers = false;
        dialect_.BackslashEscapes = true;
    }
    // Where the engine's ORDER BY puts NULLs: known for the engines we meet
    // (the SQLite driver answers "always first", which SQLite does not do);
    // any other driver is asked.
    SQLUSMALLINT nullCollation = SQL_NC_LOW;
    if (d_->Postgres)
        nullCollation = SQL_NC_HIGH;
    else if (dbms.contains(QLatin1String("SQLite"), Qt::CaseInsensitive) ||
             dbms.contains(QLatin1String("MySQL"), Qt::CaseInsensitive) ||
             dbms.contains(QLatin1String("MariaDB"), Qt::CaseInsensitive))
        nullCollation = SQL_NC_LOW;
    else if (!SQL_SUCCEEDED(SQLGetInfoW(d_->Dbc, SQL_NULL_COLLATION, &nullCollation,
                                        sizeof nullCollation, nullptr)))
        nullCollation = SQL_NC_LOW;
    switch (nullCollation) {
    case SQL_NC_HIGH:
        dialect_.Nulls = TNullOrder::High;
        break;
    case SQL_NC_START:
        dialect_.Nulls = TNullOrder::AlwaysFirst;
        break;
    case SQL_NC_END:
        dialect_.Nulls = TNullOrder::AlwaysLast;
        break;
    default:
        dialect_.Nulls = TNullOrder::Low;
        break;
    }
    if (cs.ReadOnly())
        MakeReadOnly(dbms);
    d_->UserName = d_->Info(SQL_USER_NAME);
    d_->PatternEscape = d_->Info(SQL_SEARCH_PATTERN_ESCAPE);
    d_->Nullability.clear();

    TOdbcReaderOptions& reading = d_->Reading;
    SQLUINTEGER getData = 0;
    if (!SQL_SUCCEEDED(
            SQLGetInfoW(d_->Dbc, SQL_GETDATA_EXTENSIONS, &getData, sizeof getData, nullptr)))
        getData = 0;
    reading.GetDataBound = (getData & SQL_GD_BOUND) != 0;
    // Completing a cell inside a block of rows is trusted only where it was
    // seen to work: MariaDB's driver claims it, then hands out the first
    // row's value (or none) for the others. The rest read a row at a time.
    const QString driverName = d_->Info(SQL_DRIVER_NAME);
    reading.GetDataBlock = (getData & SQL_GD_BLOCK) != 0 && d_->Postgres &&
                           driverName.startsWith(QLatin1String("psqlodbc"), Qt::CaseInsensitive);
    reading.Unicode = d_->ListsWideTypes();
    // MariaDB's driver counts a character beyond U+FFFF as one UTF-16 unit
    // when it fills a buffer, so such a character at the end of a value
    // goes missing; its narrow text is whole, in the session's character set.
    const bool mysql = d_->MySql;
    reading.NarrowText = mysql;
    // Narrow text comes in the driver's character set: SQLite's is UTF-8, an
    // ANSI PostgreSQL driver's the session's client encoding, MariaDB's the
    // session's result character set, anything else follows the locale.
    const bool sqlite = dbms.contains(QLatin1String("SQLite"), Qt::CaseInsensitive);
    reading.NumbersAsText = sqlite;
    {
        std::lock_guard<std::mutex> lock(d_->Running->Lock);
        d_->Running->CancelFromOtherThreadUnsafe = sqlite;
    }
    if (reading.NumbersAsText)
        reading.CharEncoding = "UTF-8";
    else if (d_->Postgres && !reading.Unicode)
        reading.CharEncoding = CodecForPgEncoding(d_->QueryText("select pg_client_encoding()"));
    else if (mysql)
        reading.CharEncoding =
            CodecForMysqlCharset(d_->QueryText("select @@character_set_results"));
    else
        reading.CharEncoding = nl_langinfo(CODESET);
}

TTransactionState TOdbcProvider::TransactionState() {
    if (!d_->Connected || lost_)
        return TTransactionState::Unknown;
    SQLULEN autoCommit = SQL_AUTOCOMMIT_ON;
    if (SQL_SUCCEEDED(SQLGetConnectAttr(d_->Dbc, SQL_ATTR_AUTOCOMMIT, &autoCommit, 0, nullptr)) &&
        autoCommit == SQL_AUTOCOMMIT_OFF)
        return TTransactionState::Open; // the driver holds one until SQLEndTran
    if (d_->MySql) {
        // MariaDB keeps the answer in a session variable (MySQL has none:
        // the question fails and the state stays unknown). A failing
        // statement undoes only itself, so there is no failed state.
        const QString open = d_->QueryText("SELECT @@in_transaction").trimmed();
        if (open == QLatin1String("1"))
            return TTransactionState::Open;
        return open == QLatin1String("0") ? TTransactionState::Idle : TTransactionState::Unknown;
    }
    if (!d_->Postgres)
        return TTransactionState::Unknown; // a BEGIN typed by hand is the engine's secret
    // The driver passes a typed BEGIN on without a word. Inside a transaction
    // now() stays at its start while the statement's own time moves on; a
    // failed transaction refuses the question with 25P02.
    TStmt st;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, d_->Dbc, &st.H)))
        return TTransactionState::Unknown;
    static const char probe[] = "SELECT CASE WHEN pg_catalog.now() = "
                                "pg_catalog.statement_timestamp() THEN 0 ELSE 1 END";
    if (!SQL_SUCCEEDED(
            SQLExecDirect(st.H, reinterpret_cast<SQLCHAR*>(const_cast<char*>(probe)), SQL_NTS))) {
        QStringList states;
        Diagnostics(SQL_HANDLE_STMT, st.H, &states);
        return states.contains(QStringLiteral("25P02")) ? TTransactionState::Failed
                                                        : TTransactionState::Unknown;
    }
    SQLINTEGER open = 0;
    SQLLEN ind = 0;
    if (!SQL_SUCCEEDED(SQLFetch(st.H)) ||
        !SQL_SUCCEEDED(SQLGetData(st.H, 1, SQL_C_SLONG, &open, 0, &ind)) || ind == SQL_NULL_DATA)
        return TTransactionState::Unknown;
    return open ? TTransactionState::Open : TTransactionState::Idle;
}

void TOdbcProvider::MakeReadOnly(const QString& dbms) {
    SQLULEN mode = SQL_MODE_READ_WRITE;
    const bool accepted =
        SQL_SUCCEEDED(SQLSetConnectAttr(d_->Dbc, SQL_ATTR_ACCESS_MODE,
                                        reinterpret_cast<SQLPOINTER>(SQL_MODE_READ_ONLY), 0)) &&
        SQL_SUCCEEDED(SQLGetConnectAttr(d_->Dbc, SQL_ATTR_ACCESS_MODE, &mode, 0, nullptr)) &&
        mode == SQL_MODE_READ_ONLY;
    // psqlODBC and the SQLite driver answer the access mode with success,
    // MariaDB's with "Option value changed" (01S02), and then they write all
    // the same (it reads back as read-write); their engines are told
    // themselves and asked back.
    QString answer, wanted;
    if (d_->Postgres) {
        d_->QueryText("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY");
        answer =
            d_->QueryText("SELECT pg_catalog.current_setting('default_transaction_read_only')");
        wanted = QStringLiteral("on");
    } else if (dbms.contains(QLatin1String("SQLite"), Qt::CaseInsensitive)) {
        d_->QueryText("PRAGMA query_only = 1");
        answer = d_->QueryText("PRAGMA query_only");
        wanted = QStringLiteral("1");
    } else if (d_->MySql) {
        d_->QueryText("SET SESSION TRANSACTION READ ONLY");
        // MySQL 8 and MariaDB 11.1 call it transaction_read_only; older ones
        // only know tx_read_only.
        answer = d_->QueryText("SELECT @@session.transaction_read_only");
        if (answer.isEmpty())
            answer = d_->QueryText("SELECT @@session.tx_read_only");
        wanted = QStringLiteral("1");
    } else if (accepted) {
        return; // a driver that takes the access mode is trusted with it
    }
    if (answer.trimmed() == wanted && !wanted.isEmpty())
        return;
    const QString driver = d_->Info(SQL_DRIVER_NAME);
    Close();
    throw Exception(
        QStringLiteral("The ODBC driver %1 does not make the connection read-only "
                       "(it ignores SQL_ATTR_ACCESS_MODE); it is not opened, since it could write")
            .arg(driver.isEmpty() ? dbms : driver));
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

// A name from a catalog result, in the form the driver speaks.
QString ColumnText(SQLHSTMT h, SQLUSMALLINT col, const TOdbcReaderOptions& reading) {
    if (!reading.Unicode) {
        char buffer[1024];
        SQLLEN indicator = 0;
        if (!SQL_SUCCEEDED(SQLGetData(h, col, SQL_C_CHAR, buffer, sizeof buffer, &indicator)) ||
            indicator == SQL_NULL_DATA)
            return {};
        const QByteArrayView bytes(buffer, std::min<qsizetype>(indicator, 1023));
        QStringDecoder decode(reading.CharEncoding.constData());
        return decode.isValid() ? QString(decode(bytes)) : QString::fromUtf8(bytes);
    }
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
    const TCNumbersScope numbers;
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
            const QString schema = ColumnText(st.H, 2, d_->Reading);
            if (IsSystemSchema(schema))
                continue;
            const QString name = ColumnText(st.H, 3, d_->Reading);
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
    const TCNumbersScope numbers;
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
        const QString rowSchema = ColumnText(st.H, 2, d_->Reading);
        if (ColumnText(st.H, 3, d_->Reading) != name)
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
        names.append(ColumnText(st.H, 4, d_->Reading));
    }
    return names;
}

TColumnInfo TOdbcProvider::ColumnForSqlType(int sqlType, quint64 columnSize, int decimalDigits,
                                            bool isUnsigned) {
    TColumnInfo info;
    const int size = columnSize > 0x7fffffff ? 0 : static_cast<int>(columnSize);
    switch (sqlType) {
    case SQL_BIT:
        info.DataType = ftBoolean;
        break;
    // Unsigned integers take the next wider type; an unsigned 64-bit one
    // has no wider integer and is kept as an exact decimal.
    case SQL_TINYINT:
        info.DataType = ftSmallint;
        break;
    case SQL_SMALLINT:
        info.DataType = isUnsigned ? ftInteger : ftSmallint;
        break;
    case SQL_INTEGER:
        info.DataType = isUnsigned ? ftLargeint : ftInteger;
        break;
    case SQL_BIGINT:
        if (isUnsigned) {
            info.DataType = ftFMTBcd;
            info.Precision = 20;
        } else {
            info.DataType = ftLargeint;
        }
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

void TOdbcProvider::BeginTransaction() {
    if (!SQL_SUCCEEDED(SQLSetConnectAttr(d_->Dbc, SQL_ATTR_AUTOCOMMIT,
                                         reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0)))
        d_->Fail(SQL_HANDLE_DBC, d_->Dbc, lost_);
}

void TOdbcProvider::CommitTransaction() {
    const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, d_->Dbc, SQL_COMMIT);
    if (!SQL_SUCCEEDED(rc))
        d_->Fail(SQL_HANDLE_DBC, d_->Dbc, lost_);
    SQLSetConnectAttr(d_->Dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON),
                      0);
}

void TOdbcProvider::RollbackTransaction() {
    const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, d_->Dbc, SQL_ROLLBACK);
    SQLSetConnectAttr(d_->Dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON),
                      0);
    if (!SQL_SUCCEEDED(rc))
        d_->Fail(SQL_HANDLE_DBC, d_->Dbc, lost_);
}

QString TOdbcProvider::QuoteIdentifier(const QString& name) const {
    // A driver without identifier quotes answers " ": then the name goes in
    // double quotes, the SQL standard's.
    const QString q =
        identifierQuote_.trimmed().isEmpty() ? QStringLiteral("\"") : identifierQuote_;
    QString quoted = name;
    quoted.replace(q, q + q);
    return q + quoted + q;
}

namespace {

// Rows in blocks through parameter arrays (SQL_ATTR_PARAMSET_SIZE), column
// by column, every value as text for the driver to convert. A driver
// without parameter arrays gets blocks of one row.
class TOdbcBulkInsert : public TBulkInsert {
public:
    using TFail = std::function<void(SQLSMALLINT, SQLHANDLE)>;

    TOdbcBulkInsert(SQLHDBC dbc, const QString& table, const QList<TBulkColumn>& columns,
                    bool unicode, std::function<QByteArray(const QString&)> encode, TFail fail)
        : unicode_(unicode), encode_(std::move(encode)), fail_(std::move(fail)) {
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st_.H)))
            fail_(SQL_HANDLE_DBC, dbc);
        QStringList names, marks;
        qsizetype rowBytes = 0;
        for (const TBulkColumn& c : columns) {
            names.append(c.QuotedName);
            marks.append(QStringLiteral("?"));
            TColumn col;
            // UTF-16 needs at most one unit per UTF-8 byte; the driver's own
            // character set may take up to four bytes for a character.
            const qsizetype chars = std::max<qsizetype>(c.MaxBytes, 1);
            col.Width = unicode_ ? (chars + 1) * 2 : chars * 4 + 1;
            rowBytes += col.Width + static_cast<qsizetype>(sizeof(SQLLEN));
            columns_.push_back(std::move(col));
        }
        const QString sql =
            QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                .arg(table, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
        SQLRETURN rc;
        if (unicode_) {
            std::u16string text = Wide(sql);
            rc = SQLPrepareW(st_.H, W(text), SQLINTEGER(text.size()));
        } else {
            QByteArray text = encode_(sql);
            rc =
                SQLPrepare(st_.H, reinterpret_cast<SQLCHAR*>(text.data()), SQLINTEGER(text.size()));
        }
        if (!SQL_SUCCEEDED(rc))
            fail_(SQL_HANDLE_STMT, st_.H);

        // Some megabytes of buffers at most, and no more than a thousand rows
        // a round trip.
        block_ = std::clamp<qsizetype>((4 << 20) / std::max<qsizetype>(rowBytes, 1), 1, 1000);
        if (!SQL_SUCCEEDED(SQLSetStmtAttr(st_.H, SQL_ATTR_PARAM_BIND_TYPE,
                                          reinterpret_cast<SQLPOINTER>(SQL_PARAM_BIND_BY_COLUMN),
                                          0)) ||
            !SQL_SUCCEEDED(SQLSetStmtAttr(st_.H, SQL_ATTR_PARAMSET_SIZE,
                                          reinterpret_cast<SQLPOINTER>(block_), 0)))
            block_ = 1;
        SQLULEN taken = 0;
        if (block_ > 1 &&
            (!SQL_SUCCEEDED(SQLGetStmtAttr(st_.H, SQL_ATTR_PARAMSET_SIZE, &taken, 0, nullptr)) ||
             taken != static_cast<SQLULEN>(block_))) {
            block_ = 1;
            SQLSetStmtAttr(st_.H, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
        }
        status_.resize(static_cast<std::size_t>(block_));
        SQLSetStmtAttr(st_.H, SQL_ATTR_PARAM_STATUS_PTR, status_.data(), 0);
        SQLSetStmtAttr(st_.H, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed_, 0);
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            TColumn& col = columns_[i];
            col.Data.resize(static_cast<std::size_t>(col.Width * block_));
            col.Lengths.resize(static_cast<std::size_t>(block_));
            const SQLULEN size = static_cast<SQLULEN>(unicode_ ? col.Width / 2 - 1 : col.Width - 1);
            rc = SQLBindParameter(st_.H, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT,
                                  unicode_ ? SQL_C_WCHAR : SQL_C_CHAR,
                                  unicode_ ? SQL_WVARCHAR : SQL_VARCHAR, std::max<SQLULEN>(size, 1),
                                  0, col.Data.data(), col.Width, col.Lengths.data());
            if (!SQL_SUCCEEDED(rc))
                fail_(SQL_HANDLE_STMT, st_.H);
        }
    }

    void AddRow(const QByteArrayView* values) override {
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            TColumn& col = columns_[i];
            const QByteArrayView v = values[i];
            char* cell = col.Data.data() + filled_ * col.Width;
            if (v.isNull()) {
                col.Lengths[static_cast<std::size_t>(filled_)] = SQL_NULL_DATA;
                continue;
            }
            QByteArray bytes;
            if (unicode_) {
                const QString text = QString::fromUtf8(v);
                bytes = QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
            } else {
                bytes = encode_(QString::fromUtf8(v));
            }
            if (bytes.size() > col.Width - (unicode_ ? 2 : 1))
                throw Exception(
                    QStringLiteral("A value is longer than the longest one the file's scan found"));
            std::memcpy(cell, bytes.constData(), static_cast<std::size_t>(bytes.size()));
            col.Lengths[static_cast<std::size_t>(filled_)] = bytes.size();
        }
        if (++filled_ == block_)
            Send();
    }

    void Finish() override { Send(); }

    qint64 RowOfFailure() const override { return failedRow_; }
    qint64 LastRowOfFailure() const override { return lastFailedRow_; }

private:
    struct TColumn {
        qsizetype Width = 0;
        std::vector<char> Data;
        std::vector<SQLLEN> Lengths;
    };

    void Send() {
        if (filled_ == 0)
            return;
        if (filled_ != block_)
            SQLSetStmtAttr(st_.H, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(filled_), 0);
        std::fill(status_.begin(), status_.end(), SQL_PARAM_UNUSED);
        const SQLRETURN rc = SQLExecute(st_.H);
        bool failed = !SQL_SUCCEEDED(rc);
        // Some drivers send a block in smaller batches and mark every row
        // of the failed batch: then the fault is somewhere among them.
        for (qsizetype r = 0; r < filled_; ++r)
            if (status_[static_cast<std::size_t>(r)] == SQL_PARAM_ERROR) {
                failed = true;
                if (failedRow_ == 0)
                    failedRow_ = sent_ + r + 1;
                lastFailedRow_ = sent_ + r + 1;
            }
        if (failed) {
            if (failedRow_ == 0 && block_ == 1)
                failedRow_ = lastFailedRow_ = sent_ + 1;
            fail_(SQL_HANDLE_STMT, st_.H);
        }
        sent_ += filled_;
        filled_ = 0;
    }

    bool unicode_;
    std::function<QByteArray(const QString&)> encode_;
    TFail fail_;
    TStmt st_;
    std::vector<TColumn> columns_;
    qsizetype block_ = 1;
    qsizetype filled_ = 0;
    qint64 sent_ = 0;
    qint64 failedRow_ = 0;
    qint64 lastFailedRow_ = 0;
    std::vector<SQLUSMALLINT> status_;
    SQLULEN processed_ = 0;
};

} // namespace

std::unique_ptr<TBulkInsert> TOdbcProvider::BeginBulkInsert(const QString& table,
                                                            const QList<TBulkColumn>& columns) {
    if (!d_->Connected)
        throw Exception(QStringLiteral("The database is not open"));
    TImpl* d = d_;
    return std::make_unique<TOdbcBulkInsert>(
        d_->Dbc, table, columns, d_->Reading.Unicode,
        [d](const QString& text) { return d->Encode(text); },
        [this, d](SQLSMALLINT type, SQLHANDLE handle) { d->Fail(type, handle, lost_); });
}

std::function<void()> TOdbcProvider::CancelRequest() {
    // SQLCancel may wait for the server; the statement handle is withdrawn
    // (under the same lock) before it is freed, so a late request finds none.
    return [running = d_->Running] {
        std::lock_guard<std::mutex> lock(running->Lock);
        if (running->Handle && !running->CancelFromOtherThreadUnsafe)
            SQLCancel(running->Handle);
    };
}

bool TOdbcProvider::Execute(const QString& sql, const QList<QVariant>& values,
                            TResultStorage& out) {
    const TCNumbersScope numbers;
    rowsAffected_ = -1;
    TStmt st;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, d_->Dbc, &st.H)))
        d_->Fail(SQL_HANDLE_DBC, d_->Dbc, lost_);
    // Published for Cancel until the handle is freed (declared after `st`,
    // so it is withdrawn first).
    struct TRunning {
        TImpl* D;
        TRunning(TImpl* d, SQLHSTMT h) : D(d) {
            std::lock_guard<std::mutex> lock(D->Running->Lock);
            D->Running->Handle = h;
        }
        ~TRunning() {
            std::lock_guard<std::mutex> lock(D->Running->Lock);
            D->Running->Handle = SQL_NULL_HSTMT;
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
            rc = d_->Reading.Unicode
                     ? SQLBindParameter(st.H, number, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 1,
                                        0, nullptr, 0, &b.Indicator)
                     : SQLBindParameter(st.H, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1,
                                        0, nullptr, 0, &b.Indicator);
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
                    text = v.toDateTime().toString(v.toDateTime().time().msec()
                                                       ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")
                                                       : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
                else if (v.typeId() == QMetaType::QTime)
                    text = v.toTime().toString(v.toTime().msec() ? QStringLiteral("HH:mm:ss.zzz")
                                                                 : QStringLiteral("HH:mm:ss"));
                else if (v.typeId() == QMetaType::Bool)
                    text = v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
                else
                    text = v.toString();
                if (!d_->Reading.Unicode) {
                    // A driver without UTF-16 takes text in its own character set.
                    b.Bytes = d_->Encode(text);
                    b.Indicator = b.Bytes.size();
                    rc = SQLBindParameter(st.H, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                                          SQLULEN(std::max<qsizetype>(b.Bytes.size(), 1)), 0,
                                          b.Bytes.data(), b.Indicator, &b.Indicator);
                    break;
                }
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

    SQLRETURN rc;
    if (d_->Reading.Unicode) {
        std::u16string text = Wide(sql);
        rc = SQLExecDirectW(st.H, W(text), SQLINTEGER(text.size()));
    } else {
        // The driver manager would narrow UTF-16 unit by unit for a driver
        // without UTF-16: hand over the text in the driver's own character set.
        QByteArray text = d_->Encode(sql);
        rc = SQLExecDirect(st.H, reinterpret_cast<SQLCHAR*>(text.data()), SQLINTEGER(text.size()));
    }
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
    std::vector<TOdbcColumn> described;
    struct TOrigin {
        QString Schema, Table, Column;
    };
    std::vector<TOrigin> origins;
    for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns); ++c) {
        SQLWCHAR name[256];
        char narrowName[1024];
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        const SQLRETURN describeResult =
            d_->Reading.Unicode
                ? SQLDescribeColW(st.H, c, name, 256, &nameLength, &type, &size, &digits, &nullable)
                : SQLDescribeCol(st.H, c, reinterpret_cast<SQLCHAR*>(narrowName), sizeof narrowName,
                                 &nameLength, &type, &size, &digits, &nullable);
        if (!SQL_SUCCEEDED(describeResult))
            d_->Fail(SQL_HANDLE_STMT, st.H, lost_);
        SQLLEN isUnsigned = SQL_FALSE;
        SQLColAttributeW(st.H, c, SQL_DESC_UNSIGNED, nullptr, 0, nullptr, &isUnsigned);
        TColumnInfo info = ColumnForSqlType(type, size, digits, isUnsigned == SQL_TRUE);
        info.Name = d_->Reading.Unicode
                        ? FromWide(name, std::min<SQLSMALLINT>(nameLength, 255))
                        : d_->Decode(QByteArrayView(
                              narrowName, std::min<qsizetype>(nameLength, sizeof narrowName - 1)));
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
        // JSON is text of any length, whatever size the driver guesses for it.
        const QString typeName = attribute(SQL_DESC_TYPE_NAME);
        // PostgreSQL's money holds 19 digits, more than a double keeps.
        const bool money =
            d_->Postgres && typeName.compare(QLatin1String("money"), Qt::CaseInsensitive) == 0;
        if (money) {
            info.DataType = ftFMTBcd;
            info.Precision = 19;
            info.Scale = 2;
            info.Size = 2;
        }
        if (StorageKindFor(info.DataType) == TStorageKind::Text &&
            (typeName.compare(QLatin1String("json"), Qt::CaseInsensitive) == 0 ||
             typeName.compare(QLatin1String("jsonb"), Qt::CaseInsensitive) == 0)) {
            info.DataType = ftMemo;
            info.Size = 0;
        }
        origins.push_back({attribute(SQL_DESC_SCHEMA_NAME), attribute(SQL_DESC_BASE_TABLE_NAME),
                           attribute(SQL_DESC_BASE_COLUMN_NAME)});
        if (origins.back().Table.isEmpty())
            origins.back().Table = attribute(SQL_DESC_TABLE_NAME);
        infos.append(info);
        described.push_back({info, type, size, money});
    }
    out.Reset(infos);
    out.SetNumbersMayTurnToText(d_->Reading.NumbersAsText);
    ReadOdbcRows(st.H, described, d_->Reading, out,
                 [&] { d_->Fail(SQL_HANDLE_STMT, st.H, lost_); });
    // Let the rest of a multi-statement text run; a later part that fails
    // fails the statement (a procedure that selects, then breaks a key).
    for (;;) {
        rc = SQLMoreResults(st.H);
        if (rc == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(rc))
            d_->Fail(SQL_HANDLE_STMT, st.H, lost_);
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
                        if (ColumnText(cs.H, 3, d_->Reading) != o.Table)
                            continue;
                        SQLSMALLINT nullable = SQL_NULLABLE_UNKNOWN;
                        SQLLEN ind = 0;
                        SQLGetData(cs.H, 11, SQL_C_SSHORT, &nullable, 0, &ind);
                        flags.insert(ColumnText(cs.H, 4, d_->Reading), nullable == SQL_NO_NULLS);
                    }
                }
            }
            it = d_->Nullability.insert(key, flags);
        }
        out.SetColumnRequired(c, it->value(o.Column.isEmpty() ? infos[c].Name : o.Column));
    }
    return true;
}

QList<QStringList> TOdbcProvider::CatalogRows(TCatalogCall call, const QString& catalog,
                                              const QString& schema, const QString& table,
                                              const QString& extra, bool patterns) {
    const TCNumbersScope numbers;
    TStmt st;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, d_->Dbc, &st.H)))
        d_->Fail(SQL_HANDLE_DBC, d_->Dbc, lost_);
    // Tables and Columns take patterns for schema and table: escape names so
    // that one with '_' or '%' matches only itself.
    const bool escape =
        !patterns && (call == TCatalogCall::Tables || call == TCatalogCall::Columns);
    const auto arg = [&](const QString& text, bool pattern) {
        return text.isNull() ? std::u16string() : Wide(pattern ? d_->Escape(text) : text);
    };
    std::u16string c = arg(catalog, false), s = arg(schema, escape), t = arg(table, escape),
                   x = arg(extra, false);
    const auto ptr = [](const QString& text, std::u16string& w) {
        return text.isNull() ? nullptr : W(w);
    };
    const auto len = [](const QString& text, const std::u16string& w) {
        return SQLSMALLINT(text.isNull() ? 0 : w.size());
    };
    SQLRETURN rc = SQL_ERROR;
    switch (call) {
    case TCatalogCall::Tables:
        rc = SQLTablesW(st.H, ptr(catalog, c), len(catalog, c), ptr(schema, s), len(schema, s),
                        ptr(table, t), len(table, t), ptr(extra, x), len(extra, x));
        break;
    case TCatalogCall::Columns:
        rc = SQLColumnsW(st.H, ptr(catalog, c), len(catalog, c), ptr(schema, s), len(schema, s),
                         ptr(table, t), len(table, t), ptr(extra, x), len(extra, x));
        break;
    case TCatalogCall::PrimaryKeys:
        rc = SQLPrimaryKeysW(st.H, ptr(catalog, c), len(catalog, c), ptr(schema, s), len(schema, s),
                             ptr(table, t), len(table, t));
        break;
    case TCatalogCall::Statistics:
        rc = SQLStatisticsW(st.H, ptr(catalog, c), len(catalog, c), ptr(schema, s), len(schema, s),
                            ptr(table, t), len(table, t), SQL_INDEX_ALL, SQL_QUICK);
        break;
    case TCatalogCall::ForeignKeys:
        rc = SQLForeignKeysW(st.H, nullptr, 0, nullptr, 0, nullptr, 0, ptr(catalog, c),
                             len(catalog, c), ptr(schema, s), len(schema, s), ptr(table, t),
                             len(table, t));
        break;
    }
    if (!SQL_SUCCEEDED(rc))
        d_->Fail(SQL_HANDLE_STMT, st.H, lost_);
    SQLSMALLINT columns = 0;
    if (!SQL_SUCCEEDED(SQLNumResultCols(st.H, &columns)))
        d_->Fail(SQL_HANDLE_STMT, st.H, lost_);
    QList<QStringList> rows;
    while (SQL_SUCCEEDED(rc = SQLFetch(st.H))) {
        QStringList row;
        row.reserve(columns);
        for (SQLUSMALLINT i = 1; i <= SQLUSMALLINT(columns); ++i)
            row.append(ColumnText(st.H, i, d_->Reading));
        rows.append(row);
    }
    if (rc != SQL_NO_DATA)
        d_->Fail(SQL_HANDLE_STMT, st.H, lost_);
    return rows;
}

QString TOdbcProvider::IdentifierQuote() {
    return d_->Info(SQL_IDENTIFIER_QUOTE_CHAR).trimmed();
}

QString TOdbcProvider::CurrentCatalog() {
    return d_->Info(SQL_DATABASE_NAME).trimmed();
}

} // namespace tessaly
