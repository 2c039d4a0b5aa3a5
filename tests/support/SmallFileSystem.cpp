// SPDX-License-Identifier: MIT
#include "support/SmallFileSystem.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace kelvane::test {

// holder_ is declared before path_, so it is constructed first, which lets path_ be taken from its
// folder here.
SmallFileSystem::SmallFileSystem(std::uint64_t bytes, Kind kind) : path_(holder_.path() / "mount")
{
    std::filesystem::create_directory(path_);
    // Each kind ends in a single mount attempt that either sets mounted_ or leaves reason_ set; a
    // refused mount never throws.
    if (kind == Kind::tmpfs)
        mountTmpfs(bytes);
    else if (kind == Kind::ext4WithoutExtents)
        mountExt4(bytes, "-O ^extent,^64bit,^flex_bg,^has_journal");
    else
        mountExt4(bytes, "-b 1024 -O ^has_journal");
}

// Unlike the other constructor this creates no folder: the tmpfs covers `folder` in place, and
// what it held stays hidden until the unmount.
SmallFileSystem::SmallFileSystem(std::uint64_t bytes, const std::filesystem::path& folder) : path_(folder)
{
    mountTmpfs(bytes);
}

// Each failing step returns at once with reason_ set and mounted_ still false, so no later step
// runs after an earlier one fails.
void SmallFileSystem::mountExt4(std::uint64_t bytes, const std::string& options)
{
    // Only root may attach a loop device; for anyone else mkfs.ext4 is not
    // even on the path on Debian, which would name the wrong cause.
    if (::geteuid() != 0) {
        reason_ = "mounting an ext4 image on a loop device needs root, and this test runs as an ordinary user";
        return;
    }
    const std::filesystem::path image = holder_.path() / "image";
    // The image starts empty and resize_file then grows it to `bytes`, which is the size of the
    // file system that mkfs.ext4 lays out in it.
    writeRawFile(image, {});
    std::filesystem::resize_file(image, bytes);
    // No journal and no reserved blocks: every block the file system has is
    // free for files, so full means full.
    const std::string make = "mkfs.ext4 -q -F " + options + " -m 0 '" + image.string() + "' >/dev/null 2>&1";
    // std::system gives a nonzero result both when the shell cannot find mkfs.ext4 and when it
    // fails, so one reason covers both.
    if (std::system(make.c_str()) != 0) {
        reason_ = "mkfs.ext4 is missing or failed";
        return;
    }
    const std::string mount = "mount -o loop '" + image.string() + "' '" + path_.string() + "' >/dev/null 2>&1";
    if (std::system(mount.c_str()) != 0) {
        reason_ = "cannot mount a loop device here; this needs root and a free loop device";
        return;
    }
    // Set only after the mount command succeeded, so the destructor detaches only what was really
    // mounted.
    mounted_ = true;
}

void SmallFileSystem::mountTmpfs(std::uint64_t bytes)
{
    // tmpfs takes its limit in bytes from size=, and mode=0755 sets the mount's root folder; for
    // example, 1048576 bytes gives "size=1048576,mode=0755".
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("kelvane-test", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
        mounted_ = true;
        return;
    }
    // errno is read straight after the failed mount, before any other call can change it.
    reason_ = std::string("cannot mount a tmpfs here (") + std::strerror(errno) + "); this needs root";
}

SmallFileSystem::~SmallFileSystem()
{
    if (mounted_)
        ::umount2(path_.c_str(), MNT_DETACH);
}

std::uint64_t SmallFileSystem::freeBytes() const
{
    struct statvfs info {};
    if (::statvfs(path_.c_str(), &info) != 0)
        throw std::runtime_error("statvfs failed: " + std::string(std::strerror(errno)));
    // f_bavail counts the blocks an unprivileged user may use, in units of f_frsize; for example,
    // 100 blocks of 4096 bytes give 409600.
    return std::uint64_t{info.f_bavail} * info.f_frsize;
}

std::uint64_t SmallFileSystem::fill(std::uint64_t leaveFree)
{
    // O_APPEND makes every write land at the end, so a short write is followed by one that
    // continues where the file stops, and a filler left by an earlier fill is extended, not
    // replaced.
    const int fd = ::open(fillerPath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot create the filler: " + std::string(std::strerror(errno)));
    const std::vector<char> block(64 * 1024, 'f');
    std::size_t chunk = block.size();
    int error = 0;
    // Whole blocks, then ever shorter writes, until not one byte more fits.
    while (chunk > 0) {
        const ssize_t written = ::write(fd, block.data(), chunk);
        // A successful write, even a short one, keeps the same chunk size; only ENOSPC halves it,
        // from 64 KiB down to 1 byte, and the loop ends when a 1-byte write is refused and chunk
        // becomes 0.
        if (written >= 0)
            continue;
        error = errno;
        if (error != ENOSPC)
            break;
        chunk /= 2;
    }
    // Any other errno, such as EIO, ends the loop early and is reported; after the last refused
    // 1-byte write, error still holds ENOSPC.
    if (error != ENOSPC) {
        ::close(fd);
        throw std::runtime_error("filling stopped without ENOSPC: " + std::string(std::strerror(error)));
    }
    if (leaveFree > 0) {
        struct stat info {};
        ::fstat(fd, &info);
        const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
        // giveBack rounds leaveFree up to whole pages: with 4096-byte pages, a leaveFree of 5000
        // gives 8192. A filler smaller than that is cut to 0 bytes.
        const std::uint64_t giveBack = (leaveFree + page - 1) / page * page;
        const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
        if (::ftruncate(fd, static_cast<off_t>(size > giveBack ? size - giveBack : 0)) != 0) {
            error = errno;
            ::close(fd);
            throw std::runtime_error("cannot shorten the filler: " + std::string(std::strerror(error)));
        }
    }
    ::close(fd);
    // Measured again with statvfs after the truncation rather than worked out from leaveFree.
    return freeBytes();
}

}  // namespace kelvane::test
