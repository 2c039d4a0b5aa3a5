// SPDX-License-Identifier: MIT
#include "fs/ParkedChanges.h"

#include "fs/ServeLog.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

namespace kelvane::fs {

namespace {

// How often parked changes look at their files' locks.
constexpr auto kLookEvery = std::chrono::milliseconds(2);

}  // namespace

ParkedChanges::~ParkedChanges() { finish(); }

// The worker thread is started lazily under the lock, and it is woken after the lock is released.
// Once finish has run, the change is tried at once as a last try, outside the lock.
void ParkedChanges::park(std::string relative, std::chrono::steady_clock::time_point deadline, Retry retry)
{
    {
        std::unique_lock lock(mutex_);
        if (!finished_) {
            parked_.push_back({std::move(relative), deadline, std::move(retry)});
            if (!thread_.joinable())
                thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
            lock.unlock();
            wake_.notify_one();
            return;
        }
    }
    retry(true);  // no more waiting once the daemon ends
}

// finished_ is set first so that parks arriving during the join are tried at once. The thread is
// joined before the leftovers are taken, so no change is tried by both the thread and finish.
void ParkedChanges::finish()
{
    std::vector<Parked> left;
    {
        const std::lock_guard lock(mutex_);
        finished_ = true;
    }
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
    {
        const std::lock_guard lock(mutex_);
        left.swap(parked_);
    }
    for (Parked& parked : left)
        parked.retry(true);
}

// An open that fails counts as free. Only EWOULDBLOCK from the non-blocking exclusive flock means
// another holder; any other flock error also counts as free, and a lock that was taken is released
// at once.
bool ParkedChanges::lockIsFree(const std::string& relative) const
{
    const platform::UniqueFd fd(
        ::openat(folderFd_, relative.empty() ? "." : relative.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd)
        return true;  // gone or changed: the change finds out
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return errno != EWOULDBLOCK;
    ::flock(fd.get(), LOCK_UN);
    return true;
}

void ParkedChanges::run(std::stop_token stop)
{
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        if (parked_.empty()) {
            wake_.wait(lock, stop, [&] { return !parked_.empty(); });
            continue;
        }
        // Tried outside the lock: a try may decompress a large file, and
        // park itself again.
        std::vector<Parked> looking;
        looking.swap(parked_);
        lock.unlock();
        std::vector<Parked> still;
        for (Parked& parked : looking) {
            const bool last = std::chrono::steady_clock::now() >= parked.deadline;
            if (last)
                serveLog("a change of %s waited in vain for Kelvane's work on the file: it fails (EBUSY)",
                         parked.relative.c_str());
            // A change past its deadline is retried whether or not the lock is free. A retry that
            // returns false goes back to the list.
            if ((last || lockIsFree(parked.relative)) && parked.retry(last))
                continue;
            still.push_back(std::move(parked));
        }
        lock.lock();
        parked_.insert(parked_.end(), std::make_move_iterator(still.begin()), std::make_move_iterator(still.end()));
        // The predicate is always false, so a notify from park does not end this wait; only the 2
        // ms timeout or a stop request does.
        if (!parked_.empty())
            wake_.wait_for(lock, stop, kLookEvery, [] { return false; });
    }
}

}  // namespace kelvane::fs
