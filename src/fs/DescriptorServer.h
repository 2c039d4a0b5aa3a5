// SPDX-License-Identifier: MIT
#pragma once

#include "platform/KelvanefsMount.h"
#include "platform/KelvanefsSwap.h"
#include "platform/UniqueFd.h"

#include <condition_variable>
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <filesystem>
#include <sys/types.h>
#include <string>
#include <thread>

namespace kelvane::fs {

// Hands the descriptor of the folder below the mount to processes of our
// own user (checked with SO_PEERCRED) over a Unix socket in the runtime
// folder (mode 0700): Kelvane works on the stand-in's raw records, which
// the mount hides. A client may then ask, on the same connection, for swaps
// agreed with the daemon (platform/KelvanefsSwap.h), each answered in turn;
// each connection that stays open is served on a thread of its own.
class DescriptorServer {
public:
    DescriptorServer(int folderFd, std::filesystem::path mountPoint);
    ~DescriptorServer();
    DescriptorServer(const DescriptorServer&) = delete;
    DescriptorServer& operator=(const DescriptorServer&) = delete;

    // Makes the socket; false with `error` set when it cannot be had.
    bool start(std::string& error);
    // Answers requests on a thread of its own (call after any fork).
    void run();
    // Stops answering and removes the socket.
    void stop();

    // Who keeps the opens of the mount's files (platform::kDaemonKeepsOpens,
    // the first answer, or kKernelKeepsOpens), told with the folder: when
    // awaited (before run), answers wait for setKind.
    void awaitKind();
    void setKind(char kind);

    // What answers a swap asked on a connection (set before run).
    using SwapHandler = std::function<platform::SwapAnswer(const platform::SwapRequest&)>;
    void setSwapHandler(SwapHandler handler) { swapHandler_ = std::move(handler); }

private:
    struct Connection {
        platform::UniqueFd socket;
        std::thread thread;
        std::atomic<bool> ended{false};
    };

    void serve();
    char kindOnceKnown();
    void answerSwaps(Connection& connection);
    // Joins the threads of connections that ended (all of them, shut down, when `all`).
    void reap(bool all);

    int folderFd_;
    std::filesystem::path mountPoint_;
    std::filesystem::path socketPath_;
    ino_t socketIno_ = 0;
    platform::UniqueFd listener_;
    std::thread thread_;
    std::mutex kindMutex_;
    std::condition_variable kindSet_;
    char kind_ = platform::kDaemonKeepsOpens;
    bool kindKnown_ = true;
    SwapHandler swapHandler_;
    std::mutex connectionsMutex_;
    std::list<std::unique_ptr<Connection>> connections_;
};

}  // namespace kelvane::fs
