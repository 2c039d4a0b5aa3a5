// SPDX-License-Identifier: MIT
#include "fs/WriteBehind.h"

#include <fcntl.h>

namespace kelvane::fs {

bool WriteBehindQueue::push(int fd, std::uint64_t node, const WriteBehind::Ask& ask)
{
    {
        std::lock_guard lock(mutex_);
        if (waiting_.size() >= bound_)
            return false;
        platform::UniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
        if (!copy)
            return false;
        waiting_.push_back({std::move(copy), node, ask});
        if (!thread_.joinable())
            thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
    }
    wake_.notify_one();
    return true;
}

void WriteBehindQueue::run(std::stop_token stop)
{
    std::unique_lock lock(mutex_);
    while (wake_.wait(lock, stop, [&] { return !waiting_.empty(); })) {
        Waiting next = std::move(waiting_.front());
        waiting_.pop_front();
        lock.unlock();
        // Only started: the writer's fsync still waits for the data, and an
        // error of the disk reaches it there.
        const WriteBehind::Range& start = next.ask.start;
        ::sync_file_range(next.fd.get(), static_cast<off_t>(start.offset), static_cast<off_t>(start.length),
                          SYNC_FILE_RANGE_WRITE);
        // From this thread, never a request's: the kernel waits for each
        // page's lock, which a writer holds until its request is answered.
        if (next.ask.drop.length != 0 && drop_)
            drop_(next.node, next.ask.drop);
        next.fd.reset();
        lock.lock();
    }
}

}  // namespace kelvane::fs
