// SPDX-License-Identifier: MIT
#pragma once

#include "platform/KelvanefsMount.h"
#include "platform/UniqueFd.h"

#include <condition_variable>
#include <mutex>
#include <filesystem>
#include <sys/types.h>
#include <string>
#include <thread>

namespace kelvane::fs {

// Hands the descriptor of the folder below the mount to processes of our
// own user (checked with SO_PEERCRED) over a Unix socket in the runtime
// folder (mode 0700): Kelvane works on the stand-in's raw records, which
// the mount hides.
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

private:
    void serve();
    char kindOnceKnown();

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
};

}  // namespace kelvane::fs
