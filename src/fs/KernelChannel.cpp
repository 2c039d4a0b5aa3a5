// SPDX-License-Identifier: MIT
#include "fs/KernelChannel.h"

#include "fs/ReadTurns.h"

#include <linux/fuse.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <sys/uio.h>
#include <unistd.h>

namespace kelvane::fs {
namespace {

// The kernel's first request: its number, and whether it offered the setting.
std::atomic<std::uint64_t> initUnique{0};
std::atomic<bool> initOffered{false};
std::atomic<bool> settingTaken{false};

// The flag of the request this thread read last, which it serves now.
thread_local bool requestFlag = false;

template <class Argument>
bool argumentOf(const unsigned char* request, std::size_t length, Argument& out)
{
    if (length < sizeof(fuse_in_header) + sizeof(Argument))
        return false;
    std::memcpy(&out, request + sizeof(fuse_in_header), sizeof(Argument));
    return true;
}

// Whether the request's argument has `flag` set in its `field`.
template <class Argument, class Field>
bool argumentHas(const unsigned char* request, std::size_t length, Field Argument::*field, std::uint32_t flag)
{
    Argument in;
    return argumentOf(request, length, in) && (in.*field & flag);
}

bool flagOf(const unsigned char* request, std::size_t length, std::uint32_t opcode)
{
    switch (opcode) {
    case FUSE_WRITE:
        return argumentHas(request, length, &fuse_write_in::write_flags, FUSE_WRITE_KILL_SUIDGID);
    case FUSE_SETATTR:
        return argumentHas(request, length, &fuse_setattr_in::valid, FATTR_KILL_SUIDGID);
    case FUSE_OPEN:
        return argumentHas(request, length, &fuse_open_in::open_flags, FUSE_OPEN_KILL_SUIDGID);
    case FUSE_CREATE:
        return argumentHas(request, length, &fuse_create_in::open_flags, FUSE_OPEN_KILL_SUIDGID);
    default:
        return false;
    }
}

// Two threads wait on the device: with one, every request had the thread
// that took it call another to wait in its place; with two, a lone caller's
// requests go to the two in turn, neither of them long idle. Unpacking the
// documentation through the mount, two alternated rounds of three: 3.4-5.0 s
// with two, 4.4-4.9 s with three, 7.9-8.8 s with one, 4.3-6.0 s with the
// whole pool waiting there (eight threads). Reads of large files by one and
// by four readers did not move (three alternated runs of the benchmark).
constexpr unsigned kListeners = 2;

ReadTurns& readTurns()
{
    static ReadTurns turns(kListeners);
    return turns;
}

ssize_t readRequest(int fd, void* buffer, std::size_t length, void*)
{
    readTurns().await();
    const ssize_t got = ::read(fd, buffer, length);
    const int error = errno;
    if (got < 0 && error == ENODEV)
        readTurns().openToAll();
    else
        readTurns().took();
    errno = error;
    if (got < 0) {
        requestFlag = false;
        return got;  // errno as read left it: the library looks at it
    }
    KernelChannel::sawRequest(buffer, static_cast<std::size_t>(got));
    return got;
}

ssize_t writeAnswer(int fd, iovec* pieces, int count, void*)
{
    // Only the answer to the kernel's first request changes, on a copy. The
    // library writes it as a header and one argument.
    std::array<unsigned char, 256> copy{};
    if (count == 2 && pieces[0].iov_len == sizeof(fuse_out_header) && pieces[1].iov_len <= copy.size() &&
        initUnique.load() != 0) {
        fuse_out_header header;
        std::memcpy(&header, pieces[0].iov_base, sizeof header);
        if (header.unique == initUnique.load()) {
            std::memcpy(copy.data(), pieces[1].iov_base, pieces[1].iov_len);
            KernelChannel::amendAnswer(&header, copy.data(), pieces[1].iov_len);
            iovec amended[2] = {pieces[0], {copy.data(), pieces[1].iov_len}};
            return ::writev(fd, amended, 2);
        }
    }
    return ::writev(fd, pieces, count);
}

}  // namespace

bool KernelChannel::takeOver(fuse_session* session)
{
    fuse_custom_io io{};
    io.read = readRequest;
    io.writev = writeAnswer;
    return fuse_session_custom_io(session, &io, fuse_session_fd(session)) == 0;
}

void KernelChannel::sawRequest(const void* request, std::size_t length)
{
    requestFlag = false;
    fuse_in_header header;
    if (length < sizeof header)
        return;
    std::memcpy(&header, request, sizeof header);
    const auto* bytes = static_cast<const unsigned char*>(request);
    if (header.opcode == FUSE_INIT) {
        fuse_init_in in;
        if (argumentOf(bytes, length, in)) {
            initOffered.store((in.flags & FUSE_HANDLE_KILLPRIV_V2) != 0);
            initUnique.store(header.unique);
        }
        return;
    }
    requestFlag = settingTaken.load(std::memory_order_relaxed) && flagOf(bytes, length, header.opcode);
}

void KernelChannel::amendAnswer(const void* header, void* argument, std::size_t argumentLength)
{
    fuse_out_header out;
    std::memcpy(&out, header, sizeof out);
    fuse_init_out answer;
    // An answer that refuses the connection, or one too short to carry the
    // setting (a kernel older than it), stays as it is.
    if (out.unique != initUnique.load() || out.error != 0 || !initOffered.load() ||
        argumentLength < offsetof(fuse_init_out, flags) + sizeof answer.flags)
        return;
    std::uint32_t flags;
    auto* flagsAt = static_cast<unsigned char*>(argument) + offsetof(fuse_init_out, flags);
    std::memcpy(&flags, flagsAt, sizeof flags);
    flags |= FUSE_HANDLE_KILLPRIV_V2;
    std::memcpy(flagsAt, &flags, sizeof flags);
    settingTaken.store(true);
}

bool KernelChannel::requestClearsSetIds() { return requestFlag; }

bool KernelChannel::daemonClearsSetIds() { return settingTaken.load(); }

void KernelChannel::reset()
{
    initUnique.store(0);
    initOffered.store(false);
    settingTaken.store(false);
    requestFlag = false;
}

}  // namespace kelvane::fs
