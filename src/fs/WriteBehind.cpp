// SPDX-License-Identifier: MIT
#include "fs/WriteBehind.h"

#include <fcntl.h>

namespace kelvane::fs {

bool WriteBehindQueue::push(int fd, const WriteBehind::Range& range)
{
    {
        std::lock_guard lock(mutex_);
        if (waiting_.size() >= bound_)
            return false;
        platform::UniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
        if (!copy)
            return false;
        waiting_.emplace_back(std::move(copy), range);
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
        auto [fd, range] = std::move(waiting_.front());
        waiting_.pop_front();
        lock.unlock();
        // Only started: the writer's fsync still waits for the data, and an
        // error of the disk reaches it there.
        ::sync_file_range(fd.get(), static_cast<off_t>(range.offset), static_cast<off_t>(range.length),
                          SYNC_FILE_RANGE_WRITE);
        fd.reset();
        lock.lock();
    }
}

}  // namespace kelvane::fs
