// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace kelvane::fs {

// Where the changes made through the mount meet the swaps of the files
// they change, by the file's path below the served folder.
//
// Every change (a write, a truncation, an allocation, a change of mode,
// owner, times or attributes, an open for writing, a name removed or
// moved) is made inside a ticket of its path, from before the daemon
// opens the file it goes to until its call below returned. A swap holds
// the path for its last check and its rename alone: it is refused while a
// change is in flight (the check would find the file changed anyway, or
// the change would still be on its way to the replaced file), and changes
// that come meanwhile wait for those few microseconds and then go to the
// file at the name. A hold never waits, so a ticket taken inside another
// of the same path never deadlocks. Thread-safe.
class ChangeGate {
public:
    class Ticket {
    public:
        Ticket() = default;  // for no path: nothing held
        // Waits while a swap holds `path`.
        Ticket(ChangeGate& gate, std::string path);
        ~Ticket();
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;

    private:
        ChangeGate* gate_ = nullptr;
        std::string path_;
    };

    class Hold {
    public:
        Hold() = default;
        Hold(Hold&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)), path_(std::move(other.path_)) {}
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold();
        explicit operator bool() const { return gate_ != nullptr; }

    private:
        friend class ChangeGate;
        Hold(ChangeGate* gate, std::string path) : gate_(gate), path_(std::move(path)) {}
        ChangeGate* gate_ = nullptr;
        std::string path_;
    };

    // Holds `path` if no change of it is in flight; an empty hold otherwise.
    Hold tryHold(const std::string& path);

    // How many changes of `path` are in flight (tests).
    std::size_t inFlight(const std::string& path);

private:
    struct Shard {
        std::mutex mutex;
        std::condition_variable released;
        std::unordered_map<std::string, std::size_t> inFlight;
        std::unordered_set<std::string> held;
    };
    Shard& shardOf(const std::string& path);
    void arrive(const std::string& path);
    void depart(const std::string& path);
    void release(const std::string& path);

    std::array<Shard, 16> shards_;
};

}  // namespace kelvane::fs
