#pragma once

#include "platform/data/ResultStorage.h"
#include "platform/data/RowSink.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace tessaly {

class TRunControl;

// The rows of a console's run on their way from the connection's worker to
// the window. The worker hands each fetched block over (TakeRows, a copy kept
// under the lock); the window takes what has arrived (TakeArrived) and adds
// it to the rows it shows, so it never reads a storage the worker is growing.
//
// Before the rows held would pass the memory budget the fetch pauses: the
// worker waits inside TakeRows with the statement still open, until the
// window lets it go on (Continue) or ends it (Stop). A paused fetch also ends
// by itself when other work waits for the connection (YieldWhen), so that
// nothing queued behind it hangs.
class TRowFeed : public TRowSink {
public:
    // Why a fetch was ended before its last row.
    enum class TStop { None, Cancelled, Superseded, Yielded };

    explicit TRowFeed(TRunControl& control, std::size_t budgetBytes = 0);

    // Called on the worker when rows wait and none waited before, and when
    // the fetch pauses: the window should look (TakeArrived, Paused). Set
    // before the run starts.
    void SetNotify(std::function<void()> notify) { notify_ = std::move(notify); }
    // Asked on the worker a few times a second while paused: true ends the
    // paused fetch (other work waits for the connection). Set before the run.
    void SetYieldWhen(std::function<bool()> yieldWhen) { yieldWhen_ = std::move(yieldWhen); }

    // --- the worker's side ---
    bool TakeRows(const TResultStorage& rows, bool last) override;

    // --- the window's side ---
    // The rows that arrived since the last call, block by block as they
    // were handed over, up to about `maxRows` of them (at least one block);
    // empty when none arrived. MoreArrived tells whether blocks were left.
    std::vector<TResultStorage> TakeArrived(qint64 maxRows);
    bool MoreArrived() const;
    bool Paused() const;
    // Rows and bytes handed over so far.
    qint64 RowsTaken() const;
    std::size_t BytesTaken() const;
    std::size_t Budget() const;
    // Lets a paused fetch go on with a new budget (0: none).
    void Continue(std::size_t budgetBytes);
    // Ends the fetch at its next hand-over, or at once when paused; the run
    // then ends as cancelled. The first reason given is kept.
    void Stop(TStop reason);
    TStop Stopped() const;
    // The fetch was ended while it waited at the budget: the engine was not
    // working on it, and the worker ends it by itself.
    bool EndedWhilePaused() const;

    // How often a paused fetch asks YieldWhen.
    static constexpr int kYieldPollMs = 100;

private:
    // Throws when the fetch is to end; the lock is held.
    void CheckStopped() const;

    TRunControl& control_;
    std::function<void()> notify_;
    std::function<bool()> yieldWhen_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::deque<TResultStorage> arrived_;
    bool notified_ = false;
    bool paused_ = false;
    std::size_t budget_;
    qint64 rowsTaken_ = 0;
    std::size_t bytesTaken_ = 0;
    TStop stopped_ = TStop::None;
    bool endedWhilePaused_ = false;
};

} // namespace tessaly
