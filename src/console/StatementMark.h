#pragma once

#include "platform/data/StatementLocator.h"

#include <QObject>
#include <QString>

#include <vector>

namespace tessaly {

class TTextEditor;

// Marks, in a bar left of the text, the lines of the statement the caret
// picks in an SQL editor (TStatementLocator), so that what Ctrl+Enter runs is
// in sight before the key is pressed. Follows the text and the caret as they
// change; the work of one change is done once, after the events of the key.
class TStatementMark : public QObject {
    Q_OBJECT

public:
    // The marker number and margin the bar uses in the editor.
    static constexpr int kMarker = 20;
    static constexpr int kMargin = 1;

    TStatementMark(TTextEditor* editor, const TSqlDialect& dialect);

    // The statement under the caret as it stands now, without its ";".
    QString StatementText();
    // Its lines, 0-based; -1 when the text holds no statement.
    int FirstLine();
    int LastLine();

    // Brings the locator and the bar up to date with the editor at once.
    void Update();

private:
    void Schedule();
    // The caret as a position in the locator's text (UTF-16 units).
    qsizetype CaretPosition() const;
    int LineOf(qsizetype position) const;

    TTextEditor* editor_;
    TStatementLocator locator_;
    std::vector<qsizetype> lineStarts_;
    bool textChanged_ = true;
    bool pending_ = false;
    TSqlStatement current_;
    int firstLine_ = -1;
    int lastLine_ = -1;
};

} // namespace tessaly
