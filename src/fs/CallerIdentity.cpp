// SPDX-License-Identifier: MIT
#include "fs/CallerIdentity.h"

#include <cerrno>
#include <sys/syscall.h>
#include <unistd.h>

namespace kelvane::fs {
namespace {

thread_local const Caller* current = nullptr;

// The daemon's own groups, put back after each creation.
const std::vector<gid_t>& ownGroups()
{
    static const std::vector<gid_t> groups = [] {
        const int count = ::getgroups(0, nullptr);
        std::vector<gid_t> out(static_cast<std::size_t>(count > 0 ? count : 0));
        if (count > 0 && ::getgroups(count, out.data()) != count)
            out.clear();
        return out;
    }();
    return groups;
}

// setfsuid and setfsgid answer the id before; asked with -1 they change
// nothing, which tells whether the change took.
bool setFsUid(uid_t uid)
{
    ::syscall(SYS_setfsuid, uid);
    return static_cast<uid_t>(::syscall(SYS_setfsuid, static_cast<uid_t>(-1))) == uid;
}

bool setFsGid(gid_t gid)
{
    ::syscall(SYS_setfsgid, gid);
    return static_cast<gid_t>(::syscall(SYS_setfsgid, static_cast<gid_t>(-1))) == gid;
}

}  // namespace

CallerScope::CallerScope(std::optional<Caller> caller) : before_(current), caller_(std::move(caller))
{
    current = caller_ ? &*caller_ : nullptr;
}

CallerScope::~CallerScope() { current = before_; }

ActingAsCaller::ActingAsCaller()
{
    if (!current)
        return;
    (void)ownGroups();  // learnt while still the daemon's own
    acting_ = true;
    // Groups and group first: once the user id is not root, the thread may
    // no longer change them.
    if (::syscall(SYS_setgroups, current->groups.size(), current->groups.data()) != 0 || !setFsGid(current->gid) ||
        !setFsUid(current->uid))
        error_ = EPERM;
}

ActingAsCaller::~ActingAsCaller()
{
    if (!acting_)
        return;
    const int saved = errno;  // the creation's
    setFsUid(::geteuid());
    setFsGid(::getegid());
    ::syscall(SYS_setgroups, ownGroups().size(), ownGroups().data());
    errno = saved;
}

}  // namespace kelvane::fs
