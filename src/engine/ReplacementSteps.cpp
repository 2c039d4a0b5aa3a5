// SPDX-License-Identifier: MIT
#include "engine/ReplacementSteps.h"

#include "engine/Eligibility.h"
#include "engine/FileCompressionError.h"
#include "engine/StepObserver.h"
#include "engine/TemporaryFile.h"
#include "platform/Acl.h"
#include "platform/FileFlags.h"
#include "platform/FileSystem.h"
#include "platform/KelvanefsSwap.h"
#include "platform/Logger.h"
#include "platform/PosixError.h"

#include <cerrno>
#include <chrono>
#include <thread>
#include <fcntl.h>

namespace kelvane::engine::replacement {
namespace {

using Error = FileCompressionError;

platform::Logger& log() { return platform::Logger::compression(); }

// Strict UTF-8. The lead byte gives a length of 1 to 4, and every following byte must be 10xxxxxx.
// The value must not be overlong, above U+10FFFF or a surrogate. Leads 0x80 to 0xBF and 0xF8 up
// are refused.
bool isValidUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t codePoint = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            codePoint = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            codePoint = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            codePoint = lead & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is invalid.
        if (i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            codePoint = codePoint << 6 | (next & 0x3F);
        }
        // Smallest code point each length may carry. C0 80 decodes to 0, below 0x80, and is
        // refused as overlong. ED A0 80 decodes to 0xD800, a surrogate, and is refused too.
        static constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (codePoint < smallest[length] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// Printable ASCII passes through, and every other byte becomes \x and two lowercase hex digits.
// Byte 0xC3 becomes \xc3, so a name that is not UTF-8 can still be logged as text.
std::string escaped(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F) {
            out.push_back(c);
        } else {
            out += "\\x";
            out.push_back(digits[b >> 4]);
            out.push_back(digits[b & 0x0F]);
        }
    }
    return out;
}

void logCopyFailure(std::string_view step, std::string_view name, const std::filesystem::path& path, int error)
{
    log().notice("xattr copy failed (%{public}s %{public}s) for %{private}s: errno=%d", step, name, path, error);
}

}  // namespace

// Names the replacement never takes from the original: the decmpfs attribute and the resource fork
// hold the original's compressed storage, and the marker belongs to the temporary file.
bool isNeverCopied(std::string_view attributeName)
{
    return attributeName == platform::kDecmpfsXattrName || attributeName == platform::kResourceForkXattrName ||
           attributeName == TemporaryFile::markerName;
}

void copyOwnership(const platform::FileStat& snapshot, const std::filesystem::path& temporaryUrl)
{
    // A failed chown is only logged. The swap goes on, and the replacement keeps the owner it was
    // created with.
    if (platform::lchown(temporaryUrl, snapshot.uid, snapshot.gid) != 0)
        log().notice("chown failed for %{private}s: errno=%d", temporaryUrl, errno);
    notifyStep("copy ownership");
}

// With sourceFd of 0 or more the open file is listed, else the path. The size is asked first, then
// the names are read into a buffer of that size.
std::vector<std::string> listExtendedAttributeNames(const std::filesystem::path& url, int sourceFd)
{
    const auto list = [&](char* buffer, std::size_t length) {
        return sourceFd >= 0 ? platform::flistxattr(sourceFd, buffer, length, 0)
                             : platform::listxattr(url, buffer, length, 0);
    };
    const ssize_t size = list(nullptr, 0);
    if (size < 0) {
        const int error = errno;
        // A file system without extended attributes has nothing to copy, so this is no failure.
        if (error == ENOTSUP)
            return {};
        throw Error(Error::ioError{url, platform::PosixError("listxattr size", error).description()});
    }
    if (size == 0)
        return {};
    std::vector<char> buffer(static_cast<std::size_t>(size));
    const ssize_t got = list(buffer.data(), buffer.size());
    // If names were added between the two calls, the buffer is too short, this read fails and
    // throws.
    if (got < 0)
        throw Error(Error::ioError{url, platform::PosixError("listxattr read", errno).description()});

    std::vector<std::string> names;
    std::string run;
    // The buffer holds names back to back, each ending in NUL. Empty runs are skipped, names that
    // are not UTF-8 are logged escaped and left out, and bytes after the last NUL are dropped.
    for (std::size_t i = 0; i < static_cast<std::size_t>(got); ++i) {
        if (buffer[i] != '\0') {
            run.push_back(buffer[i]);
            continue;
        }
        if (!run.empty()) {
            if (isValidUtf8(run))
                names.push_back(run);
            else
                log().notice("xattr not copied, name is not UTF-8 (%{public}s) for %{private}s", escaped(run), url);
        }
        run.clear();
    }
    return names;
}

void copyExtendedAttributes(const std::filesystem::path& url, int sourceFd, const std::filesystem::path& temporaryUrl)
{
    // Departs from logging a failed attribute and swapping all the same: the
    // replacement would silently lose a user's attribute (the attributes of
    // an inode share a few KiB on ext4, and the marker takes its share first).
    const auto readFailed = [&](std::string_view step, const std::string& name) {
        // Returns false only for ENOATTR, so the loop skips that name. Any other errno throws and
        // stops the whole copy.
        const int error = errno;
        if (error == ENOATTR) {  // removed since it was listed: nothing to keep
            logCopyFailure(step, name, url, error);
            return false;
        }
        throw Error(Error::ioError{url, platform::PosixError(std::string(step) + " " + name, error).description()});
    };
    // Writes to the temporary path without following a link. Unlike a vanished source attribute, a
    // refused write always throws.
    const auto write = [&](const std::string& name, const void* value, std::size_t size) {
        if (platform::setxattr(temporaryUrl, name, value, size, 0, platform::XATTR_NOFOLLOW) != 0)
            throw Error(Error::ioError{temporaryUrl, platform::PosixError("setxattr " + name, errno).description()});
    };
    for (const std::string& name : listExtendedAttributeNames(url, sourceFd)) {
        if (isNeverCopied(name))
            continue;
        const ssize_t size = platform::fgetxattr(sourceFd, name, nullptr, 0, 0, 0);
        if (size < 0 && !readFailed("getxattr size", name))
            continue;
        // An empty attribute is still written, so its name survives on the replacement.
        if (size == 0) {
            write(name, "", 0);
            continue;
        }
        std::vector<std::uint8_t> value(static_cast<std::size_t>(size));
        const ssize_t got = platform::fgetxattr(sourceFd, name, value.data(), value.size(), 0, 0);
        if (got < 0 && !readFailed("getxattr value", name))
            continue;
        // got is written rather than size, in case the value shrank between the two reads. A value
        // that grew makes the second read fail, which throws.
        write(name, value.data(), static_cast<std::size_t>(got));
    }
    notifyStep("copy attributes");
}

void copyACL(int sourceFd, const std::filesystem::path& temporaryUrl)
{
    // Only an extended ACL is copied. When none is read nothing is set, and a failed set is
    // logged, not thrown.
    const platform::Acl acl = platform::aclGetFdExtended(sourceFd);
    if (acl && platform::aclSetLinkExtended(temporaryUrl, acl) != 0)
        log().notice("ACL copy failed for %{private}s: errno=%d", temporaryUrl, errno);
    notifyStep("copy ACL");
}

void setExtendedAttribute(const std::filesystem::path& url, std::string_view name,
                          std::span<const std::uint8_t> value)
{
    // Unlike the copy steps, a failure here always throws, since the caller's own attribute must
    // be on the replacement.
    if (platform::setxattr(url, name, value.data(), value.size(), 0, platform::XATTR_NOFOLLOW) != 0)
        throw Error(Error::ioError{url, platform::PosixError("setxattr " + std::string(name), errno).description()});
    notifyStep("set attribute");
}

void restoreTimes(const platform::FileStat& snapshot, const std::filesystem::path& temporaryUrl)
{
    // Access and modification times come from the snapshot taken before the operation, so the
    // replacement shows the original's times. A failure is only logged.
    if (platform::utimensat(temporaryUrl, snapshot.atime, snapshot.mtime, AT_SYMLINK_NOFOLLOW) != 0)
        log().notice("utimensat failed for %{private}s: errno=%d", temporaryUrl, errno);
    notifyStep("restore times");
}

void restoreCreationDate(const platform::FileStat& snapshot, const std::filesystem::path& temporaryUrl)
{
    // The result is not checked: a creation date that cannot be set never stops the swap.
    platform::lsetCreationDate(temporaryUrl, snapshot.birthtime);
    notifyStep("restore creation date");
}

void restoreMode(const platform::FileStat& snapshot, const std::filesystem::path& temporaryUrl)
{
    // Only the permission, set-id and sticky bits (07777) are taken from the mode. The type bits
    // stay those of the replacement, a regular file.
    if (platform::lchmod(temporaryUrl, snapshot.mode & 07777) != 0)
        log().notice("chmod failed for %{private}s: errno=%d", temporaryUrl, errno);
    notifyStep("restore mode");
}

// Ownership first, then attributes read through sourceFd, then the ACL. Times and mode are set
// separately by restoreTimesAndMode.
void copyMetadata(const platform::FileStat& snapshot, const std::filesystem::path& url, int sourceFd,
                  const std::filesystem::path& temporaryUrl)
{
    copyOwnership(snapshot, temporaryUrl);
    copyExtendedAttributes(url, sourceFd, temporaryUrl);
    copyACL(sourceFd, temporaryUrl);
}

void restoreTimesAndMode(const platform::FileStat& snapshot, const std::filesystem::path& temporaryUrl)
{
    restoreTimes(snapshot, temporaryUrl);
    restoreCreationDate(snapshot, temporaryUrl);
    restoreMode(snapshot, temporaryUrl);
}

void setFileFlags(std::uint32_t flags, const std::filesystem::path& temporaryUrl)
{
    // For a decompression (no UF_COMPRESSED in flags), a failure is ignored. For a compression,
    // EPERM is retried with only the UF_SETTABLE bits, and any other error, or a failed retry,
    // throws.
    if (platform::lchflags(temporaryUrl, flags) != 0) {
        const int error = errno;
        if ((flags & platform::UF_COMPRESSED) == 0) {
            // Decompression: the replacement keeps the flags it was created with.
        } else if (error == EPERM) {
            if (platform::lchflags(temporaryUrl, flags & platform::UF_SETTABLE) != 0)
                throw Error(Error::ioError{temporaryUrl, platform::PosixError("chflags fallback", errno).description()});
        } else {
            throw Error(Error::ioError{temporaryUrl, platform::PosixError("chflags", error).description()});
        }
    }
    notifyStep("set flags");
}

void flushReplacement(TemporaryFile& temporary)
{
    // Flushed before the rename, so that a crash never leaves the file's name
    // on a replacement whose data or attributes are not on disk yet.
    if (platform::fsync(temporary.descriptor()) != 0)
        throw Error(Error::ioError{temporary.path(), platform::PosixError("fsync kvtmp", errno).description()});
    notifyStep("fsync kvtmp");
}

namespace {

// Under a kelvanefs mount the daemon checks and renames, holding back the
// file's changes meanwhile (platform/KelvanefsSwap.h).
enum class MountSwap {
    // The daemon reported the rename, or the name was found already on the replacement.
    done,
    noMount,  // no mount covers the file: checked and renamed here
    gone,     // its daemon went before it renamed: checked again and renamed here
};

// Attempt 0 retries at once, attempts 1 to 39 each wait 5 ms before the next, and attempt 40
// throws, so about 0.2 s is waited in all.
constexpr int kAttemptsWhileEnding = 40;  // 0.2 s

// The daemon is told the replacement by the temporary file's device and inode. Its verdict either
// returns or throws a typed error. No answer on the first attempt means no mount serves the file,
// and none on a later attempt means the daemon went.
MountSwap renameThroughMount(TemporaryFile& temporary, const std::filesystem::path& url,
                             const platform::FileStat& snapshot)
{
    platform::FileStat replacement;
    replacement.dev = temporary.device();
    replacement.ino = temporary.inode();
    // The name is on the replacement when lstat of url gives the temporary file's device and
    // inode. A failed lstat counts as not replaced.
    const auto replaced = [&] {
        platform::FileStat now;
        return platform::lstat(url, now) == 0 && now.dev == replacement.dev && now.ino == replacement.ino;
    };
    for (int attempt = 0;; ++attempt) {
        const auto answer = platform::swapThroughMount(temporary.path(), url, snapshot, replacement,
                                                       [] { notifyStep("swap asked of the daemon"); });
        if (!answer)
            return attempt == 0 ? MountSwap::noMount : MountSwap::gone;
        using Verdict = platform::SwapVerdict;
        switch (answer->verdict) {
        case Verdict::swapped:
            notifyStep("rename");
            return MountSwap::done;
        case Verdict::changed:
            throw Error(Error::fileChangedDuringOperation{url});
        case Verdict::conflict:
            throw Error(Error::temporaryFileConflict{temporary.path()});
        case Verdict::inUse:
            throw Error(Error::fileInUse{url});
        case Verdict::failed:
            throw Error(Error::ioError{url, platform::PosixError("rename", answer->error).description()});
        case Verdict::refused:
            throw Error(Error::ioError{url, "kelvanefs refused the swap (an older kelvanefs serves this folder: mount it again)"});
        case Verdict::noAnswer:
            break;
        }
        // Whether the daemon renamed before it went silent is told by the name.
        if (replaced()) {
            notifyStep("rename");
            return MountSwap::done;
        }
        // A daemon that ended changes nothing more: asked again, the mount
        // made since answers, or nobody and the swap is made here. A killed
        // daemon may still hold its socket for a moment while it ends, and
        // drop what connects meanwhile.
        const int error = answer->error;
        // Error 0, a broken or reset connection, or a protocol error is read as a daemon that
        // ended. Any other error, or the last attempt, throws.
        const bool ended = error == 0 || error == EPIPE || error == ECONNRESET || error == EPROTO;
        if (!ended || attempt == kAttemptsWhileEnding)
            throw Error(Error::ioError{url, platform::PosixError("kelvanefs did not answer the swap", error).description()});
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

// Before any rename, checks that the file is still the snapshot's version and the temporary file
// still at its path. It then asks the mount's daemon, and renames here only when no mount serves
// the file or, for a decompression or where the mount rule is not enforced, the daemon went.
void renameOver(TemporaryFile& temporary, const std::filesystem::path& url, const platform::FileStat& snapshot,
                bool compressing)
{
    const std::filesystem::path& temporaryUrl = temporary.path();
    platform::FileStat now;
    if (platform::lstat(url, now) != 0 || !platform::sameVersion(now, snapshot))
        throw Error(Error::fileChangedDuringOperation{url});
    // Someone else's file or link at the temporary name is never renamed over
    // the file.
    if (!temporary.isStillAtItsPath())
        throw Error(Error::temporaryFileConflict{temporaryUrl});
    switch (renameThroughMount(temporary, url, snapshot)) {
    case MountSwap::done:
        return;
    case MountSwap::gone:
        // A file is compressed only where a live mount serves it: the program
        // makes the mount again (as before any compression), and its daemon
        // is asked. A decompression needs no mount.
        if (compressing && Eligibility::mountRuleEnforced()) {
            // The mount is made again and asked once more. If it still does not rename, this
            // throws rather than renaming a compressed file outside a mount.
            if (auto reason = Eligibility::unservedReasonAfterServing(url))
                throw Error(Error::notServedByMount{url, std::move(*reason)});
            if (renameThroughMount(temporary, url, snapshot) == MountSwap::done)
                return;
            throw Error(Error::ioError{url, "kelvanefs ended before it answered the swap"});
        }
        // The file may have changed while the daemon went, so its version is checked again before
        // the plain rename.
        if (platform::lstat(url, now) != 0 || !platform::sameVersion(now, snapshot))
            throw Error(Error::fileChangedDuringOperation{url});
        break;
    case MountSwap::noMount:
        break;
    }
    if (platform::rename(temporaryUrl, url) != 0)
        throw Error(Error::ioError{url, platform::PosixError("rename", errno).description()});
    notifyStep("rename");
}

void flushFolder(const std::filesystem::path& folder)
{
    // Syncs the folder's entries so that the rename itself reaches disk. A failed open or sync is
    // only logged, with errno from whichever call failed.
    platform::UniqueFd folderFd = platform::open(folder, O_RDONLY | O_DIRECTORY);
    if (!folderFd || platform::fsync(folderFd.get()) != 0)
        log().notice("fsync folder failed for %{private}s: errno=%d", folder, errno);
}

std::int64_t physicalSizeAfterSwap(const std::filesystem::path& url)
{
    platform::FileStat st;
    if (platform::lstat(url, st) != 0) {
        log().notice("lstat after swap failed for %{private}s: errno=%d", url, errno);
        return 0;
    }
    // st.blocks counts 512-byte units, so 8 blocks give 4096 bytes. A failed lstat is logged and
    // gives 0.
    return st.blocks * 512;
}

int writeAll(int fd, std::span<const std::uint8_t> bytes)
{
    // Loops over short writes, moving past what each write took. EINTR retries the same bytes, and
    // any other failure returns -1 with errno from that write, which writeFully then reports.
    while (!bytes.empty()) {
        const ssize_t written = platform::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return 0;
}

void writeFully(std::span<const std::uint8_t> bytes, int fd, const std::filesystem::path& url)
{
    if (writeAll(fd, bytes) != 0)
        throw Error(Error::ioError{url, platform::PosixError("write rsrc fork", errno).description()});
}

}  // namespace kelvane::engine::replacement
