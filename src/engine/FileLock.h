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
    // Taken once the swap is sure to happen (prepareSwap).
    platform::UniqueFd throughMount;
};

}  // namespace kelvane::engine
