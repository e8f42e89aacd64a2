#include "platform/data/SqliteProvider.h"

#include "platform/data/DateText.h"
#include "platform/data/NumberText.h"
#include "platform/vcl/Exception.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <sqlite3.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <vector>

namespace tessaly {

namespace {

// Finalizes a statement however the scope is left.
struct TStatement {
    sqlite3_stmt* Stmt = nullptr;
    ~TStatement() { sqlite3_finalize(Stmt); }
};

QString TableKey(const QString& name) {
    return QuoteIdentifierIfNeeded(name, false);
}

// One prepared INSERT, reset and bound anew for each row: the statement is
// compiled once, and numbers go in as numbers rather than text that the
// column's affinity would have to convert.
class TSqliteBulkInsert : public TBulkInsert {
public:
    TSqliteBulkInsert(sqlite3* db, const QString& table, const QList<TBulkColumn>& columns)
        : db_(db) {
        QStringList names, marks;
        for (const TBulkColumn& c : columns) {
            names.append(c.QuotedName);
            marks.append(QStringLiteral("?"));
            kinds_.push_back(c.Kind);
        }
        const QByteArray sql =
            QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                .arg(table, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")))
                .toUtf8();
        if (sqlite3_prepare_v2(db_, sql.constData(), static_cast<int>(sql.size()), &st_.Stmt,
                               nullptr) != SQLITE_OK)
            throw Exception(QString::fromUtf8(sqlite3_errmsg(db_)));
    }

    void AddRow(const QByteArrayView* values) override {
        sqlite3_stmt* st = st_.Stmt;
        for (int i = 0; i < static_cast<int>(kinds_.size()); ++i) {
            const QByteArrayView v = values[i];
            int rc;
            if (v.isNull())
                rc = sqlite3_bind_null(st, i + 1);
            else
                rc = Bind(st, i + 1, kinds_[i], v);
            if (rc != SQLITE_OK)
                throw Exception(QString::fromUtf8(sqlite3_errmsg(db_)));
        }
        const int rc = sqlite3_step(st);
        sqlite3_reset(st);
        if (rc != SQLITE_DONE)
            throw Exception(QString::fromUtf8(sqlite3_errmsg(db_)));
    }

    void Finish() override {}

private:
    static int Bind(sqlite3_stmt* st, int index, TBulkKind kind, QByteArrayView v) {
        const char* const end = v.data() + v.size();
        switch (kind) {
        case TBulkKind::Integer: {
            qint64 n = 0;
            const auto r = std::from_chars(v.data(), end, n);
            if (r.ec == std::errc() && r.ptr == end)
                return sqlite3_bind_int64(st, index, n);
            break;
        }
        case TBulkKind::Boolean:
            return sqlite3_bind_int(st, index, v == "1" ? 1 : 0);
        case TBulkKind::Real: {
            double d = 0;
            const auto r = std::from_chars(v.data(), end, d);
            if (r.ec == std::errc() && r.ptr == end)
                return sqlite3_bind_double(st, index, d);
            break;
        }
        default:
            break;
        }
        return sqlite3_bind_text(st, index, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
    }

    sqlite3* db_;
    TStatement st_;
    std::vector<TBulkKind> kinds_;
};

} // namespace

std::unique_ptr<TBulkInsert> TSqliteProvider::BeginBulkInsert(const QString& table,
                                                              const QList<TBulkColumn>& columns) {
    if (!db_)
        throw Exception(QStringLiteral("The database is not open"));
    return std::make_unique<TSqliteBulkInsert>(db_, table, columns);
}

TSqliteProvider::~TSqliteProvider() {
    Close();
}

void TSqliteProvider::Fail(const QString& context) const {
    QString message = QString::fromUtf8(sqlite3_errmsg(db_));
    if (!context.isEmpty())
        message = context + QStringLiteral(": ") + message;
    throw Exception(message);
}

void TSqliteProvider::Open(const TConnectionString& cs) {
    const QString file = cs.Value(QStringLiteral("Data Source"));
    if (file.isEmpty())
        throw Exception(
            QStringLiteral("The connection string names no database file (Data Source)"));
    const QString mode = cs.Value(QStringLiteral("Mode")).trimmed().toLower();
    int flags = SQLITE_OPEN_READWRITE;
    bool create = cs.BoolValue(QStringLiteral("Create"));
    if (mode == QLatin1String("readonly") || mode == QLatin1String("read"))
        flags = SQLITE_OPEN_READONLY;
    else if (mode == QLatin1String("readwritecreate"))
        create = true;
    else if (!mode.isEmpty() && mode != QLatin1String("readwrite"))
        throw Exception(
            QStringLiteral("Unknown Mode \"%1\"; use ReadOnly, ReadWrite or ReadWriteCreate")
                .arg(cs.Value(QStringLiteral("Mode"))));
    if (cs.ReadOnly()) { // the engine refuses every write, whatever Mode says
        flags = SQLITE_OPEN_READONLY;
        create = false;
    }
    const bool memory = file == QLatin1String(":memory:");
    if (!memory && !QFileInfo::exists(file) && !create)
        throw Exception(QStringLiteral("The database file \"%1\" does not exist").arg(file));
    if (create && flags != SQLITE_OPEN_READONLY)
        flags |= SQLITE_OPEN_CREATE;
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(file.toUtf8().constData(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = QStringLiteral("Cannot open the database file \"%1\": %2")
                                    .arg(file, QString::fromUtf8(sqlite3_errmsg(db)));
        sqlite3_close(db);
        throw Exception(message);
    }
    bool timeoutOk = true;
    const int timeout = cs.Contains(QStringLiteral("Busy Timeout"))
                            ? cs.Value(QStringLiteral("Busy Timeout")).toInt(&timeoutOk)
                            : 5000;
    sqlite3_busy_timeout(db, timeoutOk ? timeout : 5000);
    sqlite3_extended_result_codes(db, 1);
    // A file that is not a database is only noticed on the first read; find
    // out now, while the user is still connecting.
    char* err = nullptr;
    if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, &err) !=
        SQLITE_OK) {
        const QString message = QStringLiteral("Cannot open the database file \"%1\": %2")
                                    .arg(file, QString::fromUtf8(err ? err : "unknown error"));
        sqlite3_free(err);
        sqlite3_close(db);
        throw Exception(message);
    }
    db_ = db;
}

TTransactionState TSqliteProvider::TransactionState() {
    // SQLite has no failed state: a statement that fails leaves the
    // transaction as it was, or ends it, and autocommit says which.
    if (!db_)
        return TTransactionState::Unknown;
    return sqlite3_get_autocommit(db_) ? TTransactionState::Idle : TTransactionState::Open;
}

void TSqliteProvider::Close() {
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

QStringList TSqliteProvider::TableNames() {
    TStatement st;
    if (sqlite3_prepare_v2(db_,
                           "SELECT name FROM sqlite_schema WHERE type IN ('table','view') "
                           "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY type, name",
                           -1, &st.Stmt, nullptr) != SQLITE_OK)
        Fail();
    QStringList names;
    int rc;
    while ((rc = sqlite3_step(st.Stmt)) == SQLITE_ROW)
        names.append(TableKey(
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st.Stmt, 0)))));
    if (rc != SQLITE_DONE)
        Fail();
    return names;
}

QStringList TSqliteProvider::FieldNames(const QString& table) {
    QString schema, name;
    SplitQualifiedName(table, schema, name);
    TStatement st;
    const QByteArray sql =
        schema.isEmpty() ? QByteArray("SELECT name FROM pragma_table_info(?1) ORDER BY cid")
                         : QByteArray("SELECT name FROM pragma_table_info(?1, ?2) ORDER BY cid");
    if (sqlite3_prepare_v2(db_, sql.constData(), -1, &st.Stmt, nullptr) != SQLITE_OK)
        Fail();
    const QByteArray n = name.toUtf8(), s = schema.toUtf8();
    sqlite3_bind_text(st.Stmt, 1, n.constData(), static_cast<int>(n.size()), SQLITE_TRANSIENT);
    if (!schema.isEmpty())
        sqlite3_bind_text(st.Stmt, 2, s.constData(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    QStringList names;
    int rc;
    while ((rc = sqlite3_step(st.Stmt)) == SQLITE_ROW)
        names.append(
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st.Stmt, 0))));
    if (rc != SQLITE_DONE)
        Fail();
    return names;
}

QList<QStringList> TSqliteProvider::FieldNamesOfAllTables() {
    TStatement st;
    if (sqlite3_prepare_v2(
            db_,
            "SELECT m.name, p.name FROM sqlite_schema m, pragma_table_info(m.name) p "
            "WHERE m.type IN ('table','view') "
            "AND m.name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
            "ORDER BY m.type, m.name, p.cid",
            -1, &st.Stmt, nullptr) != SQLITE_OK)
        Fail();
    QList<QStringList> out;
    QString lastTable;
    int rc;
    while ((rc = sqlite3_step(st.Stmt)) == SQLITE_ROW) {
        const QString table =
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st.Stmt, 0)));
        if (out.isEmpty() || table != lastTable) {
            out.append(QStringList());
            lastTable = table;
        }
        out.last().append(
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st.Stmt, 1))));
    }
    if (rc != SQLITE_DONE)
        Fail();
    return out;
}

QString TSqliteProvider::Placeholder(int index) const {
    // Numbered, so that every statement of a multi-statement text finds its own.
    return QStringLiteral("?%1").arg(index + 1);
}

TColumnInfo TSqliteProvider::ColumnForDeclaredType(const QString& declaredType) {
    TColumnInfo info;
    const QString t = declaredType.trimmed().toUpper();
    static const QRegularExpression sizeRe(QStringLiteral(R"(\(\s*(\d+)\s*(?:,\s*(\d+)\s*)?\))"));
    const QRegularExpressionMatch m = sizeRe.match(t);
    const int size = m.hasMatch() ? m.captured(1).toInt() : 0;
    const bool hasScale = m.hasMatch() && !m.captured(2).isEmpty();
    const int scale = hasScale ? m.captured(2).toInt() : 0;
    const QString base = m.hasMatch() ? t.left(m.capturedStart()).trimmed() : t;
    if (t.isEmpty()) {
        info.DataType = ftUnknown; // decided by the first value
    } else if (base == QLatin1String("BOOLEAN") || base == QLatin1String("BOOL") ||
               base == QLatin1String("BIT")) {
        info.DataType = ftBoolean;
    } else if (base.contains(QLatin1String("INT"))) {
        if (base.contains(QLatin1String("BIG")) || base == QLatin1String("INT8"))
            info.DataType = ftLargeint;
        else if (base.contains(QLatin1String("SMALL")) || base.contains(QLatin1String("TINY")) ||
                 base == QLatin1String("INT2"))
            info.DataType = ftSmallint;
        else
            info.DataType = ftInteger;
    } else if (base == QLatin1String("DATE")) {
        info.DataType = ftDate;
    } else if (base == QLatin1String("TIME")) {
        info.DataType = ftTime;
    } else if (base.startsWith(QLatin1String("DATETIME")) ||
               base.startsWith(QLatin1String("TIMESTAMP"))) {
        info.DataType = ftDateTime;
    } else if (base == QLatin1String("UUID") || base == QLatin1String("GUID") ||
               base == QLatin1String("UNIQUEIDENTIFIER")) {
        info.DataType = ftGuid;
        info.Size = 38;
    } else if (base.contains(QLatin1String("CHAR")) || base.contains(QLatin1String("CLOB")) ||
               base.contains(QLatin1String("TEXT"))) {
        if (size == 0 || base.contains(QLatin1String("TEXT")) ||
            base.contains(QLatin1String("CLOB"))) {
            info.DataType = ftMemo;
        } else {
            const bool varying =
                base.contains(QLatin1String("VAR")) || base.contains(QLatin1String("VARYING"));
            const bool national = base.startsWith(u'N') || base.contains(QLatin1String("NATIONAL"));
            info.DataType = !varying ? ftFixedChar : national ? ftWideString : ftString;
            info.Size = size;
        }
    } else if (base.contains(QLatin1String("BLOB")) || base.contains(QLatin1String("BINARY")) ||
               base == QLatin1String("BYTEA")) {
        if (base.contains(QLatin1String("BINARY")) && size > 0) {
            info.DataType = base.contains(QLatin1String("VAR")) ? ftVarBytes : ftBytes;
            info.Size = size;
        } else {
            info.DataType = ftBlob;
        }
    } else if (base == QLatin1String("MONEY") || base == QLatin1String("CURRENCY") ||
               base == QLatin1String("SMALLMONEY")) {
        info.DataType = ftCurrency;
    } else if (base.contains(QLatin1String("REAL")) || base.contains(QLatin1String("FLOA")) ||
               base.contains(QLatin1String("DOUB"))) {
        info.DataType = ftFloat;
    } else if (base == QLatin1String("NUMERIC") || base == QLatin1String("DECIMAL") ||
               base == QLatin1String("NUMBER")) {
        info.Precision = size;
        info.Scale = scale;
        info.DataType = size > 0 && size <= 18 && scale <= 4 ? ftBCD : ftFMTBcd;
        info.Size = scale;
    } else {
        // SQLite's own affinity rule: anything else is numeric.
        info.DataType = ftFMTBcd;
    }
    return info;
}

namespace {

// Appends one SQLite value to a column, turning the column into text when
// the value does not fit its type (SQLite does not enforce declared types).
void AppendValue(TResultStorage& out, int col, sqlite3_stmt* st) {
    const int type = sqlite3_column_type(st, col);
    if (type == SQLITE_NULL) {
        out.AppendNull(col);
        return;
    }
    const TStorageKind kind = out.Kind(col);
    auto asText = [&]() {
        // Numbers are formatted here, exactly as SQLite would, which spares
        // its printf and the text copy it keeps with the value.
        if (type == SQLITE_FLOAT) {
            char buf[kSqliteRealTextSize];
            out.AppendText(col, buf, FormatSqliteReal(sqlite3_column_double(st, col), buf));
            return;
        }
        if (type == SQLITE_INTEGER) {
            char buf[24];
            const auto r = std::to_chars(buf, buf + sizeof buf, sqlite3_column_int64(st, col));
            out.AppendText(col, buf, static_cast<std::size_t>(r.ptr - buf));
            return;
        }
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
        out.AppendText(col, p, static_cast<std::size_t>(sqlite3_column_bytes(st, col)));
    };
    // A blob among other values is written as binary values are everywhere
    // ("0x" and hex digits), so that the others keep their text or number.
    auto blobAsText = [&]() {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(st, col));
        const QByteArray hex =
            "0x" + QByteArray::fromRawData(p, sqlite3_column_bytes(st, col)).toHex();
        out.AppendText(col, hex.constData(), static_cast<std::size_t>(hex.size()));
    };
    auto toText = [&]() {
        const TFieldType t = out.Column(col).DataType;
        const bool memo = t == ftMemo || t == ftFmtMemo || type == SQLITE_TEXT ||
                          StorageKindFor(t) == TStorageKind::Bytes;
        out.ConvertColumnToText(col, memo ? ftMemo : ftWideString, [&](qint64 row) {
            return out.Kind(col) == TStorageKind::Bytes
                       ? "0x" + out.Bytes(row, col).toByteArray().toHex()
                       : out.Text(row, col).toUtf8();
        });
    };
    // A column that turned into text keeps one form: values of the type it
    // had are written as the cells before it.
    auto inFormerForm = [&]() {
        const TStorageKind former = out.FormerKind(col);
        if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
            const sqlite3_int64 i = sqlite3_column_int64(st, col);
            if (former == TStorageKind::Double) {
                out.AppendInFormerForm(col, sqlite3_column_double(st, col));
                return true;
            }
            if (former == TStorageKind::Bool && type == SQLITE_INTEGER && (i == 0 || i == 1)) {
                out.AppendInFormerForm(col, static_cast<qint64>(i));
                return true;
            }
            return false;
        }
        if (type != SQLITE_TEXT)
            return false;
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
        const auto n = static_cast<std::size_t>(sqlite3_column_bytes(st, col));
        qint64 v;
        if ((former == TStorageKind::Date && ParseIsoDate(p, n, v)) ||
            (former == TStorageKind::Time && ParseIsoTime(p, n, v)) ||
            (former == TStorageKind::DateTime && ParseIsoDateTime(p, n, v))) {
            out.AppendInFormerForm(col, v);
            return true;
        }
        return false;
    };
    switch (kind) {
    case TStorageKind::Int64:
        if (type == SQLITE_INTEGER) {
            out.AppendInt(col, sqlite3_column_int64(st, col));
            return;
        }
        break;
    case TStorageKind::Double:
        if (type == SQLITE_FLOAT || type == SQLITE_INTEGER) {
            out.AppendDouble(col, sqlite3_column_double(st, col));
            return;
        }
        break;
    case TStorageKind::Bool:
        if (type == SQLITE_INTEGER) {
            const sqlite3_int64 v = sqlite3_column_int64(st, col);
            if (v == 0 || v == 1) {
                out.AppendBool(col, v != 0);
                return;
            }
        }
        break;
    case TStorageKind::Date:
    case TStorageKind::Time:
    case TStorageKind::DateTime:
        if (type == SQLITE_TEXT) {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
            const auto n = static_cast<std::size_t>(sqlite3_column_bytes(st, col));
            qint64 v;
            if (kind == TStorageKind::Date && ParseIsoDate(p, n, v)) {
                out.AppendDate(col, v);
                return;
            }
            if (kind == TStorageKind::Time && ParseIsoTime(p, n, v)) {
                out.AppendTime(col, v);
                return;
            }
            if (kind == TStorageKind::DateTime && ParseIsoDateTime(p, n, v)) {
                out.AppendDateTime(col, v);
                return;
            }
        }
        break;
    case TStorageKind::Text:
        if (type == SQLITE_BLOB) {
            blobAsText();
            return;
        }
        if (!inFormerForm())
            asText();
        return;
    case TStorageKind::Bytes:
        if (type == SQLITE_BLOB) {
            const auto* p = static_cast<const char*>(sqlite3_column_blob(st, col));
            out.AppendBytes(col, p, static_cast<std::size_t>(sqlite3_column_bytes(st, col)));
            return;
        }
        break;
    }
    toText();
    if (type == SQLITE_BLOB)
        blobAsText();
    else if (!inFormerForm())
        asText();
}

TFieldType TypeOfValue(sqlite3_stmt* st, int col) {
    switch (sqlite3_column_type(st, col)) {
    case SQLITE_INTEGER:
        return ftLargeint;
    case SQLITE_FLOAT:
        return ftFloat;
    case SQLITE_BLOB:
        return ftBlob;
    default:
        return ftWideString;
    }
}

} // namespace

std::function<void()> TSqliteProvider::CancelRequest() {
    // Local and instant: nothing to send.
    if (db_)
        sqlite3_interrupt(db_);
    return {};
}

namespace {

// Whether the engine's change count speaks of this statement: only the
// statements that change rows set it (DDL leaves the previous count).
bool ChangesRows(sqlite3_stmt* stmt) {
    if (sqlite3_stmt_readonly(stmt))
        return false;
    const QByteArray sql = QByteArray(sqlite3_sql(stmt)).trimmed();
    qsizetype end = 0;
    while (end < sql.size() && std::isalpha(static_cast<unsigned char>(sql[end])))
        ++end;
    const QByteArray word = sql.left(end).toUpper();
    return word == "INSERT" || word == "UPDATE" || word == "DELETE" || word == "REPLACE" ||
           word == "WITH";
}

} // namespace

bool TSqliteProvider::Execute(const QString& sql, const QList<QVariant>& values,
                              TResultStorage& out) {
    rowsAffected_ = -1;
    const QByteArray text = sql.toUtf8();
    const char* tail = text.constData();
    const char* end = tail + text.size();
    bool haveResult = false;
    while (tail < end) {
        TStatement st;
        const char* next = nullptr;
        if (sqlite3_prepare_v2(db_, tail, static_cast<int>(end - tail), &st.Stmt, &next) !=
            SQLITE_OK)
            Fail();
        tail = next;
        if (!st.Stmt)
            continue; // blanks or a comment
        const int bindCount = sqlite3_bind_parameter_count(st.Stmt);
        for (int i = 1; i <= bindCount && i <= values.size(); ++i) {
            const QVariant& v = values[i - 1];
            int rc;
            if (!v.isValid() || v.isNull()) {
                rc = sqlite3_bind_null(st.Stmt, i);
            } else {
                switch (v.typeId()) {
                case QMetaType::Bool:
                case QMetaType::Int:
                case QMetaType::UInt:
                case QMetaType::LongLong:
                case QMetaType::Short:
                case QMetaType::UShort:
                    rc = sqlite3_bind_int64(st.Stmt, i, v.toLongLong());
                    break;
                case QMetaType::Double:
                case QMetaType::Float:
                    rc = sqlite3_bind_double(st.Stmt, i, v.toDouble());
                    break;
                case QMetaType::QByteArray: {
                    const QByteArray b = v.toByteArray();
                    rc = sqlite3_bind_blob64(st.Stmt, i, b.constData(),
                                             static_cast<sqlite3_uint64>(b.size()),
                                             SQLITE_TRANSIENT);
                    break;
                }
                case QMetaType::QDate:
                case QMetaType::QDateTime:
                case QMetaType::QTime: {
                    QString s;
                    if (v.typeId() == QMetaType::QDate)
                        s = v.toDate().toString(Qt::ISODate);
                    else if (v.typeId() == QMetaType::QTime)
                        s = v.toTime().toString(QStringLiteral("HH:mm:ss"));
                    else
                        s = v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
                    const QByteArray u = s.toUtf8();
                    rc = sqlite3_bind_text(st.Stmt, i, u.constData(), static_cast<int>(u.size()),
                                           SQLITE_TRANSIENT);
                    break;
                }
                default: {
                    const QByteArray u = v.toString().toUtf8();
                    rc = sqlite3_bind_text64(st.Stmt, i, u.constData(),
                                             static_cast<sqlite3_uint64>(u.size()),
                                             SQLITE_TRANSIENT, SQLITE_UTF8);
                    break;
                }
                }
            }
            if (rc != SQLITE_OK)
                Fail();
        }
        const int columns = sqlite3_column_count(st.Stmt);
        const bool collect = columns > 0 && !haveResult;
        if (collect) {
            QList<TColumnInfo> infos;
            for (int c = 0; c < columns; ++c) {
                TColumnInfo info =
                    ColumnForDeclaredType(QString::fromUtf8(sqlite3_column_decltype(st.Stmt, c)));
                info.Name = QString::fromUtf8(sqlite3_column_name(st.Stmt, c));
                const char* table = sqlite3_column_table_name(st.Stmt, c);
                const char* origin = sqlite3_column_origin_name(st.Stmt, c);
                if (table && origin) {
                    int notNull = 0, primaryKey = 0, autoInc = 0;
                    const char* declared = nullptr;
                    if (sqlite3_table_column_metadata(db_, sqlite3_column_database_name(st.Stmt, c),
                                                      table, origin, &declared, nullptr, &notNull,
                                                      &primaryKey, &autoInc) == SQLITE_OK) {
                        const bool rowid =
                            primaryKey && declared && QByteArray(declared).toUpper() == "INTEGER";
                        info.Required = notNull || rowid;
                        if (autoInc)
                            info.DataType = ftAutoInc;
                    }
                }
                infos.append(info);
            }
            int rc = sqlite3_step(st.Stmt);
            for (TColumnInfo& info : infos)
                if (info.DataType == ftUnknown)
                    info.DataType = rc == SQLITE_ROW
                                        ? TypeOfValue(st.Stmt, static_cast<int>(&info - &infos[0]))
                                        : ftWideString;
            out.Reset(infos);
            while (rc == SQLITE_ROW) {
                for (int c = 0; c < columns; ++c)
                    AppendValue(out, c, st.Stmt);
                out.FinishRow();
                rc = sqlite3_step(st.Stmt);
            }
            if (rc != SQLITE_DONE)
                Fail();
            haveResult = true;
        } else {
            int rc;
            while ((rc = sqlite3_step(st.Stmt)) == SQLITE_ROW) {
            }
            if (rc != SQLITE_DONE)
                Fail();
            rowsAffected_ = ChangesRows(st.Stmt) ? sqlite3_changes64(db_) : -1;
        }
    }
    return haveResult;
}

bool TSqliteProvider::InTransaction() const {
    return db_ && sqlite3_get_autocommit(db_) == 0;
}

} // namespace tessaly
