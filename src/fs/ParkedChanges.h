// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kelvane::fs {

// Changes that wait for Kelvane's own work on their file (it holds the
// file's lock while it encodes or decodes the file whole), parked off the
// serving threads: each waiting change would hold one of the fixed pool,
// and Kelvane may need the pool (its look at the file through the mount)
// before it lets go of the lock. A parked change is tried again once
// nobody holds its file's lock, and for the last time at its deadline.
class ParkedChanges {
public:
    // Tries a parked change again; `last` at its deadline. True once it is
    // done (answered), false to stay parked.
    using Retry = std::function<bool(bool last)>;

    explicit ParkedChanges(int folderFd) : folderFd_(folderFd) {}
    ~ParkedChanges();
    ParkedChanges(const ParkedChanges&) = delete;
    ParkedChanges& operator=(const ParkedChanges&) = delete;

    // Parks the change of the file at `relative` until `deadline`.
    void park(std::string relative, std::chrono::steady_clock::time_point deadline, Retry retry);
    // Tries every parked change a last time and takes no more (before the
    // session that answers them goes).
    void finish();

private:
    struct Parked {
        std::string relative;
        std::chrono::steady_clock::time_point deadline;
        Retry retry;
    };
    void run(std::stop_token stop);
    bool lockIsFree(const std::string& relative) const;

    const int folderFd_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::vector<Parked> parked_;
    bool finished_ = false;
    std::jthread thread_;  // started with the first park
};

}  // namespace kelvane::fs
