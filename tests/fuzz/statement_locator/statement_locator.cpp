// The editor keeps the statements of its script up to date after each edit
// by splitting again only near the edit. Whatever the edit, the result must
// be what splitting the whole new text gives. The first byte picks the
// quoting rules; the text before the first U+0001 is the script before the
// edit and the text after it the script after (without one, the middle third
// of the text is cut out). The statement the caret picks must lie inside the
// text for every caret position.
#include "FuzzSupport.h"
#include "SqlInput.h"

#include "platform/data/StatementLocator.h"

using namespace tessaly;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::TSqlInput input;
    if (!fuzz::ReadSqlInput(data, size, input))
        return 0;
    QString before = input.Sql;
    QString after;
    const qsizetype cut = input.Sql.indexOf(QChar(1));
    if (cut >= 0) {
        before = input.Sql.left(cut);
        after = input.Sql.mid(cut + 1);
    } else {
        after = before;
        after.remove(before.size() / 3, before.size() / 3);
    }

    TStatementLocator locator(input.Dialect);
    locator.SetText(before);
    locator.SetText(after);
    const QList<TSqlStatement> expected = SplitSqlStatements(after, input.Dialect);
    const QList<TSqlStatement>& got = locator.Statements();
    if (got.size() != expected.size())
        fuzz::Fail("an edit left a different number of statements than a full split", after);
    for (qsizetype i = 0; i < got.size(); ++i) {
        if (got[i].Position != expected[i].Position || got[i].Length != expected[i].Length)
            fuzz::Fail("an edit left a statement other than a full split finds", after);
    }
    for (qsizetype caret = 0; caret <= after.size(); ++caret) {
        const TSqlStatement s = locator.StatementAt(caret);
        if (s.Position < 0 || s.Length < 0 || s.Position + s.Length > after.size())
            fuzz::Fail("the statement under the caret lies outside the text", after);
    }
    return 0;
}
