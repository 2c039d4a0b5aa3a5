// SPDX-License-Identifier: MIT
#include "platform/FuseConnection.h"

#include "platform/UniqueFd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/mount.h>
#include <unistd.h>

namespace kelvane::platform {

namespace {

bool controlIsMounted(const std::filesystem::path& folder)
{
    const auto table = MountTable::read("/proc");
    if (!table)
        return false;
    for (const MountEntry& entry : table->entries())
        if (entry.mountPoint == folder && entry.fsType == "fusectl")
            return true;
    return false;
}

}  // namespace

std::optional<std::string> abortFuseConnection(const MountEntry& entry)
{
    const std::filesystem::path folder(kFuseControlFolder);
    // Each connection is named after its device number as the kernel keeps
    // it (major above the 20 bits of the minor): the table's, since a stat
    // of the mount point would wait on the connection itself.
    const unsigned long device = (static_cast<unsigned long>(entry.major) << 20) | entry.minor;
    const std::filesystem::path abortFile = folder / std::to_string(device) / "abort";
    UniqueFd control(::open(abortFile.c_str(), O_WRONLY | O_CLOEXEC));
    if (!control && errno == ENOENT && !controlIsMounted(folder)) {
        if (::mount("fusectl", folder.c_str(), "fusectl", 0, nullptr) != 0 && errno != EBUSY)
            return "the FUSE control file system is not mounted at " + folder.string() + " and cannot be (" +
                   std::strerror(errno) + ")";
        control.reset(::open(abortFile.c_str(), O_WRONLY | O_CLOEXEC));
    }
    if (!control)
        return abortFile.string() + ": " + std::strerror(errno);
    if (::write(control.get(), "1", 1) != 1)
        return abortFile.string() + ": " + std::strerror(errno);
    return std::nullopt;
}

std::optional<std::string> setFuseReadAhead(const MountEntry& entry, unsigned kib)
{
    // The mount's backing device info is named after its device number as
    // "major:minor".
    const std::filesystem::path file = std::filesystem::path("/sys/class/bdi") /
                                       (std::to_string(entry.major) + ":" + std::to_string(entry.minor)) /
                                       "read_ahead_kb";
    UniqueFd setting(::open(file.c_str(), O_WRONLY | O_CLOEXEC));
    if (!setting)
        return file.string() + ": " + std::strerror(errno);
    const std::string text = std::to_string(kib) + "\n";
    if (::write(setting.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        return file.string() + ": " + std::strerror(errno);
    return std::nullopt;
}

}  // namespace kelvane::platform
