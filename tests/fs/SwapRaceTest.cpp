// SPDX-License-Identifier: MIT
// Programs that change a file through the mount while Kelvane swaps it
// (compresses or decompresses it beside them) must keep every change: no
// wrong byte, no wrong size, no failed call, no SIGBUS, and no record lost
// to a writer that puts the modification time back.

#include "fs/MountFixture.h"
#include "fs/CompressOnceFree.h"
#include "fs/TextLines.h"

#include "support/exerciser/FileExerciser.h"
#include "support/exerciser/GuardedCopy.h"
#include "support/exerciser/SwapLoop.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <sys/mman.h>

namespace kelvane::fs::test {
namespace {

using kelvane::test::FileExerciser;
using kelvane::test::SwapLoop;

// Where the two contents first part: "" when they are equal.
std::string firstDifference(const Bytes& got, const Bytes& expected)
{
    const std::size_t common = std::min(got.size(), expected.size());
    const auto at = static_cast<std::size_t>(std::mismatch(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(common),
                                                           expected.begin()).first - got.begin());
    if (at == common && got.size() == expected.size())
        return "";
    if (at == common)
        return std::to_string(got.size()) + " bytes, expected " + std::to_string(expected.size());
    const auto show = [&](const Bytes& bytes) {
        return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                           bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + 24)));
    };
    return "byte " + std::to_string(at) + " differs: \"" + show(got) + "\", expected \"" + show(expected) + "\"";
}

class SwapRaceTest : public MountTest {
protected:
    // A worker that ends by itself, waited for with a generous time-out: a
    // call that never returns cuts the mount's connection, so that the
    // test fails instead of hanging.
    class Worker {
    public:
        explicit Worker(std::function<void()> work)
            : thread_([this, work = std::move(work)] {
                  work();
                  std::lock_guard lock(mutex_);
                  finished_ = true;
                  ended_.notify_all();
              })
        {
        }
        ~Worker()
        {
            if (thread_.joinable())
                thread_.join();
        }
        bool finished()
        {
            std::lock_guard lock(mutex_);
            return finished_;
        }
        bool waitEnd(std::chrono::seconds limit)
        {
            std::unique_lock lock(mutex_);
            return ended_.wait_for(lock, limit, [&] { return finished_; });
        }

    private:
        std::mutex mutex_;
        std::condition_variable ended_;
        bool finished_ = false;
        std::thread thread_;
    };

    void endOrCut(Worker& worker, const char* what)
    {
        if (worker.waitEnd(std::chrono::seconds(60)))
            return;
        ADD_FAILURE() << what << " did not end within 60 s: the mount's connection is cut";
        abortConnectionAt(folder());
        worker.waitEnd(std::chrono::seconds(60));
    }
};

// The exerciser on a 4 MiB file through the mount, with the engine
// compressing and decompressing the same file beside it as fast as it can;
// each run goes on until the file was swapped often enough and the
// exerciser has done enough, or the exerciser stops at a fault. The
// exerciser stays away a moment after each close, as a program between two
// sessions with the file: the engine never swaps a file held open for
// writing, so without such moments no swap would ever be made.
TEST_F(SwapRaceTest, EveryReadSizeAndCallHoldsWhileTheEngineSwapsTheFile)
{
    constexpr std::uint64_t kMinSwaps = 8;
    constexpr std::uint64_t kMinOperations = 400;
    mountFolder();
    std::string counts;
    for (const int reopenEvery : {4, 20}) {
        for (const std::uint64_t seed : {1u, 2u, 3u}) {
            const std::string run = "reopen every " + std::to_string(reopenEvery) + ", seed " + std::to_string(seed);
            SCOPED_TRACE(run);
            const std::string name = "race-" + std::to_string(reopenEvery) + "-" + std::to_string(seed) + ".txt";
            const Bytes initial = compressibleLines(4u << 20, static_cast<unsigned>(seed));
            kelvane::test::writeRawFile(at(name), initial);

            std::atomic<bool> stop{false};
            std::atomic<std::uint64_t> reached{0};
            FileExerciser::Options options;
            options.seed = seed;
            options.operations = 10'000'000;  // ends on `stop`
            options.reopenEvery = reopenEvery;
            options.awayAfterClose = std::chrono::milliseconds(60);  // a swap takes some 10 to 60 ms here
            options.maxSize = 6u << 20;
            options.maxLength = 64u << 10;
            options.stop = &stop;
            options.beforeEach = [&](const FileExerciser::Operation& op) { reached.store(op.index); };
            FileExerciser exerciser(at(name), initial, options);
            FileExerciser::Report report;
            SwapLoop swaps(at(name), SwapLoop::Mode::compressAndDecompress);
            {
                Worker worker([&] { report = exerciser.run(); });
                waitFor([&] { return worker.finished() || (swaps.swaps() >= kMinSwaps && reached.load() >= kMinOperations); },
                        std::chrono::seconds(60));
                stop = true;
                endOrCut(worker, "the exerciser");
            }
            swaps.stop();

            counts += run + ": " + report.summary() + "; swaps: " + swaps.summary() + "\n";
            EXPECT_FALSE(report.failure) << report.failure->description();
            EXPECT_EQ(swaps.unexpected(), std::vector<std::string>{}) << swaps.summary();
            if (report.failure)
                continue;
            // A run without a fault must have raced, and done every kind of operation.
            EXPECT_GE(swaps.swaps(), kMinSwaps) << "too few swaps in 60 s to have raced: " << swaps.summary();
            EXPECT_GE(report.operations, kMinOperations);
            for (std::size_t k = 0; k < FileExerciser::kKinds; ++k)
                EXPECT_GT(report.done[k], 0u) << FileExerciser::name(static_cast<FileExerciser::Kind>(k)) << " never done";
            EXPECT_EQ(firstDifference(readAll(at(name)), exerciser.expected()), "")
                << "the file read again through the mount";
        }
    }
    std::printf("%s", counts.c_str());
}

// Records written into a compressed file through the mount by a program
// that then sets the modification time back (as `touch -r` or `rsync -t`
// do), while the engine compresses the file again each time a write has
// made it plain: a swap that takes an unchanged time for an unchanged file
// puts the old bytes back over the records. Only the change time tells.
TEST_F(SwapRaceTest, AWriterThatPutsTheModificationTimeBackLosesNoRecord)
{
    constexpr std::size_t kRecord = 16;
    constexpr std::uint64_t kMinRounds = 300;
    constexpr std::uint64_t kMinSwaps = 6;
    mountFolder();
    std::string counts;
    for (const bool mapped : {false, true}) {
        const std::string variant = mapped ? "writes through a shared mapping" : "pwrite and fsync";
        SCOPED_TRACE(variant);
        const std::string name = mapped ? "records-mapped.bin" : "records-pwrite.bin";
        Bytes expected = compressibleLines(1u << 20, mapped ? 6 : 5);
        kelvane::test::writeRawFile(at(name), expected);
        ASSERT_EQ(compressOnceFree(at(name)), "");
        struct stat before = statOf(at(name));
        ASSERT_NE(before.st_ino, 0u);
        const timespec oldTime = before.st_mtim;

        // slot -> the record last written there
        std::map<std::size_t, std::string> written;
        std::atomic<bool> stop{false};
        std::atomic<std::uint64_t> rounds{0};
        std::uint64_t records = 0;
        std::string writerFailure;
        SwapLoop swaps(at(name), SwapLoop::Mode::compressOnly);
        {
            Worker writer([&] {
                std::mt19937 rng(mapped ? 42 : 41);
                std::mt19937 away(7);  // apart, so that a seed writes the same records
                const std::size_t slots = expected.size() / kRecord;
                const auto failed = [&](const std::string& call) {
                    writerFailure = "round " + std::to_string(rounds.load()) + ": " + call + ": " + std::strerror(errno);
                };
                while (!stop) {
                    const int fd = ::open(at(name).c_str(), O_RDWR | O_CLOEXEC);
                    if (fd < 0)
                        return failed("open");
                    void* map = nullptr;
                    if (mapped) {
                        map = ::mmap(nullptr, expected.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
                        if (map == MAP_FAILED) {
                            ::close(fd);
                            return failed("mmap");
                        }
                    }
                    for (int n = 1 + static_cast<int>(rng() % 4); n > 0; --n) {
                        const std::size_t slot = rng() % slots;
                        char record[kRecord + 1];
                        std::snprintf(record, sizeof record, "r%06u@%07u\n", static_cast<unsigned>(records % 1000000),
                                      static_cast<unsigned>(slot % 10000000));
                        const std::size_t offset = slot * kRecord;
                        if (mapped) {
                            void* faulted = nullptr;
                            if (!kelvane::test::copyCatchingSigbus(static_cast<std::uint8_t*>(map) + offset, record, kRecord, &faulted)) {
                                ::munmap(map, expected.size());
                                ::close(fd);
                                writerFailure = "round " + std::to_string(rounds.load()) + ": SIGBUS writing the mapping at " +
                                                std::to_string(offset);
                                return;
                            }
                        } else if (::pwrite(fd, record, kRecord, static_cast<off_t>(offset)) != static_cast<ssize_t>(kRecord)) {
                            ::close(fd);
                            return failed("pwrite");
                        }
                        std::memcpy(expected.data() + offset, record, kRecord);
                        written[slot] = std::string(record, kRecord);
                        ++records;
                    }
                    if (mapped) {
                        const bool synced = ::msync(map, expected.size(), MS_SYNC) == 0;
                        ::munmap(map, expected.size());
                        if (!synced) {
                            ::close(fd);
                            return failed("msync");
                        }
                    } else if (::fsync(fd) != 0) {
                        ::close(fd);
                        return failed("fsync");
                    }
                    if (::close(fd) != 0)
                        return failed("close");
                    const timespec times[2] = {{0, UTIME_OMIT}, oldTime};
                    if (::utimensat(AT_FDCWD, at(name).c_str(), times, 0) != 0)
                        return failed("utimensat");
                    ++rounds;
                    // Away a moment, as a program between two saves: the
                    // engine swaps only a file that keeps still meanwhile.
                    std::this_thread::sleep_for(std::chrono::milliseconds(away() % 30));
                }
            });
            waitFor([&] { return writer.finished() || (rounds >= kMinRounds && swaps.compressions() >= kMinSwaps); },
                    std::chrono::seconds(60));
            stop = true;
            endOrCut(writer, "the writer");
        }
        swaps.stop();

        EXPECT_EQ(writerFailure, "");
        if (writerFailure.empty()) {
            // Otherwise the writer stopped early; the records it wrote are checked all the same.
            EXPECT_GE(rounds.load(), kMinRounds);
            EXPECT_GE(swaps.compressions(), kMinSwaps) << "too few swaps in 60 s to have raced: " << swaps.summary();
        }
        const struct stat after = statOf(at(name));
        EXPECT_EQ(after.st_mtim.tv_sec, oldTime.tv_sec) << "the writer did not put the time back";
        EXPECT_EQ(after.st_mtim.tv_nsec, oldTime.tv_nsec) << "the writer did not put the time back";
        const Bytes now = readAll(at(name));
        std::size_t lost = 0;
        std::string firstLost;
        for (const auto& [slot, record] : written) {
            const std::size_t offset = slot * kRecord;
            const std::string found = now.size() >= offset + kRecord
                                          ? std::string(now.begin() + static_cast<std::ptrdiff_t>(offset),
                                                        now.begin() + static_cast<std::ptrdiff_t>(offset + kRecord))
                                          : std::string();
            if (found != record && lost++ == 0)
                firstLost = "at " + std::to_string(offset) + " \"" + record.substr(0, kRecord - 1) + "\" is \"" +
                            found.substr(0, std::min<std::size_t>(found.size(), kRecord - 1)) + "\"";
        }
        counts += variant + ": " + std::to_string(rounds.load()) + " rounds, " + std::to_string(records) + " records in " +
                  std::to_string(written.size()) + " places, " + std::to_string(lost) + " lost; swaps: " + swaps.summary() + "\n";
        EXPECT_EQ(swaps.unexpected(), std::vector<std::string>{}) << swaps.summary();
        EXPECT_EQ(lost, 0u) << lost << " of " << written.size() << " records lost, the first " << firstLost;
        EXPECT_EQ(firstDifference(now, expected), "");
    }
    std::printf("%s", counts.c_str());
}

}  // namespace
}  // namespace kelvane::fs::test
