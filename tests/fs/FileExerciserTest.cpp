// SPDX-License-Identifier: MIT
// The exerciser the mount tests rely on: silent on a sound file, replayed
// by its seed, and loud about a byte, a size or a call that goes wrong
// behind its back, with what it was doing.

#include "support/exerciser/FileExerciser.h"
#include "support/SmallFileSystem.h"
#include "support/TempDir.h"

#include "fs/TextLines.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace kelvane::test {
namespace {

using Kind = FileExerciser::Kind;
using Bytes = std::vector<std::uint8_t>;

// Builds the options every test here starts from, a seed, an operation count and a reopen period,
// with the file capped at 1 MiB (1 << 20) and each operation's length at 16 KiB (16 << 10). Each
// test then runs a FileExerciser over a raw file it has written. A clean run must do every kind of
// operation and end with the file equal to the exerciser's copy in memory. A byte patched, a file
// truncated or a file system filled from the beforeEach hook must instead end the run at that
// exact operation, with a message that names the call.
FileExerciser::Options small(std::uint64_t seed, std::uint64_t operations, int reopenEvery)
{
    FileExerciser::Options options;
    options.seed = seed;
    options.operations = operations;
    options.reopenEvery = reopenEvery;
    options.maxSize = 1u << 20;
    options.maxLength = 16u << 10;
    return options;
}

// Changes the file at `path` from another descriptor, as another program would.
void writeBehind(const std::filesystem::path& path, std::uint64_t offset, const std::string& bytes)
{
    // Opened apart from the exerciser's own descriptor, so the change reaches the file without the
    // exerciser taking part; pwrite writes at the given offset and moves no file position.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

TEST(FileExerciserTest, ASoundFileGivesNoFailureEveryKindIsDoneAndASeedReplays)
{
    TempDir temp;
    const Bytes initial = fs::test::compressibleLines(300000, 3);
    std::vector<std::string> summaries;
    // The last run stays away a moment after each close: the same operations.
    for (const std::uint64_t seed : {11u, 11u, 12u, 11u}) {
        // Each run gets its own file, numbered by how many summaries are stored so far, so no run
        // starts from bytes an earlier run left.
        const auto file = temp.path() / ("sound-" + std::to_string(summaries.size()));
        writeRawFile(file, initial);
        // 4000 operations, with a reopen after every 7th.
        FileExerciser::Options options = small(seed, 4000, 7);
        if (summaries.size() == 3)
            options.awayAfterClose = std::chrono::microseconds(500);
        FileExerciser exerciser(file, initial, options);
        const FileExerciser::Report report = exerciser.run();
        // The streamed description is built only when the assertion fails, which is when there is
        // a failure to dereference.
        ASSERT_FALSE(report.failure) << report.failure->description();
        EXPECT_EQ(report.operations, 4000u);
        // Each kind must occur at least once in the 4000 operations, or this seed leaves part of
        // the exerciser unchecked.
        for (std::size_t k = 0; k < FileExerciser::kKinds; ++k)
            EXPECT_GT(report.done[k], 0u) << FileExerciser::name(static_cast<Kind>(k)) << " never done: " << report.summary();
        EXPECT_GT(report.msyncs, 0u);
        // 4000 / 7 is 571, the reopens after operations 7, 14, and so on up to 3997.
        EXPECT_EQ(report.count(Kind::reopen), 4000u / 7);  // after every 7th operation but the last
        EXPECT_EQ(readRawFile(file), exerciser.expected()) << "the file and the copy in memory differ";
        // The run must have changed the file, or the comparison above would prove nothing.
        EXPECT_NE(exerciser.expected(), initial);
        // The final size joins the summary, so two runs that end at different lengths cannot
        // compare equal.
        summaries.push_back(report.summary() + " size " + std::to_string(exerciser.expected().size()));
    }
    // Runs 0 and 1 share seed 11, run 2 uses 12, and run 3 is seed 11 again with the pauses.
    EXPECT_EQ(summaries[0], summaries[1]) << "one seed, two runs";
    EXPECT_NE(summaries[0], summaries[2]) << "two seeds, one run";
    EXPECT_EQ(summaries[0], summaries[3]) << "pauses after closing changed the operations";
}

TEST(FileExerciserTest, ABytePatchedBehindItsBackIsTheFirstMismatchOfTheReadThatMeetsIt)
{
    TempDir temp;
    const auto file = temp.path() / "patched";
    const Bytes initial = fs::test::compressibleLines(200000, 4);
    writeRawFile(file, initial);
    FileExerciser::Options options = small(21, 5000, 4);
    // Both stay 0 until the hook patches, and 0 can mean "not yet" because the hook only acts on
    // an index above 300.
    std::uint64_t patchedAt = 0, patchedBefore = 0;
    options.beforeEach = [&](const FileExerciser::Operation& op) {
        // The first read past operation 300 that covers at least 8 bytes of the file.
        if (patchedBefore == 0 && op.index > 300 && op.kind == Kind::read && op.offset + 8 <= op.sizeBefore) {
            patchedBefore = op.index;
            // The last byte the read covers inside the file: at offset 1000 with length 16384 in a
            // 200000-byte file it is 17383, and at offset 199000 the read is cut at the end,
            // giving 199999.
            patchedAt = op.offset + std::min<std::uint64_t>(op.length, op.sizeBefore - op.offset) - 1;
            // Only this one byte differs, so it must be the first mismatch the exerciser reports
            // for this read.
            writeBehind(file, patchedAt, "\x01");
        }
    };
    FileExerciser exerciser(file, initial, options);
    const FileExerciser::Report report = exerciser.run();
    ASSERT_NE(patchedBefore, 0u);
    ASSERT_TRUE(report.failure) << "a patched byte went unseen: " << report.summary();
    const FileExerciser::Failure& failure = *report.failure;
    EXPECT_EQ(failure.seed, 21u);
    // The failure belongs to the read that met the patch, not to any later operation.
    EXPECT_EQ(failure.operation.index, patchedBefore);
    EXPECT_EQ(failure.operation.kind, Kind::read);
    EXPECT_NE(failure.what.find("pread: byte " + std::to_string(patchedAt) + " is 0x01"), std::string::npos) << failure.what;
    ASSERT_EQ(failure.recent.size(), FileExerciser::kRecent);
    EXPECT_LE(failure.recent.back().index, patchedBefore);  // a reopen takes the number of the operation after it
    EXPECT_GE(failure.recent.back().index, patchedBefore - 1);
    const std::string text = failure.description();
    EXPECT_NE(text.find("seed 21, operation #" + std::to_string(patchedBefore) + " read"), std::string::npos) << text;
    // The description must reach back to the oldest operation it remembers, not just name the
    // failing call.
    EXPECT_NE(text.find(failure.recent.front().text()), std::string::npos) << text;
    // Only completed operations are counted, one fewer than the failing read's index.
    EXPECT_EQ(report.operations, patchedBefore - 1);
}

TEST(FileExerciserTest, AFileCutShortUnderAMappingIsASigbusReportedNotACrash)
{
    TempDir temp;
    const auto file = temp.path() / "cut";
    const Bytes initial = fs::test::compressibleLines(600000, 5);
    writeRawFile(file, initial);
    // Each mapped kind is tried in turn on a fresh copy of the file, since every run truncates it.
    for (const Kind mapped : {Kind::mappedRead, Kind::mappedWrite}) {
        SCOPED_TRACE(FileExerciser::name(mapped));
        writeRawFile(file, initial);
        FileExerciser::Options options = small(31, 5000, 0);
        std::uint64_t cutBefore = 0;
        options.beforeEach = [&](const FileExerciser::Operation& op) {
            const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
            // Requiring offset >= page keeps the cut at least one page into the file.
            if (cutBefore == 0 && op.index > 100 && op.kind == mapped && op.offset >= page) {
                cutBefore = op.index;
                // Rounded down to the start of the page that holds the offset: with 4096-byte
                // pages, offset 10000 cuts the file at 8192, leaving that whole page past the end,
                // and touching a mapped page wholly past the end raises SIGBUS.
                ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(op.offset & ~(page - 1))), 0);
            }
        };
        FileExerciser exerciser(file, initial, options);
        const FileExerciser::Report report = exerciser.run();
        ASSERT_NE(cutBefore, 0u);
        ASSERT_TRUE(report.failure) << report.summary();
        EXPECT_EQ(report.failure->operation.index, cutBefore);
        // The message must begin with SIGBUS, not merely contain it.
        EXPECT_EQ(report.failure->what.find("SIGBUS"), 0u) << report.failure->what;
    }
}

TEST(FileExerciserTest, AFailedCallEndsTheRunWithTheCallAndItsError)
{
    // A 4 MiB (4u << 20) file system mounted for this test; when it cannot be mounted, the test is
    // skipped with its reason.
    SmallFileSystem small4(4u << 20);
    if (!small4.mounted())
        GTEST_SKIP() << small4.reason();
    const auto file = small4.path() / "full";
    const Bytes initial = fs::test::compressibleLines(100000, 6);
    writeRawFile(file, initial);
    FileExerciser::Options options = small(41, 5000, 10);
    std::uint64_t filledBefore = 0;
    options.beforeEach = [&](const FileExerciser::Operation& op) {
        // A write that needs pages the file does not have yet.
        if (filledBefore == 0 && op.index > 50 && op.kind == Kind::write && op.offset + op.length > op.sizeBefore + 8192) {
            filledBefore = op.index;
            // Filled just before a write that reaches more than 8192 bytes past the current size,
            // so that write is the first call to need room that is gone.
            small4.fill(0);
        }
    };
    FileExerciser exerciser(file, initial, options);
    const FileExerciser::Report report = exerciser.run();
    ASSERT_NE(filledBefore, 0u);
    ASSERT_TRUE(report.failure) << report.summary();
    EXPECT_EQ(report.failure->operation.index, filledBefore);
    // errno 28 is ENOSPC on Linux; the message names the call, the system's text and the number.
    EXPECT_EQ(report.failure->what, "pwrite failed: No space left on device (errno 28)");
}

}  // namespace
}  // namespace kelvane::test
