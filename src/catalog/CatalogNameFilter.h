#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace tessaly {

// Which of many names contain a text, case-insensitively, as a filter box
// asks on every key. The names are case-folded once; a text that extends
// the last one searches only what the last one matched, so typing on costs
// less with each key.
class TCatalogNameFilter {
public:
    void SetNames(const QStringList& names);
    int Count() const { return int(folded_.size()); }

    // The indexes of the names that contain `text`, in name order; every
    // index for an empty text.
    const QList<int>& Match(const QString& text);

private:
    QStringList folded_;
    QString lastText_;
    QList<int> matches_;
    bool haveLast_ = false;
};

} // namespace tessaly
