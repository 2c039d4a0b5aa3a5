// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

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
// never ask.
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

}  // namespace kelvane::fs
