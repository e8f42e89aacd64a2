#include "console/RowFeed.h"

#include "platform/data/ScriptRun.h"
#include "platform/vcl/Exception.h"

#include <chrono>

namespace tessaly {

TRowFeed::TRowFeed(TRunControl& control, std::size_t budgetBytes)
    : control_(control), budget_(budgetBytes) {}

void TRowFeed::CheckStopped() const {
    if (stopped_ != TStop::None || control_.CancelRequested())
        throw Exception(QStringLiteral("The fetch was ended before its last row"));
}

bool TRowFeed::TakeRows(const TResultStorage& rows, bool last) {
    // Copied before the lock is taken: the window's calls never wait for it.
    TResultStorage copy;
    copy.AppendRows(rows);
    const std::size_t bytes = rows.MemoryUsed();
    std::unique_lock<std::mutex> lock(lock_);
    CheckStopped();
    if (!last && budget_ > 0 && bytesTaken_ > 0 && bytesTaken_ + bytes > budget_) {
        paused_ = true;
        if (notify_)
            notify_();
        while (paused_ && stopped_ == TStop::None && !control_.CancelRequested()) {
            if (wake_.wait_for(lock, std::chrono::milliseconds(kYieldPollMs)) ==
                    std::cv_status::timeout &&
                yieldWhen_ && yieldWhen_()) {
                stopped_ = TStop::Yielded;
                endedWhilePaused_ = true;
                control_.RequestCancel();
            }
        }
        paused_ = false;
        CheckStopped();
    }
    arrived_.push_back(std::move(copy));
    rowsTaken_ += rows.RowCount();
    bytesTaken_ += bytes;
    if (!notified_ && notify_) {
        notified_ = true;
        notify_();
    }
    return true;
}

std::vector<TResultStorage> TRowFeed::TakeArrived(qint64 maxRows) {
    std::lock_guard<std::mutex> lock(lock_);
    std::vector<TResultStorage> blocks;
    qint64 rows = 0;
    while (!arrived_.empty() && (blocks.empty() || rows + arrived_.front().RowCount() <= maxRows)) {
        rows += arrived_.front().RowCount();
        blocks.push_back(std::move(arrived_.front()));
        arrived_.pop_front();
    }
    // Told again only for blocks that come after the last one taken.
    notified_ = !arrived_.empty();
    return blocks;
}

bool TRowFeed::MoreArrived() const {
    std::lock_guard<std::mutex> lock(lock_);
    return !arrived_.empty();
}

bool TRowFeed::Paused() const {
    std::lock_guard<std::mutex> lock(lock_);
    return paused_;
}

qint64 TRowFeed::RowsTaken() const {
    std::lock_guard<std::mutex> lock(lock_);
    return rowsTaken_;
}

std::size_t TRowFeed::BytesTaken() const {
    std::lock_guard<std::mutex> lock(lock_);
    return bytesTaken_;
}

std::size_t TRowFeed::Budget() const {
    std::lock_guard<std::mutex> lock(lock_);
    return budget_;
}

void TRowFeed::Continue(std::size_t budgetBytes) {
    std::lock_guard<std::mutex> lock(lock_);
    budget_ = budgetBytes;
    paused_ = false;
    wake_.notify_all();
}

void TRowFeed::Stop(TStop reason) {
    std::lock_guard<std::mutex> lock(lock_);
    if (stopped_ == TStop::None)
        stopped_ = reason;
    if (paused_)
        endedWhilePaused_ = true;
    wake_.notify_all();
}

bool TRowFeed::EndedWhilePaused() const {
    std::lock_guard<std::mutex> lock(lock_);
    return endedWhilePaused_;
}

TRowFeed::TStop TRowFeed::Stopped() const {
    std::lock_guard<std::mutex> lock(lock_);
    return stopped_;
}

} // namespace tessaly
