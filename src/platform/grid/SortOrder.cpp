#include "platform/grid/SortOrder.h"

#include "platform/data/SqlMarkers.h"

namespace tessaly {

namespace {

const QString kOrderBy = QStringLiteral("ORDER BY");

// A line of the text and the line break that ends it ("" for the last line).
struct TLine {
    qsizetype Start = 0;
    qsizetype Length = 0;
    QString Break;
};

// Lines end at CR LF, CR or LF, as a text editor's lines do; a final line
// break does not start another line.
QList<TLine> SplitLines(const QString& text) {
    QList<TLine> lines;
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            const qsizetype breakLength =
                (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ? 2 : 1;
            lines.append({start, i - start, text.mid(i, breakLength)});
            i += breakLength;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < text.size())
        lines.append({start, text.size() - start, QString()});
    return lines;
}

} // namespace

QString OrderByClause(const QList<TSortColumn>& columns) {
    if (columns.isEmpty())
        return QString();
    QStringList parts;
    for (const TSortColumn& c : columns)
        parts.append(QString::number(c.FieldNo) +
                     (c.Descending ? QStringLiteral(" DESC") : QString()));
    return kOrderBy + u' ' + parts.join(QStringLiteral(", "));
}

QString ApplyOrderBy(const QString& sql, const QList<TSortColumn>& columns) {
    const QString clause = OrderByClause(columns);
    const QList<TLine> lines = SplitLines(sql);
    for (const TLine& line : lines) {
        if (line.Length < kOrderBy.size() || QStringView(sql)
                                                     .mid(line.Start, kOrderBy.size())
                                                     .compare(kOrderBy, Qt::CaseInsensitive) != 0)
            continue;
        if (!clause.isEmpty())
            return sql.left(line.Start) + clause + sql.mid(line.Start + line.Length);
        return sql.left(line.Start) + sql.mid(line.Start + line.Length + line.Break.size());
    }
    if (clause.isEmpty())
        return sql;
    // The new line goes before what ends the text without being part of the
    // statement: "SELECT * FROM t; -- all" becomes "SELECT * FROM t",
    // "ORDER BY 1; -- all" on the next line.
    const qsizetype bodyEnd = SqlStatementEnd(sql);
    if (bodyEnd == 0)
        return clause + sql;
    const QString lineBreak =
        lines.first().Break.isEmpty() ? QStringLiteral("\n") : lines.first().Break;
    return sql.left(bodyEnd) + lineBreak + clause + sql.mid(bodyEnd);
}

} // namespace tessaly
