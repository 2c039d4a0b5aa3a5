// SPDX-License-Identifier: MIT
#pragma once

#include "platform/UniqueFd.h"

namespace kelvane::engine {

// A file held for an operation, from its lock to the swap's commit.
struct FileLock {
    // The file below, locked with flock: the operation reads it through
    // this descriptor only.
    platform::UniqueFd fd;
    // The file as other programs open it, through the kelvanefs mount that
    // serves it, where that mount's kernel keeps their opens and locks
    // rather than its daemon: locked there too, so that a program that
    // locks it through the mount waits for the swap. Invalid elsewhere.
    // Taken once the swap is sure to happen (prepareSwap), or at once for a
    // decompression, which always swaps.
    platform::UniqueFd throughMount;
    bool lookedThroughMount = false;

    FileLock() = default;
    explicit FileLock(platform::UniqueFd locked) : fd(std::move(locked)) {}
    FileLock(FileLock&&) = default;
    FileLock& operator=(FileLock&&) = default;
    // The lock below goes first: closing the file through the mount writes
    // the kernel's dirty pages of it, which the daemon may have to
    // decompress the file for, and that waits for this lock.
    ~FileLock() { fd.reset(); }
};

}  // namespace kelvane::engine
