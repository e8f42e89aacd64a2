#pragma once

#include "platform/data/ResultStorage.h"
#include "platform/data/SqlMarkers.h"
#include "platform/grid/SortOrder.h"

#include <QList>
#include <QLocale>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace tessaly {

// The values of the columns a result is ordered by, copied out of its
// storage. The copy is what lets the ordering run on another thread: the
// console may close or replace the result meanwhile, and the copy does not
// care. Numbers, dates and times are kept as their stored values, text and
// bytes in one arena per column.
class TRowSortInput {
public:
    // `columns` in order of precedence, FieldNo counted from 1; columns out
    // of range are left out. Text is compared by `locale`'s collation,
    // NULLs are placed as `nulls` says.
    TRowSortInput(const TResultStorage& storage, const QList<TSortColumn>& columns,
                  TNullOrder nulls, const QLocale& locale = QLocale());
    ~TRowSortInput();
    TRowSortInput(TRowSortInput&&) noexcept;
    TRowSortInput& operator=(TRowSortInput&&) noexcept;

    qint64 RowCount() const { return rows_; }
    bool Empty() const { return keys_.empty(); }

    // The row numbers of the storage in the order the columns give; rows
    // that compare equal keep the order they had in the result. Returns an
    // empty list when `cancel` was set meanwhile.
    std::vector<int> Sort(const std::atomic<bool>* cancel = nullptr) const;

    // How one column's values compare.
    enum class TCompare { Integer, Float, Decimal, Collated, Binary };
    struct TKey;

private:
    qint64 rows_ = 0;
    TNullOrder nulls_ = TNullOrder::Low;
    QLocale locale_;
    std::vector<std::unique_ptr<TKey>> keys_;
};

} // namespace tessaly
