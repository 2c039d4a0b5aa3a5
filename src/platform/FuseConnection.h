// SPDX-License-Identifier: MIT
#pragma once

// The kernel's side of a FUSE mount, reached through the FUSE control file
// system without sending the mount a request. A daemon that died while its
// device stays open (a thread of it stuck in the kernel, a child that
// inherited the descriptor) leaves a connection the kernel never ends: every
// look at the mount, statfs included, then waits forever.

#include "platform/MountTable.h"

#include <optional>
#include <string>
#include <string_view>

namespace kelvane::platform {

inline constexpr std::string_view kFuseControlFolder = "/sys/fs/fuse/connections";

// Aborts the connection of the FUSE mount `entry`: every request waiting on
// it fails with ECONNABORTED and every later one with ENOTCONN, so the
// threads stuck in them go on. Mounts the control file system first where it
// is not mounted and this process may (root); the mount's owner may write
// its abort file. The failure, or nothing.
std::optional<std::string> abortFuseConnection(const MountEntry& entry);

// Sets how far ahead the kernel reads through the FUSE mount `entry`, in KiB
// (its read_ahead_kb): it then asks for up to max_pages a request, several
// in flight, where its default of 128 KiB keeps each sequential reader at
// one or two requests of 128 KiB. Files opened afterwards read with it. Only
// root may set it; the kernel clamps it to what the daemon's answer to its
// first request allowed, so it is set once that answer is in. The failure,
// or nothing.
std::optional<std::string> setFuseReadAhead(const MountEntry& entry, unsigned kib);

}  // namespace kelvane::platform
