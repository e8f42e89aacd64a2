#pragma once

namespace tessaly {

class TResultStorage;

// Takes a result's rows while they are still being fetched, a block at a
// time, so that they can be written out while the engine works on the next
// ones and never need to be held all at once.
class TRowSink {
public:
    virtual ~TRowSink() = default;

    // `rows` holds the rows fetched since the last hand-over (rows 0 to
    // RowCount() - 1), with the columns as they are now. Answers true when it
    // took them: the storage then drops them. Answers false to leave them:
    // the storage keeps them and every later row, and hands all of them over
    // once more at the end. With `last` no row follows and the rows count as
    // taken whatever the answer. Errors throw and end the fetch.
    virtual bool TakeRows(const TResultStorage& rows, bool last) = 0;
};

} // namespace tessaly
