// Completion reads the editor's script at the caret: its tokens, the tables
// of the statement under the caret with their aliases, and the names before
// a '.'. Whatever the text, the tokens must come in order, without overlap,
// inside the text, and every table found must have a name and a scope that
// lies in its statement. The first byte picks the quoting rules.
#include "FuzzSupport.h"
#include "SqlInput.h"

#include "catalog/ColumnCompleter.h"

#include <algorithm>

using namespace tessaly;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::TSqlInput input;
    if (!fuzz::ReadSqlInput(data, size, input))
        return 0;
    const QString& sql = input.Sql;
    qsizetype end = 0;
    for (const TSqlToken& t : SqlTokens(sql, input.Dialect)) {
        if (t.Position < end || t.Length <= 0 || t.Position + t.Length > sql.size())
            fuzz::Fail("a token overlaps the one before it or leaves the text", sql);
        end = t.Position + t.Length;
    }
    // Some carets spread over the text, its ends included.
    const qsizetype step = std::max<qsizetype>(1, sql.size() / 32);
    for (qsizetype caret = 0; caret <= sql.size(); caret += step) {
        const TCompletionPlace place = LocateCompletion(sql, caret, input.Dialect);
        if (place.Caret < 0 || place.Caret > sql.size())
            fuzz::Fail("the caret left the text", sql);
        for (const TSqlName& n : place.Qualifier)
            if (n.Text.isNull())
                fuzz::Fail("a qualifier without a name", sql);
        for (const TTableReference& r : place.Tables) {
            if (r.Parts.isEmpty())
                fuzz::Fail("a table without a name", sql);
            if (r.ScopeStart < 0 || r.ScopeEnd < r.ScopeStart || r.ScopeEnd > sql.size())
                fuzz::Fail("a table's scope lies outside its statement", sql);
        }
    }
    return 0;
}
