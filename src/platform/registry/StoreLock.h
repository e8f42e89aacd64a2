#pragma once

#include <QString>

namespace tessaly {

// An advisory lock on "settings.lock" beside the store. A running program
// holds it shared for as long as it keeps settings in memory that it will
// write back when it closes; whoever changes the store from outside while
// no program runs (a settings import, the first-start registration) takes it
// exclusively, so that no program's save at exit undoes that change.
// The lock goes with the process, also when it is killed.
class TStoreLock {
public:
    enum class TMode { Shared, Exclusive };

    TStoreLock() = default;
    ~TStoreLock();
    TStoreLock(const TStoreLock&) = delete;
    TStoreLock& operator=(const TStoreLock&) = delete;

    // Takes the lock without waiting; false when another holder's lock is in
    // the way, or when the lock file is not a regular file (a link, a
    // folder, a device): such a file is refused like the store would be, and
    // Problem() says so. A lock file that cannot be made (a read-only
    // settings folder) counts as taken: the store cannot be changed then
    // anyway.
    bool TryLock(TMode mode);
    void Unlock();
    bool Locked() const { return fd_ >= 0 || readOnly_; }
    // Why the last TryLock() failed when it was not another holder; empty
    // otherwise.
    QString Problem() const { return problem_; }

    static QString FileName();

private:
    static QString NotARegularFile();

    int fd_ = -1;
    bool readOnly_ = false;
    QString problem_;
};

} // namespace tessaly
