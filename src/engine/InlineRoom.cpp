// SPDX-License-Identifier: MIT
#include "engine/InlineRoom.h"

#include "engine/DecmpfsInline.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace kelvane::engine::InlineRoom {
namespace {

// Guards limits, which every thread reads through limit and lowers through refused.
std::mutex mutex;
// Per file system identity, one less than the shortest attribute refused there so far. A file
// system with no entry gets DecmpfsInline::maxPayloadBytes.
std::map<std::uint64_t, std::size_t> limits;

}  // namespace

std::size_t limit(std::optional<std::uint64_t> fileSystem)
{
    if (!fileSystem)
        return DecmpfsInline::maxPayloadBytes;
    std::lock_guard lock(mutex);
    const auto found = limits.find(*fileSystem);
    return found == limits.end() ? DecmpfsInline::maxPayloadBytes : found->second;
}

void refused(std::optional<std::uint64_t> fileSystem, std::size_t length)
{
    if (!fileSystem || length == 0)
        return;
    std::lock_guard lock(mutex);
    // A first refusal of 900 bytes stores 899. A later one of 950 leaves it, and one of 800 lowers
    // it to 799, so the limit only falls. Length 0 returned above, so length - 1 cannot wrap.
    const auto [at, added] = limits.try_emplace(*fileSystem, length - 1);
    if (!added)
        at->second = std::min(at->second, length - 1);
}

}  // namespace kelvane::engine::InlineRoom
