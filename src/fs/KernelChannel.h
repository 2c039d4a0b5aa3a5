// SPDX-License-Identifier: MIT
#pragma once

#define FUSE_USE_VERSION 312
#include <fuse_lowlevel.h>

#include <cstddef>
#include <cstdint>

namespace kelvane::fs {

// The daemon's own reading and writing of the kernel's requests, under the
// library's, for what the library does not carry:
//
// - The daemon clears set-user-ID and set-group-ID bits itself where the
//   kernel says a change must (a write, a truncation or a change of owner by
//   a caller without the right to keep them), so that the kernel stops
//   asking for `security.capability` before every write (once per file as
//   long as it keeps the file's attributes) and for the attributes before
//   every change of owner. The library knows neither the setting nor the
//   flag that comes with those requests, so the setting is added to the
//   answer to the kernel's first request, and each request's flag is kept
//   for the thread that serves it (the library serves a request on the
//   thread that read it).
// - Two of the serving threads wait on the device at a time, the others in
//   `ReadTurns`, so that a request goes to a thread that was idle briefly.
class KernelChannel {
public:
    // Takes over the session's reading and writing, on the descriptor it
    // mounted with; before it serves. False when the library refused.
    static bool takeOver(fuse_session* session);

    // Whether the request this thread serves asks the daemon to clear the
    // file's set-user-ID bit, and its set-group-ID bit where the group may
    // execute it. Never true unless the kernel took the setting.
    static bool requestClearsSetIds();

    // Whether the kernel took the setting: it then clears no such bit itself.
    static bool daemonClearsSetIds();

    // What is read from and written to the device, apart from the
    // descriptor calls: for tests, which feed it the kernel's bytes.
    static void sawRequest(const void* request, std::size_t length);
    // The answer to write in place of `header` and `argument` (the same
    // bytes unless it answers the kernel's first request).
    static void amendAnswer(const void* header, void* argument, std::size_t argumentLength);
    static void reset();
};

}  // namespace kelvane::fs
