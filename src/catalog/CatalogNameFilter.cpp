#include "catalog/CatalogNameFilter.h"

#include <numeric>

namespace tessaly {

void TCatalogNameFilter::SetNames(const QStringList& names) {
    folded_.clear();
    folded_.reserve(names.size());
    for (const QString& n : names)
        folded_.append(n.toCaseFolded());
    haveLast_ = false;
}

const QList<int>& TCatalogNameFilter::Match(const QString& text) {
    const QString needle = text.toCaseFolded();
    QList<int> next;
    if (needle.isEmpty()) {
        next.resize(folded_.size());
        std::iota(next.begin(), next.end(), 0);
    } else if (haveLast_ && !lastText_.isEmpty() && needle.contains(lastText_)) {
        // Whatever contains the longer text contains the shorter one too.
        for (const int i : matches_)
            if (folded_[i].contains(needle))
                next.append(i);
    } else {
        for (int i = 0; i < folded_.size(); ++i)
            if (folded_[i].contains(needle))
                next.append(i);
    }
    matches_ = std::move(next);
    lastText_ = needle;
    haveLast_ = true;
    return matches_;
}

} // namespace tessaly
