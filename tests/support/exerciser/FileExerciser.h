// SPDX-License-Identifier: MIT
#pragma once

// A seeded run of random operations on one file, each read and each size
// checked against a copy kept in memory: reads and writes with pread and
// pwrite and through shared mappings, truncation up and down, fallocate
// (growing and keeping the size), fsync and msync, and closing and opening
// the file again every few operations. It stops at the first wrong byte,
// wrong size, failed call or SIGBUS and says what it was doing, with the
// operations before it; the same seed replays the same operations.
// Plain POSIX, so that the tests and the soak bench both run it.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace kelvane::test {

class FileExerciser {
public:
    enum class Kind {
        read,
        write,
        truncateUp,
        truncateDown,
        allocate,           // fallocate mode 0, the file grows where the range passes its end
        allocateKeepSize,   // FALLOC_FL_KEEP_SIZE
        mappedRead,
        mappedWrite,        // MAP_SHARED, msync before munmap now and then
        fsync,
        reopen,             // close and open again (not one of the random operations)
        checkWhole,         // the whole file read and compared (at the start and the end)
    };
    static constexpr std::size_t kKinds = static_cast<std::size_t>(Kind::checkWhole) + 1;
    static const char* name(Kind kind);

    struct Operation {
        std::uint64_t index = 0;  // 0 is the first check, random operations count from 1
        Kind kind = Kind::checkWhole;
        std::uint64_t offset = 0;
        std::uint64_t length = 0;   // of the range, or the new size of a truncation
        std::uint64_t sizeBefore = 0;
        bool synced = false;        // a mapped write followed by msync
        std::string text() const;
    };

    struct Options {
        std::uint64_t seed = 1;
        std::uint64_t operations = 100000;  // random operations at most
        int reopenEvery = 20;               // close and open again after this many; 0: never
        // A program that closes the file and comes back to it a moment
        // later: away for a random time up to this after each close. The
        // pauses draw on a generator of their own, so the operations of a
        // seed stay the same with or without them.
        std::chrono::microseconds awayAfterClose{0};
        std::uint64_t maxSize = 8u << 20;
        std::uint64_t maxLength = 64u << 10;  // of one read, write or allocation
        // The run also ends here, or once `stop` is set.
        std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
        const std::atomic<bool>* stop = nullptr;
        // Called with each random operation before it is made: a test's way
        // to change the file behind the exerciser's back at a known point.
        std::function<void(const Operation&)> beforeEach;
    };

    struct Failure {
        std::uint64_t seed = 0;
        Operation operation;
        std::string what;  // the wrong byte or size, the failed call, the SIGBUS
        std::vector<Operation> recent;  // the operations before, oldest first
        std::string description() const;
    };

    struct Report {
        std::uint64_t seed = 0;
        std::uint64_t operations = 0;  // random operations done
        std::array<std::uint64_t, kKinds> done{};
        std::uint64_t msyncs = 0;
        std::optional<Failure> failure;

        std::uint64_t count(Kind kind) const { return done[static_cast<std::size_t>(kind)]; }
        // "seed 7: 20000 operations (read 4012, write 3990, ...), no failure"
        std::string summary() const;
    };

    // The file at `path` must hold `initial` when run() starts.
    FileExerciser(std::filesystem::path path, std::vector<std::uint8_t> initial, Options options);
    ~FileExerciser();
    FileExerciser(const FileExerciser&) = delete;
    FileExerciser& operator=(const FileExerciser&) = delete;

    Report run();

    // What the file must hold now (after a failed operation, as if it had
    // not been made).
    const std::vector<std::uint8_t>& expected() const { return model_; }

    static constexpr std::size_t kRecent = 20;

private:
    bool step(Operation& op);
    void remember(const Operation& op);
    bool open();
    void close();
    // pread until `want` bytes or the end of the file, into `got`; false
    // (the run failed) when a read fails.
    bool readAt(const Operation& op, std::uint8_t* into, std::size_t want, std::uint64_t offset, std::size_t& got);
    bool doRead(const Operation& op);
    bool doWrite(const Operation& op);
    bool doTruncate(const Operation& op);
    bool doAllocate(const Operation& op);
    bool doMappedRead(const Operation& op);
    bool doMappedWrite(const Operation& op);
    bool doFsync(const Operation& op);
    bool checkSize(const Operation& op, const char* after);
    bool checkWhole(const Operation& op);
    bool compare(const Operation& op, std::uint64_t offset, const std::uint8_t* got, std::size_t gotLength,
                 std::uint64_t expectedLength, const char* how);
    bool fail(const Operation& op, std::string what);
    bool failCall(const Operation& op, const char* call, int error);
    std::vector<std::uint8_t> pattern(std::uint64_t index, std::uint64_t offset, std::uint64_t length) const;
    std::uint64_t below(std::uint64_t bound);  // uniform in [0, bound)

    std::filesystem::path path_;
    std::vector<std::uint8_t> model_;
    Options options_;
    std::mt19937_64 rng_;
    std::mt19937_64 awayRng_;
    int fd_ = -1;
    std::deque<Operation> recent_;
    Report report_;
};

}  // namespace kelvane::test
