// SPDX-License-Identifier: MIT
#pragma once

#include "platform/UniqueFd.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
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
//
// A stretch before the latest also leaves the kernel's pages of the mount:
// the kernel drops them itself at the first attribute fetch after the write
// (the modification time changed), so they serve no reader, but until then
// they are memory the writer's next bytes cannot reuse, and filling new
// memory is what costs most here when the machine is busy.
class WriteBehind {
public:
    static constexpr std::uint64_t stretch = 8u << 20;

    struct Range {
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
    };

    struct Ask {
        Range start;  // to start writing to disk now
        Range drop;   // to drop from the kernel's pages of the mount (length 0: none)
    };

    // After `size` bytes were written at `offset`: what to ask now, if anything.
    std::optional<Ask> wrote(std::uint64_t offset, std::uint64_t size)
    {
        std::lock_guard lock(mutex_);
        if (offset != end_) {
            start_ = offset;
            asked_ = {};
        }
        end_ = offset + size;
        if (end_ - start_ < stretch)
            return std::nullopt;
        const Ask ask{{start_, end_ - start_}, asked_};
        asked_ = ask.start;
        start_ = end_;
        return ask;
    }

private:
    std::mutex mutex_;
    std::uint64_t start_ = 0;  // of the run not asked for yet
    std::uint64_t end_ = 0;    // of the last write
    Range asked_;              // the run's latest stretch started, if any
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

    // Drops a range of a node's pages from the kernel's cache of the mount.
    using DropPages = std::function<void(std::uint64_t node, const WriteBehind::Range& range)>;
    // Set before the first push.
    void setDropPages(DropPages drop) { drop_ = std::move(drop); }

    // Asks `ask` of the file open as `fd` (a duplicate is kept until then)
    // through `node`. False when it was not taken.
    bool push(int fd, std::uint64_t node, const WriteBehind::Ask& ask);

private:
    void run(std::stop_token stop);

    const std::size_t bound_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    struct Waiting {
        platform::UniqueFd fd;
        std::uint64_t node = 0;
        WriteBehind::Ask ask;
    };

    DropPages drop_;
    std::deque<Waiting> waiting_;
    std::jthread thread_;  // started with the first range (after a daemon's fork); stopped first
};

}  // namespace kelvane::fs
