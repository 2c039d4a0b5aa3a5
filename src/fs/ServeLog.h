// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace kelvane::fs {

// One line "kelvanefs: ..." on the daemon's standard error, whole even when
// several threads log at once.
void serveLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Whether damage found in this version of an inode (device, inode, change
// time) is reported for the first time: a damaged file fails every read, and
// one line says so, not one per read.
bool firstDamageReport(std::uint64_t dev, std::uint64_t ino, std::int64_t ctimeSec, long ctimeNsec);

}  // namespace kelvane::fs
