#include "import/Importer.h"

#include "import/CsvReader.h"
#include "import/ImportError.h"
#include "platform/data/PgProvider.h"
#include "platform/data/Provider.h"
#include "platform/data/ResultStorage.h"
#include "platform/data/SqliteProvider.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <memory>
#include <vector>

namespace tessaly {

namespace {

// Rows between two looks at the stop flag and the progress counters.
constexpr qint64 kCheckEvery = 4096;

std::unique_ptr<QFile> OpenFile(const QString& path) {
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        throw Exception(
            QStringLiteral("The file \"%1\" cannot be opened: %2").arg(path, file->errorString()));
    return file;
}

TBulkKind KindOfField(TFieldType type) {
    switch (type) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftLargeint:
    case ftAutoInc:
        return TBulkKind::Integer;
    case ftFloat:
    case ftCurrency:
        return TBulkKind::Real;
    case ftBCD:
    case ftFMTBcd:
        return TBulkKind::Decimal;
    case ftBoolean:
        return TBulkKind::Boolean;
    case ftDate:
        return TBulkKind::Date;
    case ftTime:
        return TBulkKind::Time;
    case ftDateTime:
    case ftTimeStamp:
        return TBulkKind::Timestamp;
    default:
        return TBulkKind::Text;
    }
}

QString KindText(TBulkKind kind) {
    switch (kind) {
    case TBulkKind::Integer:
        return QStringLiteral("an integer");
    case TBulkKind::Decimal:
    case TBulkKind::Real:
        return QStringLiteral("a number");
    case TBulkKind::Boolean:
        return QStringLiteral("a boolean");
    case TBulkKind::Date:
        return QStringLiteral("a date");
    case TBulkKind::Time:
        return QStringLiteral("a time");
    case TBulkKind::Timestamp:
        return QStringLiteral("a timestamp");
    case TBulkKind::Text:
        break;
    }
    return QStringLiteral("text");
}

// A value as an error message quotes it: a long one cut short.
QString Shown(QByteArrayView v) {
    const QString text = QString::fromUtf8(v);
    return text.size() > 80 ? text.left(80) + QStringLiteral("...") : text;
}

// Whether the value fits the kind in some date order.
bool FitsAnyOrder(QByteArrayView v, TBulkKind kind, QByteArray& buffer) {
    QByteArrayView result;
    for (int o = 0; o < kDateOrders; ++o)
        if (importvalues::Canonical(v, kind, static_cast<TDateOrder>(o), buffer, result))
            return true;
    return false;
}

// Splits "a.b" with double-quoted parts; each part says whether it was quoted.
struct TNamePart {
    QString Text;
    bool Quoted = false;
};

QList<TNamePart> SplitName(const QString& text) {
    QList<TNamePart> parts;
    TNamePart current;
    bool inQuotes = false;
    const QString t = text.trimmed();
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t[i];
        if (inQuotes) {
            if (c == u'"' && i + 1 < t.size() && t[i + 1] == u'"') {
                current.Text += c;
                ++i;
            } else if (c == u'"') {
                inQuotes = false;
            } else {
                current.Text += c;
            }
        } else if (c == u'"') {
            inQuotes = true;
            current.Quoted = true;
        } else if (c == u'.') {
            parts.append(current);
            current = {};
        } else {
            current.Text += c;
        }
    }
    parts.append(current);
    return parts;
}

} // namespace

TImporter::TImporter(TDBProvider& provider, TImportOptions options)
    : provider_(provider), options_(std::move(options)) {
    if (dynamic_cast<TSqliteProvider*>(&provider_))
        engine_ = TEngine::Sqlite;
    else if (dynamic_cast<TPgProvider*>(&provider_))
        engine_ = TEngine::Postgres;
    else
        engine_ = TEngine::Other;
    mysqlFamily_ = provider_.QuoteIdentifier(QStringLiteral("x")).startsWith(u'`');
    if (options_.Table.trimmed().isEmpty())
        throw Exception(QStringLiteral("No table is given"));
    quotedTable_ = QuotedTable(provider_, options_.Table);
}

QString TImporter::QuotedTable(const TDBProvider& provider, const QString& table) {
    const bool folds = dynamic_cast<const TPgProvider*>(&provider) != nullptr;
    QStringList out;
    for (const TNamePart& part : SplitName(table)) {
        const QString name = part.Quoted ? part.Text : part.Text.trimmed();
        if (name.isEmpty())
            throw Exception(QStringLiteral("\"%1\" is not a table name").arg(table));
        // An unquoted name means what it means in the engine's SQL.
        out.append(provider.QuoteIdentifier(folds && !part.Quoted ? name.toLower() : name));
    }
    return out.join(u'.');
}

QStringList TImporter::UniqueColumnNames(const QStringList& header, int count) {
    QStringList names;
    QSet<QString> used;
    for (int i = 0; i < count; ++i) {
        QString base = i < header.size() ? header[i].trimmed() : QString();
        // Control characters have no place in a name.
        for (QChar& c : base)
            if (c.category() == QChar::Other_Control)
                c = u' ';
        base = base.simplified();
        if (base.isEmpty())
            base = QStringLiteral("column_%1").arg(i + 1);
        QString name = base;
        for (int n = 2; used.contains(name.toLower()); ++n)
            name = QStringLiteral("%1_%2").arg(base).arg(n);
        used.insert(name.toLower());
        names.append(name);
    }
    return names;
}

void TImporter::CheckStop() const {
    if (stop_.load(std::memory_order_relaxed))
        throw EImportCancelled();
}

QString TImporter::TypeName(const TColumnGuess& g) const {
    const TBulkKind kind = g.Kind();
    const bool big = !g.SmallIntegers();
    switch (engine_) {
    case TEngine::Sqlite:
        switch (kind) {
        case TBulkKind::Integer:
            return QStringLiteral("INTEGER");
        // A REAL keeps 15 significant digits; more stay text, exact.
        case TBulkKind::Decimal:
            return g.SignificantDigits() <= 15 ? QStringLiteral("REAL") : QStringLiteral("TEXT");
        case TBulkKind::Real:
            return QStringLiteral("REAL");
        case TBulkKind::Boolean:
            return QStringLiteral("BOOLEAN");
        case TBulkKind::Date:
            return QStringLiteral("DATE");
        case TBulkKind::Time:
            return QStringLiteral("TIME");
        case TBulkKind::Timestamp:
            return QStringLiteral("TIMESTAMP");
        case TBulkKind::Text:
            return QStringLiteral("TEXT");
        }
        break;
    case TEngine::Postgres:
        switch (kind) {
        case TBulkKind::Integer:
            return big ? QStringLiteral("BIGINT") : QStringLiteral("INTEGER");
        case TBulkKind::Decimal:
            return QStringLiteral("NUMERIC");
        case TBulkKind::Real:
            return QStringLiteral("DOUBLE PRECISION");
        case TBulkKind::Boolean:
            return QStringLiteral("BOOLEAN");
        case TBulkKind::Date:
            return QStringLiteral("DATE");
        case TBulkKind::Time:
            return QStringLiteral("TIME");
        case TBulkKind::Timestamp:
            return QStringLiteral("TIMESTAMP");
        case TBulkKind::Text:
            return QStringLiteral("TEXT");
        }
        break;
    case TEngine::Other:
        switch (kind) {
        case TBulkKind::Integer:
            return big ? QStringLiteral("BIGINT") : QStringLiteral("INTEGER");
        case TBulkKind::Decimal: {
            const int precision = std::max(g.IntegerDigits() + g.Scale(), 1);
            if (precision > 38)
                return QStringLiteral("DOUBLE PRECISION");
            return QStringLiteral("DECIMAL(%1, %2)").arg(precision).arg(g.Scale());
        }
        case TBulkKind::Real:
            return QStringLiteral("DOUBLE PRECISION");
        case TBulkKind::Boolean:
            return QStringLiteral("BOOLEAN");
        case TBulkKind::Date:
            return QStringLiteral("DATE");
        case TBulkKind::Time:
            return QStringLiteral("TIME");
        // MySQL's TIMESTAMP changes itself on updates and ends in 2038.
        case TBulkKind::Timestamp:
            return mysqlFamily_ ? QStringLiteral("DATETIME") : QStringLiteral("TIMESTAMP");
        case TBulkKind::Text:
            return g.MaxChars() <= 255
                       ? QStringLiteral("VARCHAR(%1)").arg(std::max<qsizetype>(g.MaxChars(), 1))
                       : QStringLiteral("TEXT");
        }
        break;
    }
    return QStringLiteral("TEXT");
}

void TImporter::ReadTargetColumns() {
    TResultStorage described;
    try {
        provider_.Execute(QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(quotedTable_), {},
                          described);
    } catch (const Exception& e) {
        throw Exception(
            QStringLiteral("The table %1 cannot be read: %2").arg(options_.Table, e.Message()));
    }
    QHash<QString, int> byName;
    for (int c = 0; c < described.ColumnCount(); ++c)
        byName.insert(described.Column(c).Name.toLower(), c);
    if (!options_.Format.Header && fieldCount_ > described.ColumnCount())
        throw EImportError(1, described.ColumnCount() + 1,
                           QStringLiteral("the file has %1 columns, the table %2")
                               .arg(fieldCount_)
                               .arg(described.ColumnCount()));
    for (int i = 0; i < columns_.size(); ++i) {
        TImportColumn& col = columns_[i];
        int target = i;
        if (options_.Format.Header) {
            target = byName.value(col.Name.toLower(), -1);
            if (target < 0)
                throw EImportError(1, i + 1,
                                   QStringLiteral("the table has no column \"%1\"").arg(col.Name));
        }
        const TColumnInfo& info = described.Column(target);
        col.TargetName = info.Name;
        col.Kind = KindOfField(info.DataType);
        col.Required = info.Required;
    }
}

void TImporter::Scan() {
    pass_.store(TPass::Scan);
    auto file = OpenFile(options_.FilePath);
    fileBytes_ = file->size();
    TCsvReader reader(*file, options_.Format);
    columns_.clear();
    records_ = 0;
    rowsDone_ = 0;
    bytesDone_ = 0;
    std::vector<TColumnGuess> guesses;
    std::vector<qsizetype> maxBytes;
    QByteArray buffer;
    bool first = true;
    while (reader.Next()) {
        const int fields = reader.FieldCount();
        if (first) {
            first = false;
            fieldCount_ = fields;
            QStringList header;
            if (options_.Format.Header)
                for (int i = 0; i < fields; ++i)
                    header.append(QString::fromUtf8(reader.Field(i)));
            const QStringList names = UniqueColumnNames(header, fields);
            for (const QString& name : names) {
                TImportColumn col;
                col.Name = name;
                col.TargetName = name;
                columns_.append(col);
            }
            guesses.resize(static_cast<std::size_t>(fields));
            maxBytes.assign(static_cast<std::size_t>(fields), 0);
            if (!options_.Create)
                ReadTargetColumns();
            if (options_.Format.Header)
                continue;
        }
        if (fields != fieldCount_)
            throw EImportError(reader.Line(), 0,
                               QStringLiteral("the record has %1 fields where the first has %2")
                                   .arg(fields)
                                   .arg(fieldCount_));
        ++records_;
        for (int i = 0; i < fields; ++i) {
            const QByteArrayView v = reader.Field(i);
            TColumnGuess& g = guesses[static_cast<std::size_t>(i)];
            const TImportColumn& col = columns_[i];
            if (v.isEmpty() && !reader.Quoted(i)) {
                g.AddEmpty();
                if (col.Required && (options_.EmptyAsNull || col.Kind != TBulkKind::Text))
                    throw EImportError(reader.Line(), i + 1,
                                       QStringLiteral("the column \"%1\" takes no empty value")
                                           .arg(col.TargetName));
                continue;
            }
            auto& longest = maxBytes[static_cast<std::size_t>(i)];
            longest = std::max(longest, v.size());
            // An existing table's columns have their types: only the order
            // of dates is still to find.
            if (options_.Create || col.Kind == TBulkKind::Date || col.Kind == TBulkKind::Timestamp)
                g.Add(v);
            if (!options_.Create && col.Kind != TBulkKind::Text &&
                !FitsAnyOrder(v, col.Kind, buffer))
                throw EImportError(reader.Line(), i + 1,
                                   QStringLiteral("\"%1\" is not %2, which the column \"%3\" takes")
                                       .arg(Shown(v), KindText(col.Kind), col.TargetName));
        }
        if (records_ % kCheckEvery == 0) {
            rowsDone_.store(records_, std::memory_order_relaxed);
            bytesDone_.store(reader.BytesRead(), std::memory_order_relaxed);
            if (progress_)
                progress_();
            CheckStop();
        }
    }
    if (first)
        throw EImportError(1, 0, QStringLiteral("the file holds no records"));
    for (int i = 0; i < columns_.size(); ++i) {
        TImportColumn& col = columns_[i];
        const TColumnGuess& g = guesses[static_cast<std::size_t>(i)];
        if (options_.Create) {
            col.Kind = g.Kind();
            col.SqlType = TypeName(g);
            // A column the engine keeps as text takes the values as text.
            if (col.SqlType == QLatin1String("TEXT"))
                col.Kind = TBulkKind::Text;
        }
        col.Order = g.DateOrder();
        // Dates and numbers grow a little when they are written in ISO form.
        const qsizetype longest = maxBytes[static_cast<std::size_t>(i)];
        col.MaxBytes = col.Kind == TBulkKind::Text ? longest : std::max<qsizetype>(longest, 40);
    }
    rowsDone_.store(records_);
    bytesDone_.store(reader.BytesRead());
    scanned_ = true;
}

QString TImporter::ProposedCreateTable() const {
    QStringList lines;
    for (const TImportColumn& col : columns_)
        lines.append(
            QStringLiteral("  %1 %2").arg(provider_.QuoteIdentifier(col.Name), col.SqlType));
    return QStringLiteral("CREATE TABLE %1 (\n%2\n)")
        .arg(quotedTable_, lines.join(QStringLiteral(",\n")));
}

qint64 TImporter::LineOfRecord(qint64 record) const {
    try {
        auto file = OpenFile(options_.FilePath);
        TCsvReader reader(*file, options_.Format);
        qint64 n = options_.Format.Header ? -1 : 0;
        while (reader.Next())
            if (++n == record)
                return reader.Line();
    } catch (const std::exception&) {
    }
    return 0;
}

void TImporter::FailAtRows(const TBulkInsert& bulk, const Exception& error, qint64 currentRow,
                           qint64 currentLine) const {
    const qint64 first = bulk.RowOfFailure();
    const qint64 last = std::max(bulk.LastRowOfFailure(), first);
    auto lineOf = [&](qint64 row) { return row == currentRow ? currentLine : LineOfRecord(row); };
    if (first == 0)
        throw EImportError(currentRow == 0 ? 0 : currentLine, 0, error.Message());
    if (last == first)
        throw EImportError(lineOf(first), 0, error.Message());
    throw EImportError(lineOf(first), 0,
                       QStringLiteral("in one of the records up to line %1: %2")
                           .arg(lineOf(last))
                           .arg(error.Message()));
}

qint64 TImporter::Load() {
    if (!scanned_)
        Scan();
    CheckStop();
    QList<TBulkColumn> bulkColumns;
    for (const TImportColumn& col : columns_)
        bulkColumns.append({provider_.QuoteIdentifier(col.TargetName), col.Kind, col.MaxBytes});
    const QString createSql =
        options_.CreateSql.trimmed().isEmpty() ? ProposedCreateTable() : options_.CreateSql;

    if (options_.Create) {
        // A table that is there already would get the rows in its own
        // columns, and a failure would then drop it: refuse.
        bool exists = true;
        try {
            TResultStorage none;
            provider_.Execute(QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(quotedTable_), {},
                              none);
        } catch (const Exception&) {
            exists = false;
        }
        if (exists)
            throw Exception(QStringLiteral("The table %1 exists already").arg(options_.Table));
    }

    auto file = OpenFile(options_.FilePath);
    TCsvReader reader(*file, options_.Format);
    rowsDone_ = 0;
    bytesDone_ = 0;
    pass_.store(TPass::Load);
    bool created = false;
    provider_.BeginTransaction();
    try {
        if (options_.Create) {
            TResultStorage none;
            provider_.Execute(createSql, {}, none);
            created = true;
        }
        std::unique_ptr<TBulkInsert> bulk = provider_.BeginBulkInsert(quotedTable_, bulkColumns);
        const int count = static_cast<int>(columns_.size());
        std::vector<QByteArrayView> values(static_cast<std::size_t>(count));
        std::vector<QByteArray> buffers(static_cast<std::size_t>(count));
        qint64 rows = 0;
        bool header = options_.Format.Header;
        while (reader.Next()) {
            if (header) {
                header = false;
                continue;
            }
            // The scan checked the file; it may have changed since.
            if (reader.FieldCount() != count)
                throw EImportError(reader.Line(), 0,
                                   QStringLiteral("the record has %1 fields where the first has %2")
                                       .arg(reader.FieldCount())
                                       .arg(count));
            for (int i = 0; i < count; ++i) {
                const QByteArrayView v = reader.Field(i);
                const TImportColumn& col = columns_[i];
                auto& out = values[static_cast<std::size_t>(i)];
                if (v.isEmpty() && !reader.Quoted(i) &&
                    (options_.EmptyAsNull || col.Kind != TBulkKind::Text)) {
                    out = QByteArrayView();
                    continue;
                }
                if (v.isEmpty() && col.Kind == TBulkKind::Text) {
                    out = QByteArrayView("", 0);
                    continue;
                }
                if (!importvalues::Canonical(v, col.Kind, col.Order,
                                             buffers[static_cast<std::size_t>(i)], out))
                    throw EImportError(
                        reader.Line(), i + 1,
                        QStringLiteral("\"%1\" is not %2 in the form of the column's other values")
                            .arg(Shown(v), KindText(col.Kind)));
            }
            try {
                bulk->AddRow(values.data());
            } catch (const EImportError&) {
                throw;
            } catch (const Exception& e) {
                FailAtRows(*bulk, e, rows + 1, reader.Line());
            }
            ++rows;
            if (rows % kCheckEvery == 0) {
                rowsDone_.store(rows, std::memory_order_relaxed);
                bytesDone_.store(reader.BytesRead(), std::memory_order_relaxed);
                if (progress_)
                    progress_();
                CheckStop();
            }
        }
        CheckStop();
        try {
            bulk->Finish();
        } catch (const Exception& e) {
            FailAtRows(*bulk, e, 0, 0);
        }
        bulk.reset();
        provider_.CommitTransaction();
        rowsDone_.store(rows);
        bytesDone_.store(reader.BytesRead());
        return rows;
    } catch (...) {
        try {
            provider_.RollbackTransaction();
        } catch (const std::exception&) {
            // The first failure is the one to tell.
        }
        // An engine that commits CREATE TABLE at once (MySQL) keeps the
        // table; it did not exist before, so it goes again.
        if (created) {
            try {
                TResultStorage none;
                provider_.Execute(QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(quotedTable_),
                                  {}, none);
                provider_.Execute(QStringLiteral("DROP TABLE %1").arg(quotedTable_), {}, none);
            } catch (const std::exception&) {
            }
        }
        throw;
    }
}

} // namespace tessaly
