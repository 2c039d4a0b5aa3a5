// SPDX-License-Identifier: MIT
#include "platform/KelvanefsSwap.h"

#include "platform/KelvanefsMount.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace kelvane::platform {

namespace {

// Appends the value as 8 bytes, lowest first, the order Reader::get64 puts back together. For
// example, 0x0102 becomes 02 01 00 00 00 00 00 00.
void put64(std::vector<std::uint8_t>& out, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A text goes out as a 4-byte byte count, lowest byte first, then its bytes with no terminator.
// For example, "ab" becomes 02 00 00 00 'a' 'b'.
void putText(std::vector<std::uint8_t>& out, const std::string& text)
{
    const auto length = static_cast<std::uint32_t>(text.size());
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    out.insert(out.end(), text.begin(), text.end());
}

// Reads what encode() wrote, never past `end`.
class Reader {
public:
    // Each getter checks the room left before it reads. decode stops at the first false, so where
    // at_ was left after a failed read never matters.
    Reader(const std::uint8_t* at, const std::uint8_t* end) : at_(at), end_(end) {}
    bool get64(std::uint64_t& value)
    {
        if (end_ - at_ < 8)
            return false;
        value = 0;
        for (int i = 0; i < 8; ++i)
            value |= static_cast<std::uint64_t>(at_[i]) << (8 * i);
        at_ += 8;
        return true;
    }
    bool getTime(timespec& time)
    {
        std::uint64_t seconds = 0, nanoseconds = 0;
        // Both halves are read before the range check. A nanosecond count of one billion or more
        // makes the whole request unreadable instead of being carried over into seconds.
        if (!get64(seconds) || !get64(nanoseconds) || nanoseconds >= 1'000'000'000)
            return false;
        time = {static_cast<time_t>(seconds), static_cast<long>(nanoseconds)};
        return true;
    }
    bool getText(std::string& text)
    {
        if (end_ - at_ < 4)
            return false;
        // Only the top byte needs the cast to unsigned: the lower bytes promote to int, and
        // shifted by at most 16 bits they stay positive.
        const std::uint32_t length = at_[0] | at_[1] << 8 | at_[2] << 16 | static_cast<std::uint32_t>(at_[3]) << 24;
        at_ += 4;
        // The count is checked against what is left after the 4-byte prefix. A count larger than
        // the message, such as 0xFFFFFFFF, fails here instead of reading past end_.
        if (static_cast<std::size_t>(end_ - at_) < length)
            return false;
        text.assign(reinterpret_cast<const char*>(at_), length);
        at_ += length;
        return true;
    }
    bool atEnd() const { return at_ == end_; }

private:
    const std::uint8_t* at_;
    const std::uint8_t* end_;
};

// A path below the served folder that stays there: relative, no "." or ".."
// component, no empty one, no NUL.
bool staysBelow(const std::string& path)
{
    // A leading or trailing slash and any NUL are rejected before the split. The loop then catches
    // an empty part in the middle, as in "a//b".
    if (path.empty() || path.front() == '/' || path.back() == '/' || path.find('\0') != std::string::npos)
        return false;
    std::size_t start = 0;
    // Each pass checks one component. For "a/b" the parts are "a" and "b". After the last part,
    // start becomes size()+1 and the loop ends. The <= lets the part that ends at size() still be
    // checked.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view part(path.data() + start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        start = end + 1;
    }
    return true;
}

// Returns everything before the last slash: "docs/a" gives "docs", and "a" gives "". So two names
// at the top of the served folder count as one folder.
std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// With MSG_NOSIGNAL, a peer that has gone makes send fail with EPIPE or ECONNRESET in errno
// instead of raising SIGPIPE. A short send moves past what went out and sends the rest; EINTR
// sends the same bytes again.
bool sendAll(int fd, const std::uint8_t* bytes, std::size_t length)
{
    while (length > 0) {
        const ssize_t sent = ::send(fd, bytes, length, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += sent;
        length -= static_cast<std::size_t>(sent);
    }
    return true;
}

// A connection to the mount's socket, past the folder's descriptor the
// daemon sends first; invalid when the daemon did not answer in time.
UniqueFd connectTo(const std::filesystem::path& socketPath)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The >= keeps one byte of sun_path free for the terminating NUL, which the zeroed address
    // already holds.
    if (socketPath.native().size() >= sizeof address.sun_path)
        return UniqueFd();
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.native().size());
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket)
        return UniqueFd();
    const auto bound = std::chrono::duration_cast<std::chrono::microseconds>(kSwapAnswerBound).count();
    // The bound is split into seconds and microseconds: 3000 ms is 3,000,000 µs, which gives {3,
    // 0}. With both time-outs set, a stuck send or receive fails with EAGAIN instead of blocking.
    const timeval limit{static_cast<time_t>(bound / 1'000'000), static_cast<suseconds_t>(bound % 1'000'000)};
    ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return UniqueFd();
    ucred peer{};
    socklen_t length = sizeof peer;
    // Only a peer running under this process's effective user is accepted. Any other peer makes
    // the connection invalid.
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid())
        return UniqueFd();
    if (!receiveDescriptor(socket.get()))
        return UniqueFd();
    return socket;
}

}  // namespace

bool receiveExactly(int fd, void* into, std::size_t length)
{
    auto* bytes = static_cast<std::uint8_t*>(into);
    while (length > 0) {
        const ssize_t got = ::recv(fd, bytes, length, 0);
        // EINTR retries the receive. Once the receive time-out set in connectTo passes, recv
        // returns -1 with EAGAIN, which reaches the false return with errno still set.
        if (got < 0 && errno == EINTR)
            continue;
        if (got == 0)
            errno = 0;  // the other end closed the connection
        if (got <= 0)
            return false;
        bytes += got;
        length -= static_cast<std::size_t>(got);
    }
    return true;
}

std::array<std::uint8_t, SwapAnswer::kEncodedSize> SwapAnswer::encode() const
{
    const auto number = static_cast<std::uint32_t>(error);
    // Layout: the verdict byte, then the error as 4 bytes, lowest first. For example, {failed, 2}
    // becomes 'f' 02 00 00 00. A negative error goes out as its two's-complement bytes and decodes
    // back to the same int.
    return {static_cast<std::uint8_t>(verdict), static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
            static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(number >> 24)};
}

SwapAnswer SwapAnswer::decode(const std::array<std::uint8_t, kEncodedSize>& bytes)
{
    const int number = static_cast<int>(bytes[1] | bytes[2] << 8 | bytes[3] << 16 |
                                        static_cast<std::uint32_t>(bytes[4]) << 24);
    // Only the verdicts listed here pass through. noAnswer is not among them, so an 'n' byte, like
    // any other unknown byte, decodes to refused with error 0.
    switch (static_cast<SwapVerdict>(bytes[0])) {
    case SwapVerdict::swapped:
    case SwapVerdict::changed:
    case SwapVerdict::conflict:
    case SwapVerdict::inUse:
    case SwapVerdict::failed:
    case SwapVerdict::refused:
        return {static_cast<SwapVerdict>(bytes[0]), number};
    default:
        return {SwapVerdict::refused, 0};
    }
}

FileStat SwapRequest::expected() const
{
    FileStat version;
    version.dev = dev;
    version.ino = ino;
    version.size = size;
    version.mtime = mtime;
    version.ctime = ctime;
    return version;
}

// The body holds nine 8-byte numbers (72 bytes) and then the two texts. For file "a" and
// replacement ".a" that is 72+5+6 = 83 bytes. The kind byte and the 4-byte length in front bring
// the message to 88 bytes.
std::vector<std::uint8_t> SwapRequest::encode() const
{
    std::vector<std::uint8_t> body;
    put64(body, dev);
    put64(body, ino);
    put64(body, static_cast<std::uint64_t>(size));
    for (const timespec& time : {mtime, ctime}) {
        put64(body, static_cast<std::uint64_t>(time.tv_sec));
        put64(body, static_cast<std::uint64_t>(time.tv_nsec));
    }
    put64(body, replacementDev);
    put64(body, replacementIno);
    putText(body, file);
    putText(body, replacement);
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(kSwapMessage)};
    const auto length = static_cast<std::uint32_t>(body.size());
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Expects the body only, without the kind byte and length that encode puts in front. atEnd makes
// any trailing byte fail the whole request.
std::optional<SwapRequest> SwapRequest::decode(const std::uint8_t* bytes, std::size_t length)
{
    Reader reader(bytes, bytes + length);
    SwapRequest request;
    std::uint64_t size = 0;
    if (!reader.get64(request.dev) || !reader.get64(request.ino) || !reader.get64(size) ||
        !reader.getTime(request.mtime) || !reader.getTime(request.ctime) || !reader.get64(request.replacementDev) ||
        !reader.get64(request.replacementIno) || !reader.getText(request.file) ||
        !reader.getText(request.replacement) || !reader.atEnd())
        return std::nullopt;
    // The size travels as 64 unsigned bits and is cast back, so a negative size comes through
    // unchanged.
    request.size = static_cast<std::int64_t>(size);
    // Both paths must stay below the served folder, share one folder and differ. A rename of a
    // file over itself, or across folders, never reaches the caller as a request.
    if (!staysBelow(request.file) || !staysBelow(request.replacement) ||
        folderOf(request.file) != folderOf(request.replacement) || request.file == request.replacement)
        return std::nullopt;
    return request;
}

std::optional<SwapAnswer> swapThroughMount(const std::filesystem::path& replacement, const std::filesystem::path& url,
                                           const FileStat& expected, const FileStat& replacementStat,
                                           const std::function<void()>& asked)
{
    // The mount the rename would go below (one atomic load where no
    // kelvanefs mount was ever seen: every swap asks).
    const auto mountPoint = kelvanefsMountPointOf(url);
    if (!mountPoint)
        return std::nullopt;
    SwapRequest request;
    // The file's path relative to the mount: url /m/docs/a with mount point /m gives "docs/a".
    request.file = absoluteNormalPath(url).lexically_relative(*mountPoint).native();
    // Only the replacement's file name is used, placed in the file's folder. For example, "docs/a"
    // with replacement name ".a.new" gives "docs/.a.new", which passes decode's same-folder check.
    request.replacement = (std::filesystem::path(request.file).parent_path() / replacement.filename()).native();
    request.dev = expected.dev;
    request.ino = expected.ino;
    request.size = expected.size;
    request.mtime = expected.mtime;
    request.ctime = expected.ctime;
    request.replacementDev = replacementStat.dev;
    request.replacementIno = replacementStat.ino;
    const std::vector<std::uint8_t> message = request.encode();

    // One connection per thread and mount, kept for the next swap: a bulk
    // run swaps file after file. A forked child shares its parent's: it
    // makes its own, or the answers would cross.
    thread_local std::map<std::filesystem::path, UniqueFd> connections;
    thread_local pid_t owner = 0;
    // In a process other than the one that filled the map, such as a forked child, the map is
    // emptied so that every socket there is connected anew.
    if (owner != ::getpid()) {
        connections.clear();
        owner = ::getpid();
    }
    // A socket named for the url itself takes precedence; otherwise the mount's default socket is
    // used.
    const std::filesystem::path socketPath = kelvanefsSocketFor(url).value_or(kelvanefsSocketPath(*mountPoint));
    // There are at most two attempts. Only a connection kept from an earlier swap that fails on
    // send leads to a second one. That second attempt runs on a fresh connection, so kept is false
    // there.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // operator[] creates an empty entry the first time a socket is used. kept is then false
        // and connectTo fills the entry.
        UniqueFd& connection = connections[socketPath];
        const bool kept = static_cast<bool>(connection);
        if (!connection && !(connection = connectTo(socketPath))) {
            // errno is read at once, before erase runs other code that may set it.
            const int error = errno;
            connections.erase(socketPath);
            // Nobody listens: the daemon is gone, and with it every way to
            // change the file through its mount. Checked and renamed here, as
            // where no mount covers the file.
            if (error == ECONNREFUSED || error == ENOENT)
                return std::nullopt;
            return SwapAnswer{SwapVerdict::noAnswer, error};
        }
        if (!sendAll(connection.get(), message.data(), message.size())) {
            const int error = errno;
            connections.erase(socketPath);
            // A kept connection whose daemon has gone since took nothing:
            // asked again on a new one.
            if (kept && (error == EPIPE || error == ECONNRESET))
                continue;
            return SwapAnswer{SwapVerdict::noAnswer, error};
        }
        if (asked)
            asked();
        std::array<std::uint8_t, SwapAnswer::kEncodedSize> answer{};
        // A failed receive is not retried. The request was already sent, so whether the swap
        // happened is left to the caller, as noAnswer.
        if (!receiveExactly(connection.get(), answer.data(), answer.size())) {
            const int error = errno;
            connections.erase(socketPath);
            return SwapAnswer{SwapVerdict::noAnswer, error};
        }
        return SwapAnswer::decode(answer);
    }
    return SwapAnswer{SwapVerdict::noAnswer, EPIPE};
}

}  // namespace kelvane::platform
