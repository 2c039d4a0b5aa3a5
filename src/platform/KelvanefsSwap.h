// SPDX-License-Identifier: MIT
#pragma once

// A swap agreed with the `kelvanefs` daemon that serves the file.
//
// Under a mount every change of the file comes through the daemon. Kelvane
// checks and renames below the mount, so a change the daemon made between
// that check and the rename went to the file the rename replaced, and was
// lost. So under a mount the daemon makes the check and the rename itself,
// while it holds back the changes of that file (fs/ChangeGate): Kelvane asks
// over the mount's socket and hears what became of the swap.

#include "platform/FileStat.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kelvane::platform {

// The file as the swap expects to find it (what no program can put back
// included: the change time), and the replacement to rename over it.
struct SwapRequest {
    std::string file;         // below the served folder, relative
    std::string replacement;  // likewise, in the same folder
    std::uint64_t dev = 0, ino = 0;
    std::int64_t size = 0;  // logical
    timespec mtime{}, ctime{};
    std::uint64_t replacementDev = 0, replacementIno = 0;

    // The file's version as the request expects it (see sameVersion).
    FileStat expected() const;

    std::vector<std::uint8_t> encode() const;
    // Nothing for bytes that are not a request, or paths that would leave
    // the served folder (absolute, "..", empty, not in one folder).
    static std::optional<SwapRequest> decode(const std::uint8_t* bytes, std::size_t length);
};

enum class SwapVerdict : char {
    swapped = 's',
    changed = 'c',     // the file is not the one expected, or a change of it is in flight
    conflict = 't',    // the replacement is no longer at its name
    inUse = 'u',       // a program holds the file open for writing through the daemon
    failed = 'f',      // the rename failed (errno in SwapAnswer::error)
    refused = 'r',     // not a request the daemon takes
    noAnswer = 'n',    // the daemon did not answer in time, or went away
};

struct SwapAnswer {
    SwapVerdict verdict = SwapVerdict::noAnswer;
    // With `noAnswer`: 0 when the daemon closed the connection, else errno
    // (EAGAIN: no answer within the bound).
    int error = 0;

    static constexpr std::size_t kEncodedSize = 5;
    std::array<std::uint8_t, kEncodedSize> encode() const;
    // `refused` for a verdict the daemon does not give.
    static SwapAnswer decode(const std::array<std::uint8_t, kEncodedSize>& bytes);
};

// Reads exactly `length` bytes from the socket `fd`: false at its end (errno
// 0) or on a failure (errno, EAGAIN when its receive time-out passed).
bool receiveExactly(int fd, void* into, std::size_t length);

// How long Kelvane waits for the daemon's answer: a daemon that is stopped
// or stuck costs a swap this much at most.
inline constexpr std::chrono::milliseconds kSwapAnswerBound{3000};

// The request's message kind on the socket, after the folder's descriptor.
inline constexpr char kSwapMessage = 'S';

// Asks the `kelvanefs` daemon serving `url` to rename `replacement` (in the
// same folder) over it, if the file is still as `expected` says. Nothing
// where no kelvanefs mount covers `url`, or no daemon listens on its socket
// (it is gone, and nothing changes the file through it): the caller checks
// and renames itself. `noAnswer` when the daemon could not be reached or did not answer
// within kSwapAnswerBound: the swap may or may not have happened, which
// the caller learns from the file at the name. `asked` is called once the
// request is on its way and before its answer is read.
std::optional<SwapAnswer> swapThroughMount(const std::filesystem::path& replacement, const std::filesystem::path& url,
                                           const FileStat& expected, const FileStat& replacementStat,
                                           const std::function<void()>& asked = {});

}  // namespace kelvane::platform
