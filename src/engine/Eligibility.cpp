// SPDX-License-Identifier: MIT
#include "engine/Eligibility.h"

#include "engine/FileCompressionError.h"
#include "engine/InPlaceDecompression.h"
#include "engine/LstatOrThrow.h"
#include "engine/StepObserver.h"
#include "engine/TemporaryFile.h"
#include "platform/FileFlags.h"
#include "platform/KelvanefsMount.h"
#include "platform/DecmpfsFormat.h"
#include "platform/FileSystem.h"
#include "platform/PosixError.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <exception>
#include <memory>
#include <thread>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvane::engine {

using Error = FileCompressionError;

namespace {

std::atomic<bool> mountRuleOn{true};

// Set once at start-up, before any operation runs; read by every worker.
Eligibility::ServeFolder& serveFolder()
{
    static Eligibility::ServeFolder serve;
    return serve;
}

// Why `service` does not serve its files, in words for the user; nothing
// when it does.
std::optional<std::string> reasonOf(const platform::MountService& service)
{
    const std::string point = service.mountPoint.string();
    switch (service.state) {
        case platform::MountService::State::served: return std::nullopt;
        case platform::MountService::State::noMount: return "kelvanefs がマウントされていない場所です";
        case platform::MountService::State::unreachable:
            return "kelvanefs のマウント（" + point + "）のソケットに接続できません";
        case platform::MountService::State::dead: return "kelvanefs のマウント（" + point + "）が応答しません";
        case platform::MountService::State::notAnswering: {
            const std::string daemon =
                service.daemon > 0 ? "kelvanefs（PID " + std::to_string(service.daemon) + "）" : "kelvanefs ";
            return "kelvanefs のマウント（" + point + "）が応答しません: " + daemon +
                   (service.daemonStopped ? "が停止しています" : "が要求に答えません");
        }
    }
    return std::nullopt;
}

// Why no mount serves `url`, after the program had its chance to mount one.
// A daemon that is stopped or stuck is not made to answer by mounting: its
// mount is left as it is.
std::optional<std::string> stillUnservedReason(const std::filesystem::path& url)
{
    platform::MountService service = platform::mountServiceOf(url);
    if (service.state != platform::MountService::State::served &&
        service.state != platform::MountService::State::notAnswering && serveFolder()) {
        serveFolder()(url.parent_path());
        service = platform::mountServiceOf(url);
    }
    return reasonOf(service);
}

// lstat without following links, then the checks every operation shares.
platform::FileStat lstatSnapshot(const std::filesystem::path& url)
{
    const platform::FileStat st = lstatOrThrow<Error>(url);
    if (S_ISLNK(st.mode))
        throw Error(Error::symbolicLink{url});
    if (!S_ISREG(st.mode))
        throw Error(Error::notARegularFile{url});
    if (st.nlink >= 2)
        throw Error(Error::hardLinked{url, static_cast<std::int64_t>(st.nlink)});
    notifyStep("lstat");
    return st;
}

// How often, and how far apart, a look whose answer a kelvanefs mount's
// daemon may not have caught up with yet is made again (0.1 s in all).
constexpr int kLooks = 20;
constexpr auto kPause = std::chrono::milliseconds(5);

// Takes the flock of the file on `fd` without waiting: one that another
// operation or program holds makes the file in use. `call` names the call
// in an error of any other kind.
void lockExclusively(int fd, const std::filesystem::path& url, const char* call)
{
    if (platform::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return;
    const int error = errno;
    if (error == EWOULDBLOCK)
        throw Error(Error::fileInUse{url});
    throw Error(Error::ioError{url, platform::PosixError(call, error).description()});
}

// Whether another open file holds the file on `fd` open for writing. A file
// that a program has just closed through a kelvanefs mount stays open below
// until the daemon hears of the close, which the kernel sends without
// waiting for it: a writer seen at first is looked for again for a moment.
bool heldOpenForWriting(int fd)
{
    for (int look = 1;; ++look) {
        if (!platform::openForWritingElsewhere(fd))
            return false;
        if (look == kLooks)
            return true;
        std::this_thread::sleep_for(kPause);
    }
}

// Under a kelvanefs mount the records are reached only through the mount's
// socket; without it nothing is touched.
void refuseUnreachableMount(const std::filesystem::path& url)
{
    if (const auto reason = platform::unreachableMountReason(url))
        throw Error(Error::ioError{url, *reason});
}

// lockThroughMount's looks, made in the calling thread.
platform::UniqueFd lockThroughMountNow(const std::filesystem::path& url, const platform::FileStat& snapshot)
{
    // The mount shows the inode numbers of the files below. One that Kelvane
    // swapped a moment ago may still be the kernel's file at the name until
    // the daemon's word of the swap reaches it: looked at again for a moment.
    platform::UniqueFd fd;
    for (int look = 1;; ++look) {
        std::optional<platform::UniqueFd> opened =
            platform::openAsProgramsDo(url, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
        if (!opened)
            return {};
        fd = std::move(*opened);
        if (!fd) {
            const int error = errno;
            // The daemon died since it was seen: nothing is open through its
            // mount any more (the mount is made again for the next file).
            if (error == ENOTCONN || error == ECONNABORTED)
                return {};
            if (error == ENOENT || error == ELOOP)
                throw Error(Error::fileChangedDuringOperation{url});
            throw Error(Error::ioError{url, platform::PosixError("open through the mount", error).description()});
        }
        platform::FileStat seen;
        if (platform::fstat(fd.get(), seen) == 0 && seen.ino == snapshot.ino)
            break;
        if (look == kLooks)
            throw Error(Error::fileChangedDuringOperation{url});
        fd.reset();
        std::this_thread::sleep_for(kPause);
    }
    lockExclusively(fd.get(), url, "flock through the mount");
    // Looked at once: the kernel counts its writers exactly (the grace of
    // heldOpenForWriting is for a daemon that hears of a close late), and a
    // refusal holds the file's lock no longer than it must, while a change
    // of the file through the mount may wait for that lock.
    if (platform::openForWritingElsewhere(fd.get()))
        throw Error(Error::fileInUse{url});
    // Every close of a file opened through the mount asks the daemon to
    // flush it, until the daemon has once said it has nothing to flush
    // (then the kernel never asks again). Asked here, so that the close of
    // this lock, at the end of the swap, never waits for a daemon that
    // stopped meanwhile.
    ::close(::dup(fd.get()));
    return fd;
}

}  // namespace

std::optional<std::string> Eligibility::unservedReasonAfterServing(const std::filesystem::path& url)
{
    return stillUnservedReason(url);
}

void Eligibility::setServeFolder(ServeFolder serve) { serveFolder() = std::move(serve); }

void Eligibility::enforceMountRule(bool enforced) { mountRuleOn.store(enforced, std::memory_order_relaxed); }

bool Eligibility::mountRuleEnforced() { return mountRuleOn.load(std::memory_order_relaxed); }

std::optional<std::string> Eligibility::unservedReason(const std::filesystem::path& url)
{
    return reasonOf(platform::mountServiceOf(url));
}

platform::FileStat Eligibility::check(Conversion conversion, const std::filesystem::path& url)
{
    // Compressing where no mount serves the file would leave every other
    // program reading the stored records instead of the original.
    if (conversion == Conversion::compress && mountRuleEnforced()) {
        if (auto reason = stillUnservedReason(url))
            throw Error(Error::notServedByMount{url, std::move(*reason)});
    } else {
        refuseUnreachableMount(url);
    }
    // A decompression in place that a crash cut short is finished before
    // anything else looks at the file.
    finishInPlaceDecompression(url);
    platform::FileStat snapshot = lstatSnapshot(url);
    // The swap's check compares change times: taken again after our own change.
    if (TemporaryFile::removeStrayMarker(url))
        snapshot = lstatSnapshot(url);
    const bool compressed = snapshot.flags & platform::UF_COMPRESSED;
    // Damage is neither compressed again nor decompressed: the file stays
    // as it is, and the run says why.
    if (compressed && snapshot.damage)
        throw Error(Error::ioError{url, std::string("the stored data is damaged: ") + snapshot.damage});
    if (conversion == Conversion::decompress) {
        if (!compressed)
            throw Error(Error::notCompressed{url});
        return snapshot;
    }
    if (compressed)
        throw Error(Error::alreadyCompressed{url});
    if (snapshot.size > static_cast<std::int64_t>(decmpfs::maxLogicalSize))
        throw Error(Error::fileTooLargeForFormat{url, snapshot.size});
    if (platform::getxattr(url, platform::kResourceForkXattrName, nullptr, 0, 0, platform::XATTR_NOFOLLOW) >= 1)
        throw Error(Error::hasResourceFork{url});
    return snapshot;
}

FileLock Eligibility::lock(const std::filesystem::path& url, const platform::FileStat& snapshot)
{
    // Never through a link that replaced the file since its snapshot, and
    // never blocking on a FIFO put in its place (the identity check below
    // refuses it).
    platform::UniqueFd fd = platform::open(url, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (!fd) {
        const int error = errno;
        if (error == ENOENT)
            throw Error(Error::fileNotFound{url});
        if (error == ELOOP)
            throw Error(Error::fileChangedDuringOperation{url});
        throw Error(Error::ioError{url, platform::PosixError("open", error).description()});
    }
    lockExclusively(fd.get(), url, "flock");
    // The lock must hold the file of the snapshot, not one put in its place.
    platform::FileStat locked;
    if (platform::fstat(fd.get(), locked) != 0 || locked.dev != snapshot.dev || locked.ino != snapshot.ino)
        throw Error(Error::fileChangedDuringOperation{url});
    // A program that holds the file open for writing (a logger, a database)
    // would go on writing to the file the swap replaces, and every write it
    // makes after the swap would be lost: the file is in use, as one that
    // another operation has locked.
    if (heldOpenForWriting(fd.get()))
        throw Error(Error::fileInUse{url});
    notifyStep("lock");
    return FileLock(std::move(fd));
}

platform::UniqueFd Eligibility::lockThroughMount(const std::filesystem::path& url, const platform::FileStat& snapshot)
{
    // Every look through the mount is a request to its daemon, which waits
    // in the kernel for as long as the daemon is stopped or stuck: made on a
    // helper that the operation leaves behind after a bound. What the helper
    // found is its own until it ends.
    struct Look {
        platform::UniqueFd fd;
        std::exception_ptr failure;
    };
    auto look = std::make_shared<Look>();
    const bool answered = platform::callThroughMount(url, [look, url, snapshot] {
        try {
            look->fd = lockThroughMountNow(url, snapshot);
        } catch (...) {
            look->failure = std::current_exception();
        }
    });
    if (!answered)
        throw Error(Error::ioError{url, reasonOf(platform::mountServiceOf(url))
                                            .value_or("kelvanefs のマウントが応答しません")});
    if (look->failure)
        std::rethrow_exception(look->failure);
    return std::move(look->fd);
}

}  // namespace kelvane::engine
