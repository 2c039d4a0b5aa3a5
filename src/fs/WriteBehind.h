// SPDX-License-Identifier: MIT
#pragma once

#include "platform/UniqueFd.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace kelvane::fs {

// The stretches of a file written straight on from one write to the next
// that the daemon asks the file system below to start writing to disk while
// the writer goes on. Through the mount a write costs a copy into the
// kernel's pages of the mount and another into the pages below, so a writer
// that ends with fsync(2) found all of its data still to be written then:
// one 1 GiB file in 1 MiB writes spent 0.71 s of 1.46 s in that fsync (load
// 5.7). Started every `stretch` bytes, the disk works while the writer does.
// Writes elsewhere (a program seeking back, a database) start a new run and
// ask for nothing until it is as long again; files smaller than a stretch
// never ask. The writes themselves are started by a WriteBehindQueue.
class WriteBehind {
public:
    static constexpr std::uint64_t stretch = 8u << 20;

    struct Range {
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
    };

    // After `size` bytes were written at `offset`: the range to start
    // writing to disk now, if any.
    std::optional<Range> wrote(std::uint64_t offset, std::uint64_t size)
    {
        std::lock_guard lock(mutex_);
        if (offset != end_)
            start_ = offset;
        end_ = offset + size;
        if (end_ - start_ < stretch)
            return std::nullopt;
        const Range range{start_, end_ - start_};
        start_ = end_;
        return range;
    }

private:
    std::mutex mutex_;
    std::uint64_t start_ = 0;  // of the run not asked for yet
    std::uint64_t end_ = 0;    // of the last write
};

// Starts writing to disk the ranges files ask for, on a thread of its own:
// starting a write may wait for room in the disk's queue, and a writer to a
// slow disk would otherwise wait there at every stretch where it writes
// into memory without the mount. On the 1 GiB file to this machine's disk
// it costs nothing against starting them before the write's reply (1.31-1.52
// s against 1.35-1.94 s, alternated, load 7-8).
class WriteBehindQueue {
public:
    // Ranges waiting beyond `bound` are not started early (the writer's own
    // fsync or the kernel's flusher writes them).
    explicit WriteBehindQueue(std::size_t bound = 64) : bound_(bound) {}
    WriteBehindQueue(const WriteBehindQueue&) = delete;
    WriteBehindQueue& operator=(const WriteBehindQueue&) = delete;

    // Starts writing `range` of the file open as `fd` (a duplicate is kept
    // until then). False when it was not taken.
    bool push(int fd, const WriteBehind::Range& range);

private:
    void run(std::stop_token stop);

    const std::size_t bound_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<std::pair<platform::UniqueFd, WriteBehind::Range>> waiting_;
    std::jthread thread_;  // started with the first range (after a daemon's fork); stopped first
};

}  // namespace kelvane::fs
