// SPDX-License-Identifier: MIT
#pragma once

#include <cerrno>
#include <optional>
#include <sys/types.h>
#include <vector>

namespace kelvane::fs {

// Who a request comes from: the file system ids and groups the kernel saw.
struct Caller {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
};

// The caller whose request this thread serves, for the creations it makes:
// set by the request's handler where the daemon runs as root, so that what
// another user creates through the mount is that user's (owner, group, the
// folder's set-group-ID rule and permissions all applied below as for that
// user). A daemon of a normal user sets none: its files are its own, as
// the kernel would refuse it another owner anyway.
class CallerScope {
public:
    explicit CallerScope(std::optional<Caller> caller);
    ~CallerScope();
    CallerScope(const CallerScope&) = delete;
    CallerScope& operator=(const CallerScope&) = delete;

private:
    const Caller* before_;
    std::optional<Caller> caller_;
};

// This thread takes the file system identity of the scope's caller, if any,
// for its own lifetime: wrapped around the one call that creates, never
// around the engine's work or the daemon's own look-ups. Per thread only
// (raw system calls: the C library would change every thread's groups).
class ActingAsCaller {
public:
    ActingAsCaller();
    ~ActingAsCaller();
    ActingAsCaller(const ActingAsCaller&) = delete;
    ActingAsCaller& operator=(const ActingAsCaller&) = delete;

    // 0, or why the identity could not be taken (the call must not go on).
    int error() const { return error_; }

private:
    bool acting_ = false;
    int error_ = 0;
};

// `call()` (a system call answering -1 and errno on failure) made as the
// scope's caller.
template <class Call>
auto asCaller(Call call) -> decltype(call())
{
    const ActingAsCaller acting;
    if (acting.error()) {
        errno = acting.error();
        return -1;
    }
    return call();
}

}  // namespace kelvane::fs
