// SPDX-License-Identifier: MIT
#include "fs/ServeLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <set>
#include <tuple>

namespace kelvane::fs {

void serveLog(const char* format, ...)
{
    // One lock held across the prefix, the message and the newline keeps another thread's line
    // from landing inside this one.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::fputs("kelvanefs: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

bool firstDamageReport(std::uint64_t dev, std::uint64_t ino, std::int64_t ctimeSec, long ctimeNsec)
{
    // Bounded: past it, a file may be reported once more.
    constexpr std::size_t kept = 4096;
    static std::mutex mutex;
    static std::set<std::tuple<std::uint64_t, std::uint64_t, std::int64_t, long>> reported;
    std::lock_guard lock(mutex);
    // Clearing the whole set at 4096 entries, rather than evicting one entry, keeps memory bounded
    // at the cost of forgetting every earlier report.
    if (reported.size() >= kept)
        reported.clear();
    // The second member is false when this device, inode and change time are already in the set; a
    // new change time counts as a new version and is reported again.
    return reported.emplace(dev, ino, ctimeSec, ctimeNsec).second;
}

}  // namespace kelvane::fs
