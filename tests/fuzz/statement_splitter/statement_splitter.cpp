// Scripts of several statements are cut at ";" by the splitter before they
// run. The first byte picks the quoting rules, the rest is the script. The
// statements must be what they claim to be: in order, inside the text, not
// overlapping, trimmed of blanks; every parameter marker of the script must
// fall inside one of them (a marker never sits in the text between two
// statements); and the statement end that ordering relies on must lie
// inside the text.
#include "FuzzSupport.h"
#include "SqlInput.h"

#include "platform/data/SqlMarkers.h"

using namespace tessaly;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::TSqlInput input;
    if (!fuzz::ReadSqlInput(data, size, input))
        return 0;
    const TSqlDialect& dialect = input.Dialect;
    const QString& sql = input.Sql;

    const QList<TSqlStatement> statements = SplitSqlStatements(sql, dialect);
    qsizetype end = 0;
    for (const TSqlStatement& s : statements) {
        if (s.Position < end || s.Length <= 0 || s.Position + s.Length > sql.size())
            fuzz::Fail("a statement lies outside the text or overlaps the one before", sql);
        if (sql[s.Position].isSpace() || sql[s.Position + s.Length - 1].isSpace())
            fuzz::Fail("a statement is not trimmed of blanks", sql);
        end = s.Position + s.Length;
    }

    for (const TSqlMarker& m : FindSqlMarkers(sql, dialect)) {
        bool inside = false;
        for (const TSqlStatement& s : statements)
            inside = inside ||
                     (m.Position >= s.Position && m.Position + m.Length <= s.Position + s.Length);
        if (!inside)
            fuzz::Fail("a parameter marker lies outside every statement", sql);
    }

    const qsizetype statementEnd = SqlStatementEnd(sql, dialect);
    if (statementEnd < 0 || statementEnd > sql.size())
        fuzz::Fail("the statement end lies outside the text", sql);
    return 0;
}
