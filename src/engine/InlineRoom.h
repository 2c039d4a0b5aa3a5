// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kelvane::engine::InlineRoom {

// The longest inline record a file system is known to take. The written
// limit (DecmpfsInline::maxPayloadBytes) is only an upper bound: a file
// system with small blocks refuses a shorter attribute with ENOSPC (ext4 with
// 1 KiB blocks takes a little under 1,000 bytes). Learnt from the first
// refusal on each file system, so that the files after it take the fork road
// at once instead of each failing first. Shared by every thread.
//
// `fileSystem`: platform::fileSystemIdentity of a file on it; none means
// nothing is known of it.
std::size_t limit(std::optional<std::uint64_t> fileSystem);

// An attribute of `length` bytes was refused for want of room, while the
// file system had room for the file's fork.
void refused(std::optional<std::uint64_t> fileSystem, std::size_t length);

}  // namespace kelvane::engine::InlineRoom
