// SPDX-License-Identifier: MIT
#include "fs/DescriptorServer.h"

#include "platform/KelvanefsMount.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <system_error>
#include <vector>
#include <unistd.h>

namespace kelvane::fs {

namespace {

constexpr std::chrono::milliseconds kRetryAfterExhaustion{50};

std::string failure(const std::string& step, int error) { return step + ": " + std::strerror(error); }

// The runtime folder, ours and closed to everyone else.
bool prepareFolder(const std::filesystem::path& folder, std::string& error)
{
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = failure("mkdir " + folder.string(), errno);
        return false;
    }
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        error = folder.string() + " is not a folder of ours";
        return false;
    }
    if ((st.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) {
        error = failure("chmod " + folder.string(), errno);
        return false;
    }
    return true;
}

void sendDescriptor(int connection, int fd, char kind)
{
    char byte = kind;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    while (::sendmsg(connection, &message, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

}  // namespace

DescriptorServer::DescriptorServer(int folderFd, std::filesystem::path mountPoint)
    : folderFd_(folderFd), mountPoint_(std::move(mountPoint))
{
}

DescriptorServer::~DescriptorServer() { stop(); }

bool DescriptorServer::start(std::string& error)
{
    const std::filesystem::path folder = platform::kelvanefsRuntimeFolder();
    if (!prepareFolder(folder, error))
        return false;
    const std::filesystem::path path = platform::kelvanefsSocketPath(mountPoint_);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof address.sun_path) {
        error = path.string() + ": path too long for a socket";
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.native().size());
    platform::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener) {
        error = failure("socket", errno);
        return false;
    }
    // No kelvanefs serves this folder (checked before): a socket left there
    // is a dead daemon's, or one that is still ending; ours replaces it.
    ::unlink(path.c_str());
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.get(), 16) != 0) {
        error = failure("bind " + path.string(), errno);
        return false;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0)
        socketIno_ = st.st_ino;
    listener_ = std::move(listener);
    socketPath_ = path;
    return true;
}

void DescriptorServer::run()
{
    // Listening again from the process that serves (after going into the
    // background) gives clients its credentials: Kelvane tells a dead daemon
    // by its process, never by a request to a mount that may never answer.
    if (listener_)
        ::listen(listener_.get(), 16);
    if (listener_ && !thread_.joinable())
        thread_ = std::thread([this] { serve(); });
}

void DescriptorServer::serve()
{
    for (;;) {
        platform::UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors for now (every file open through the
                // mount holds some here): the caller waits in the queue
                // until files are closed, and the socket serves on.
                std::this_thread::sleep_for(kRetryAfterExhaustion);
                continue;
            }
            return;  // shut down
        }
        ucred peer{};
        socklen_t length = sizeof peer;
        if (::getsockopt(connection.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid())
            continue;  // another user gets nothing
        sendDescriptor(connection.get(), folderFd_, kindOnceKnown());
        if (!swapHandler_)
            continue;
        reap(false);
        auto served = std::make_unique<Connection>();
        served->socket = std::move(connection);
        Connection& kept = *served;
        try {
            const std::lock_guard lock(connectionsMutex_);
            connections_.push_back(std::move(served));
            kept.thread = std::thread([this, &kept] { answerSwaps(kept); });
        } catch (const std::system_error&) {
            // No thread to be had: this connection gets its folder alone.
            const std::lock_guard lock(connectionsMutex_);
            connections_.pop_back();
        }
    }
}

void DescriptorServer::answerSwaps(Connection& connection)
{
    const int socket = connection.socket.get();
    const auto answer = [&](const platform::SwapAnswer& given) {
        const auto bytes = given.encode();
        return ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    };
    // A request is a few hundred bytes; anything far longer is not one.
    constexpr std::uint32_t kLongest = 64 * 1024;
    for (;;) {
        std::uint8_t header[5];
        if (!platform::receiveExactly(socket, header, sizeof header))
            break;
        const std::uint32_t length =
            header[1] | header[2] << 8 | header[3] << 16 | static_cast<std::uint32_t>(header[4]) << 24;
        if (header[0] != static_cast<std::uint8_t>(platform::kSwapMessage) || length > kLongest) {
            answer({platform::SwapVerdict::refused, 0});
            break;
        }
        std::vector<std::uint8_t> body(length);
        if (!platform::receiveExactly(socket, body.data(), body.size()))
            break;
        // A client that gave up waiting (or was killed) has closed its end:
        // its swap is not made behind its back. It tells what became of the
        // swap by the name after it closed.
        pollfd peer{socket, POLLRDHUP, 0};
        if (::poll(&peer, 1, 0) != 0)
            break;
        const auto request = platform::SwapRequest::decode(body.data(), body.size());
        if (!answer(request ? swapHandler_(*request) : platform::SwapAnswer{platform::SwapVerdict::refused, 0}))
            break;
    }
    connection.ended = true;
}

void DescriptorServer::reap(bool all)
{
    std::list<std::unique_ptr<Connection>> done;
    {
        const std::lock_guard lock(connectionsMutex_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            if (all)
                ::shutdown((*it)->socket.get(), SHUT_RDWR);
            if (all || (*it)->ended) {
                done.push_back(std::move(*it));
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto& connection : done)
        if (connection->thread.joinable())
            connection->thread.join();
}

void DescriptorServer::awaitKind() { kindKnown_ = false; }

void DescriptorServer::setKind(char kind)
{
    {
        std::lock_guard lock(kindMutex_);
        kind_ = kind;
        kindKnown_ = true;
    }
    kindSet_.notify_all();
}

// A client that connects between the mount and the kernel's first request
// waits for the kind, which the answer to that request decides (briefly:
// the kernel sends it as soon as the mount is made).
char DescriptorServer::kindOnceKnown()
{
    std::unique_lock lock(kindMutex_);
    kindSet_.wait_for(lock, std::chrono::seconds(5), [this] { return kindKnown_; });
    return kind_;
}

void DescriptorServer::stop()
{
    if (listener_)
        ::shutdown(listener_.get(), SHUT_RDWR);
    if (thread_.joinable())
        thread_.join();
    reap(true);
    if (listener_) {
        // Only our own: a daemon that mounted the folder again since may
        // have put its socket at the same path.
        struct stat st {};
        if (::lstat(socketPath_.c_str(), &st) == 0 && st.st_ino == socketIno_)
            ::unlink(socketPath_.c_str());
        listener_.reset();
    }
}

}  // namespace kelvane::fs
