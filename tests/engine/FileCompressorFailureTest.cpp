// SPDX-License-Identifier: MIT
#include "engine/FileCompressionError.h"
#include "engine/FileCompressor.h"
#include "engine/LZFSE.h"
#include "platform/LogStore.h"

#include "EngineFixtures.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace kelvane::engine {
namespace {

using namespace fixtures;
using Error = FileCompressionError;

// Returns the FileCompressionError that thrown<Error> yields for the call, so each case compares a
// whole error value: kind, path and details.
template <typename Call>
Error failureOf(Call&& call)
{
    return thrown<Error>(call);
}

// Each case's own folder, and the compressor that refuses its files.
class FileCompressorFailureTest : public ::testing::Test {
protected:
    test::TempDir dir_;
    // One compressor per case, built with default settings. Each test's calls go through it.
    const FileCompressor compressor_{};
};

TEST_F(FileCompressorFailureTest, PreflightCasesInTheirOrder)
{
    const Bytes data = textBytes(50000, 1);

    const Path missing = dir_ / "missing";
    EXPECT_EQ(failureOf([&] { compressor_.compressFile(missing); }), Error(Error::fileNotFound{missing}));
    EXPECT_EQ(failureOf([&] { compressor_.decompressFile(missing); }), Error(Error::fileNotFound{missing}));

    const Path folder = dir_ / "folder";
    std::filesystem::create_directory(folder);
    // A directory is rejected as notARegularFile before any other check.
    EXPECT_EQ(failureOf([&] { compressor_.compressFile(folder); }), Error(Error::notARegularFile{folder}));

    const Path target = dir_ / "target";
    test::writeRawFile(target, data);
    const Path link = dir_ / "link";
    std::filesystem::create_symlink(target, link);
    // Symbolic links are refused by both operations, judged on the link itself.
    EXPECT_EQ(failureOf([&] { compressor_.compressFile(link); }), Error(Error::symbolicLink{link}));
    EXPECT_EQ(failureOf([&] { compressor_.decompressFile(link); }), Error(Error::symbolicLink{link}));
    EXPECT_FALSE(isCompressed(target)) << "the link's target is never touched";

    const Path plain = dir_ / "plain";
    test::writeRawFile(plain, data);
    // Decompressing a plain file fails with notCompressed and leaves it as it was.
    EXPECT_EQ(failureOf([&] { compressor_.decompressFile(plain); }), Error(Error::notCompressed{plain}));

    compressor_.compressFile(plain);
    EXPECT_EQ(failureOf([&] { compressor_.compressFile(plain); }), Error(Error::alreadyCompressed{plain}));
    // A second link wins over the compressed flag.
    const Path second = dir_ / "second-link";
    std::filesystem::create_hard_link(plain, second);
    // Once a second link exists, both operations report hardLinked with nlink 2, even though the
    // file is already compressed.
    EXPECT_EQ(failureOf([&] { compressor_.compressFile(plain); }), Error(Error::hardLinked{plain, 2}));
    EXPECT_EQ(failureOf([&] { compressor_.decompressFile(plain); }), Error(Error::hardLinked{plain, 2}));
    // The refusals leave the compressed content readable and intact.
    EXPECT_EQ(readThroughLayer(plain), data);

    // A resource fork beside the data: refused; an empty one passes and is not copied.
    const Path withFork = dir_ / "with-fork";
    test::writeRawFile(withFork, data);
    // A 3-byte resource fork makes the file refused with hasResourceFork, and its data stays
    // unchanged.
    setAttribute(withFork, platform::kResourceForkXattrName, {1, 2, 3});
    EXPECT_EQ(failureOf([&] { compressor_.compressFile(withFork); }), Error(Error::hasResourceFork{withFork}));
    EXPECT_EQ(test::readRawFile(withFork), data);

    // A description is the case name followed by the path and details in parentheses, with string
    // details quoted.
    EXPECT_EQ(Error(Error::hardLinked{"/a/b", 2}).description(), "hardLinked(/a/b, nlink: 2)");
    EXPECT_EQ(Error(Error::ioError{"/a/b", "lstat: errno=13"}).description(), "ioError(/a/b, \"lstat: errno=13\")");
    EXPECT_EQ(Error(Error::fileInUse{"/a/b"}).kind(), Error::Kind::fileInUse);
    EXPECT_EQ(caseName(Error::Kind::temporaryFileConflict), "temporaryFileConflict");
}

// Each case is built once: its kind and the name in its text must both be
// the case's own (a swap in any of the lists mislabels every failure).
TEST_F(FileCompressorFailureTest, EveryCaseIsNamedByItsOwnKind)
{
    const std::vector<std::string> names{
        "fileNotFound", "notARegularFile", "symbolicLink", "hardLinked", "alreadyCompressed",
        "notCompressed", "compressionDidNotReduceSize", "fileInUse", "roundtripVerificationFailed",
        "fileTooLargeForFormat", "hasResourceFork", "fileChangedDuringOperation", "temporaryFileConflict",
        "ioError", "notServedByMount"};
    // The names list must match the variant's alternatives one to one and in order. Otherwise
    // names[I] would index out of range or pair a name with the wrong case.
    ASSERT_EQ(names.size(), std::variant_size_v<Error::Case>);
    // The comma fold runs one immediately invoked lambda per alternative index, in order. Each
    // lambda default-constructs that alternative, sets its url and checks both the description
    // prefix and caseName against names[I].
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        ([&] {
            std::variant_alternative_t<I, Error::Case> c{};
            c.url = "/f";
            const Error error(c);
            const std::string& text = error.description();
            // The text before the first '(' is the case name, as in "hardLinked(/a/b, nlink: 2)".
            EXPECT_EQ(text.substr(0, text.find('(')), names[I]) << text;
            EXPECT_EQ(caseName(error.kind()), names[I]) << text;
        }(), ...);
    }(std::make_index_sequence<std::variant_size_v<Error::Case>>{});
}

TEST_F(FileCompressorFailureTest, EmptyFileAndSizeLimit)
{
    const Path empty = dir_ / "empty";
    test::writeRawFile(empty, {});
    // An empty file can never shrink, so compression fails with compressionDidNotReduceSize.
    EXPECT_EQ(failureOf([&] { compressor_.compressFile(empty); }), Error(Error::compressionDidNotReduceSize{empty}));

    // Sparse files: nothing is read before the size check fails.
    const Path huge = dir_ / "huge";
    test::writeRawFile(huge, {});
    // Resizing creates a sparse file of 2^31 = 2147483648 bytes without writing data. The error
    // carries that exact size.
    std::filesystem::resize_file(huge, std::uintmax_t{1} << 31);
    EXPECT_EQ(failureOf([&] { compressor_.compressFile(huge); }),
              Error(Error::fileTooLargeForFormat{huge, std::int64_t{1} << 31}));

    // One byte less passes the size check: the lock taken later is what stops it.
    const Path largest = dir_ / "largest";
    test::writeRawFile(largest, {});
    // 2^31 - 1 = 2147483647 is the largest size that passes. The exclusive flock held on a
    // separate descriptor then yields fileInUse, so the test never compresses 2 GiB.
    std::filesystem::resize_file(largest, (std::uintmax_t{1} << 31) - 1);
    const int holder = ::open(largest.c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    EXPECT_EQ(failureOf([&] { compressor_.compressFile(largest); }), Error(Error::fileInUse{largest}));
    ::close(holder);
}

TEST_F(FileCompressorFailureTest, FileLockedByAnotherHolder)
{
    const Path file = dir_ / "locked";
    const Bytes data = textBytes(40000, 2);
    test::writeRawFile(file, data);
    const int holder = ::open(file.c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    // flock locks belong to open file descriptions. The compressor's own open therefore conflicts
    // with this shared lock, even within the same process.
    ASSERT_EQ(::flock(holder, LOCK_SH), 0);
    EXPECT_EQ(failureOf([&] { compressor_.compressFile(file); }), Error(Error::fileInUse{file}));
    EXPECT_EQ(test::readRawFile(file), data);
    // The refusal comes before any temporary file is created.
    EXPECT_FALSE(pathExists(temporaryOf(file)));
    ::close(holder);

    compressor_.compressFile(file);
    const int second = ::open(file.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(second, LOCK_EX), 0);
    // After the file is compressed, an exclusive lock blocks decompression in the same way, and
    // the file stays compressed.
    EXPECT_EQ(failureOf([&] { compressor_.decompressFile(file); }), Error(Error::fileInUse{file}));
    EXPECT_TRUE(isCompressed(file));
    ::close(second);
}

TEST_F(FileCompressorFailureTest, ChangesDuringTheOperationAreCaught)
{
    const Bytes data = textBytes(300000, 3);
    const Path file = dir_ / "changing";

    struct Change {
        const char* name;
        std::int64_t threshold;
        std::function<void()> act;
    };
    // A threshold of streamingThreshold keeps the 300000-byte file on the in-memory road, while a
    // threshold of 1 forces streaming. Each change is made once, at the "restore mode" step.
    const Change changes[] = {
        {"new mtime, in memory", FileCompressor::streamingThreshold,
         [&] { platform::utimensat(file, timespec{1, 0}, timespec{2, 0}); }},
        {"new mtime, streaming", 1, [&] { platform::utimensat(file, timespec{1, 0}, timespec{2, 0}); }},
        {"grown, in memory", FileCompressor::streamingThreshold,
         [&] {
             std::ofstream(file, std::ios::app | std::ios::binary) << "more";
         }},
        {"grown, streaming", 1, [&] { std::ofstream(file, std::ios::app | std::ios::binary) << "more"; }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        test::writeRawFile(file, data);
        // Known times are set first (access 100, modification 200), so the new modification time
        // of 2 differs from them.
        platform::utimensat(file, timespec{100, 0}, timespec{200, 0});
        bool changed = false;
        {
            ScopedStepObserver observer([&](std::string_view step) {
                if (step == "restore mode" && !changed) {
                    changed = true;
                    change.act();
                }
            });
            EXPECT_EQ(failureOf([&] { compressor_.compressFile(file, change.threshold); }),
                      Error(Error::fileChangedDuringOperation{file}));
        }
        EXPECT_TRUE(changed);
        EXPECT_FALSE(isCompressed(file));
        EXPECT_FALSE(pathExists(temporaryOf(file)));
        const Bytes now = test::readRawFile(file);
        // The grown cases append "more", so only the first data.size() bytes are compared against
        // the original.
        EXPECT_EQ(Bytes(now.begin(), now.begin() + static_cast<std::ptrdiff_t>(data.size())), data);
    }

    // A write whose program puts the size and modification time back (as
    // `touch -r` or `rsync -t` do), and a change of mode made after the
    // replacement took the old one: each would be lost by the swap. Only the
    // change time tells.
    const Change unseen[] = {
        {"written with its time put back", FileCompressor::streamingThreshold,
         [&] {
             // The 7 bytes go to offset 1000, inside the file, so the size does not change.
             // Restoring the recorded access and modification times afterwards leaves only the
             // change time as evidence of the write.
             platform::FileStat before;
             ASSERT_EQ(platform::lstat(file, before), 0);
             platform::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CLOEXEC));
             ASSERT_EQ(::pwrite(fd.get(), "WRITTEN", 7, 1000), 7);
             fd.reset();
             ASSERT_EQ(platform::utimensat(file, before.atime, before.mtime, 0), 0);
         }},
        {"written through a shared mapping with its time put back", 1,
         [&] {
             platform::FileStat before;
             ASSERT_EQ(platform::lstat(file, before), 0);
             platform::UniqueFd fd(::open(file.c_str(), O_RDWR | O_CLOEXEC));
             // On the streaming road the write goes through a shared mapping, and msync with
             // MS_SYNC pushes it to the file before the times are put back.
             void* map = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
             ASSERT_NE(map, MAP_FAILED);
             std::copy_n("WRITTEN", 7, static_cast<char*>(map) + 1000);
             ASSERT_EQ(::msync(map, 4096, MS_SYNC), 0);
             ::munmap(map, 4096);
             fd.reset();
             ASSERT_EQ(platform::utimensat(file, before.atime, before.mtime, 0), 0);
         }},
        {"mode changed", FileCompressor::streamingThreshold, [&] { ASSERT_EQ(platform::chmod(file, 0600), 0); }},
    };
    // These changes fire at the "set flags" step. The operation must still refuse, the file must
    // keep the change, and a retry must compress it with the change kept.
    for (const Change& change : unseen) {
        SCOPED_TRACE(change.name);
        test::writeRawFile(file, data);
        ASSERT_EQ(platform::chmod(file, 0644), 0);
        platform::utimensat(file, timespec{100, 0}, timespec{200, 0});
        Bytes expected = data;
        // Only the two "written" cases put "WRITTEN" at offset 1000. The mode case expects the
        // original bytes.
        if (std::string_view(change.name).starts_with("written"))
            std::copy_n("WRITTEN", 7, expected.begin() + 1000);
        {
            ScopedStepObserver observer([&](std::string_view step) {
                if (step == "set flags")
                    change.act();
            });
            EXPECT_EQ(failureOf([&] { compressor_.compressFile(file, change.threshold); }),
                      Error(Error::fileChangedDuringOperation{file}));
        }
        EXPECT_FALSE(isCompressed(file));
        EXPECT_EQ(test::readRawFile(file), expected);
        // Tried again, the file is compressed with the change kept.
        compressor_.compressFile(file, change.threshold);
        EXPECT_EQ(readThroughLayer(file), expected);
        platform::FileStat after;
        ASSERT_EQ(platform::lstat(file, after), 0);
        // The retry keeps the mode in force at that time: 0600 after the chmod case, 0644
        // otherwise.
        EXPECT_EQ(after.mode & 07777, std::string_view(change.name).starts_with("mode") ? 0600u : 0644u);
    }

    // A compressed file touched while it is decompressed.
    {
        // The file is the one compressed by the last retry, the mode case, so its content is still
        // the original data.
        ScopedStepObserver observer([&](std::string_view step) {
            if (step == "copy ACL")
                platform::utimensat(file, timespec{5, 0}, timespec{6, 0});
        });
        EXPECT_EQ(failureOf([&] { compressor_.decompressFile(file); }), Error(Error::fileChangedDuringOperation{file}));
    }
    EXPECT_TRUE(isCompressed(file));
    EXPECT_EQ(readThroughLayer(file), data);
    EXPECT_FALSE(pathExists(temporaryOf(file)));
}

TEST_F(FileCompressorFailureTest, SourceShrinkingWhileStreamedEndsEarly)
{
    const Path file = dir_ / "shrinking";
    test::writeRawFile(file, textBytes(400000, 4));
    bool cut = false;
    ScopedStepObserver observer([&](std::string_view step) {
        if (step == "write block" && !cut) {
            cut = true;
            // The file is cut to 100000 bytes at the first "write block" step. The first
            // 65536-byte read completes; the next finds 100000 - 65536 = 34464 bytes, which the
            // expected EOF message shows.
            std::filesystem::resize_file(file, 100000);
        }
    });
    EXPECT_EQ(failureOf([&] { compressor_.compressFile(file, 1); }),
              Error(Error::ioError{file, "unexpected EOF (got 34464, expected 65536)"}));
    EXPECT_FALSE(pathExists(temporaryOf(file)));
    EXPECT_FALSE(isCompressed(file));
}

TEST_F(FileCompressorFailureTest, TemporaryFileNameTaken)
{
    dir_.useAsHome();
    const Bytes data = textBytes(30000, 5);
    const Path file = dir_ / "report.txt";
    // The temporary name is the file's name with ".kvtmp" appended, in the same folder.
    const Path temporary = dir_ / "report.txt.kvtmp";

    // Someone else's file: left alone, the operation refused.
    test::writeRawFile(file, data);
    // A temporary name held by a file without the marker attribute is refused as a conflict, and
    // its bytes and the file stay untouched.
    test::writeRawFile(temporary, {'m', 'i', 'n', 'e'});
    EXPECT_EQ(failureOf([&] { compressor_.compressFile(file); }), Error(Error::temporaryFileConflict{temporary}));
    EXPECT_EQ(test::readRawFile(temporary), (Bytes{'m', 'i', 'n', 'e'}));
    EXPECT_EQ(test::readRawFile(file), data);
    std::filesystem::remove(temporary);

    std::filesystem::create_directory(temporary);
    // A directory at the temporary name is likewise refused and left standing.
    EXPECT_EQ(failureOf([&] { compressor_.compressFile(file); }), Error(Error::temporaryFileConflict{temporary}));
    EXPECT_TRUE(std::filesystem::is_directory(temporary));
    std::filesystem::remove(temporary);

    // Someone else's compressed file: not even its stored form is touched.
    makeCompressedFile(temporary, DecmpfsHeader::encode(CompressionType::lzfseRsrc, 70000), textBytes(40000, 9));
    // A compressed file at the temporary name is refused without its stored bytes or its
    // compressed state changing.
    const Bytes storedFork = test::readRawFile(temporary);
    EXPECT_EQ(failureOf([&] { compressor_.compressFile(file); }), Error(Error::temporaryFileConflict{temporary}));
    EXPECT_EQ(test::readRawFile(temporary), storedFork);
    EXPECT_TRUE(isCompressed(temporary));
    std::filesystem::remove(temporary);

    std::filesystem::create_symlink(file, temporary);
    // A symbolic link at the temporary name is refused and not followed or removed.
    EXPECT_EQ(failureOf([&] { compressor_.compressFile(file); }), Error(Error::temporaryFileConflict{temporary}));
    EXPECT_TRUE(std::filesystem::is_symlink(temporary));
    std::filesystem::remove(temporary);

    // Our own leftover (marker with any value, even empty): removed and logged.
    const auto since = std::chrono::system_clock::now() - std::chrono::seconds(1);
    // A leftover carrying the marker attribute, whatever its value, is removed. The loop
    // alternates compress and decompress, so each pass runs one operation and the file ends
    // decompressed with its data intact.
    for (const Bytes& marker : {Bytes{1}, Bytes{}}) {
        test::writeRawFile(temporary, {'o', 'l', 'd'});
        setAttribute(temporary, "com.orbwright.kelvane.kvtmp", marker);
        if (isCompressed(file))
            compressor_.decompressFile(file);
        else
            compressor_.compressFile(file);
        EXPECT_FALSE(pathExists(temporary));
    }
    EXPECT_EQ(readThroughLayer(file), data);
    int debrisLines = 0;
    for (const auto& entry : platform::LogStore::currentProcess().entries(since)) {
        // The log entries are matched as stored, with the path shown as <private>. One entry is
        // expected per removed leftover, 2 in all, counted from one second before the loop.
        if (entry.category == "compression" && entry.message == "removing stale kvtmp debris at <private>")
            ++debrisLines;
    }
    EXPECT_EQ(debrisLines, 2);
}

TEST_F(FileCompressorFailureTest, LeftoverReappearingAfterTheUnlinkIsAConflict)
{
    const Path file = dir_ / "file";
    const Path temporary = temporaryOf(file);
    test::writeRawFile(file, textBytes(30000, 6));
    test::writeRawFile(temporary, {});
    setAttribute(temporary, "com.orbwright.kelvane.kvtmp", {1});
    // Someone puts a folder there between the unlink and the second open.
    ScopedStepObserver observer([&](std::string_view step) {
        if (step == "unlink stale kvtmp")
            std::filesystem::create_directory(temporary);
    });
    // The marked leftover is unlinked, but a directory appears at its name right after the "unlink
    // stale kvtmp" step. The second attempt to take the name must report a conflict and leave both
    // the directory and the file alone.
    EXPECT_EQ(failureOf([&] { compressor_.compressFile(file); }), Error(Error::temporaryFileConflict{temporary}));
    EXPECT_TRUE(std::filesystem::is_directory(temporary));
    EXPECT_FALSE(isCompressed(file));
}

// The temporary file's name taken over by someone else after we created it:
// whatever now stands there is never renamed over the file, never followed and
// never removed, and the file stays exactly as it was.
TEST_F(FileCompressorFailureTest, TemporaryFileReplacedBeforeTheSwapIsNeverRenamedOver)
{
    const Bytes data = textBytes(300000, 12);
    const Path victim = dir_ / "victim";
    const Bytes victimData = textBytes(5000, 13);
    const auto victimAttributes = [&] {
        std::vector<char> names(4096);
        // XATTR_SHOWCOMPRESSION includes the compression attributes in the list. A negative
        // length, meaning an error, is treated as an empty list.
        const ssize_t length = platform::listxattr(victim, names.data(), names.size(), platform::XATTR_SHOWCOMPRESSION);
        return std::string(names.data(), static_cast<std::size_t>(std::max<ssize_t>(length, 0)));
    };
    const Bytes foreign = {'n', 'o', 't', ' ', 'o', 'u', 'r', 's'};

    struct Road {
        const char* name;
        bool decompress;
        std::int64_t threshold;
    };
    // Four roads, two kinds of intruder and three steps make 24 runs. Each run rebuilds the victim
    // and the file from scratch.
    const Road roads[] = {
        {"compress in memory", false, FileCompressor::streamingThreshold},
        {"compress streaming", false, 1},
        {"decompress in memory", true, FileCompressor::streamingThreshold},
        {"decompress streaming", true, 1},
    };
    for (const Road& road : roads) {
        for (const bool asSymlink : {true, false}) {
            for (const std::string_view when : {"create kvtmp", "set flags", "fsync kvtmp"}) {
                SCOPED_TRACE(std::string(road.name) + (asSymlink ? ", symlink" : ", foreign file") + " after " +
                             std::string(when));
                const Path file = dir_ / "file";
                const Path temporary = temporaryOf(file);
                std::filesystem::remove(victim);
                test::writeRawFile(victim, victimData);
                ASSERT_EQ(platform::chmod(victim, 0640), 0);
                ASSERT_EQ(platform::utimensat(victim, timespec{500, 0}, timespec{400, 0}), 0);
                const std::string attributesBefore = victimAttributes();
                test::writeRawFile(file, data);
                ASSERT_EQ(platform::chmod(file, 0604), 0);
                // The decompression roads first compress the file, so there is something to
                // decompress. stored is the file as readRawFile sees it before the run.
                if (road.decompress)
                    compressor_.compressFile(file);
                const Bytes stored = test::readRawFile(file);
                bool swapped = false;
                {
                    ScopedStepObserver observer([&](std::string_view step) {
                        if (step != when || swapped)
                            return;
                        swapped = true;
                        // The real temporary file is moved aside, and a link to the victim or a
                        // foreign file takes its name.
                        std::filesystem::rename(temporary, dir_ / "moved-away");
                        if (asSymlink)
                            std::filesystem::create_symlink(victim, temporary);
                        else
                            test::writeRawFile(temporary, foreign);
                    });
                    const Error error = failureOf([&] {
                        if (road.decompress)
                            compressor_.decompressFile(file, road.threshold);
                        else
                            compressor_.compressFile(file, road.threshold);
                    });
                    // Only the latest step pins the error kind. After the earlier steps the run
                    // must still fail and leave everything intact, but the kind reported is not
                    // checked.
                    if (when == "fsync kvtmp") {
                        EXPECT_EQ(error, Error(Error::temporaryFileConflict{temporary}));
                    }
                }
                ASSERT_TRUE(swapped);
                EXPECT_FALSE(std::filesystem::is_symlink(file));
                EXPECT_EQ(test::readRawFile(file), stored);
                EXPECT_EQ(isCompressed(file), road.decompress);
                EXPECT_EQ(readThroughLayer(file), data);
                if (asSymlink)
                    EXPECT_TRUE(std::filesystem::is_symlink(temporary));
                else
                    EXPECT_EQ(test::readRawFile(temporary), foreign);
                const platform::FileStat victimNow = statOf(victim);
                EXPECT_EQ(test::readRawFile(victim), victimData);
                // The victim must keep its data, no flags, mode 0640, modification time 400 and
                // its attribute list. The list shows whether anything was compressed into it.
                EXPECT_EQ(victimNow.flags, 0u);
                EXPECT_EQ(victimNow.mode & 07777, 0640u);
                EXPECT_EQ(victimNow.mtime.tv_sec, 400);
                EXPECT_EQ(victimAttributes(), attributesBefore);
                std::filesystem::remove(temporary);
                std::filesystem::remove(dir_ / "moved-away");
                std::filesystem::remove(file);
            }
        }
    }
}

// Writes that fail part-way (a file-size limit here, a full disk in the field)
// end every road with a failure; the file is left exactly as it was and no
// temporary file remains.
TEST_F(FileCompressorFailureTest, WritesFailingPartWayLeaveTheFileAsItWas)
{
    // Both files hold 300000 bytes. compressed is compressed before the limit is set, so the
    // decompression roads have input.
    const Bytes data = noisyBytes(300000, 14);
    const Path file = dir_ / "file";
    const Path compressed = dir_ / "compressed";
    test::writeRawFile(file, data);
    test::writeRawFile(compressed, data);
    compressor_.compressFile(compressed);
    const Bytes storedCompressed = test::readRawFile(compressed);

    struct rlimit previous {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // SIGXFSZ is ignored, so a write past the limit fails with an error instead of ending the
    // process.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = previous;
    limited.rlim_cur = 100000;
    // Only the soft limit drops, to 100000 bytes. The previous limits are restored after the four
    // roads.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const auto expectIoError = [&](auto call, const char* road) {
        SCOPED_TRACE(road);
        const Error error = failureOf(call);
        // Every road must end with ioError, whether the limit is hit in memory or while streaming.
        EXPECT_EQ(error.kind(), Error::Kind::ioError) << error.description();
    };
    expectIoError([&] { compressor_.compressFile(file); }, "compress in memory");
    expectIoError([&] { compressor_.compressFile(file, 1); }, "compress streaming");
    expectIoError([&] { compressor_.decompressFile(compressed); }, "decompress in memory");
    expectIoError([&] { compressor_.decompressFile(compressed, 1); }, "decompress streaming");
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(test::readRawFile(file), data);
    EXPECT_FALSE(isCompressed(file));
    // The compressed file keeps its stored form and still decompresses to the original data.
    EXPECT_EQ(test::readRawFile(compressed), storedCompressed);
    EXPECT_EQ(readThroughLayer(compressed), data);
    EXPECT_FALSE(pathExists(temporaryOf(file)));
    EXPECT_FALSE(pathExists(temporaryOf(compressed)));
}

// The file swapped for a link to another file right after its snapshot: the
// lock is never taken on the link's target and nothing of the target is read
// into a temporary file.
TEST_F(FileCompressorFailureTest, FileSwappedForALinkAfterTheSnapshotIsNeverFollowed)
{
    const Path secret = dir_ / "secret";
    const Bytes secretData = textBytes(40000, 15);
    test::writeRawFile(secret, secretData);
    const Path file = dir_ / "file";

    for (const std::int64_t threshold : {FileCompressor::streamingThreshold, std::int64_t{1}}) {
        SCOPED_TRACE(threshold);
        test::writeRawFile(file, textBytes(40000, 16));
        std::vector<std::string> steps;
        {
            ScopedStepObserver observer([&](std::string_view step) {
                steps.emplace_back(step);
                // Only the first "lstat" step swaps the file for a link to secret, on each of the
                // two roads.
                if (step == "lstat" && steps.size() == 1) {
                    std::filesystem::remove(file);
                    std::filesystem::create_symlink(secret, file);
                }
            });
            EXPECT_EQ(failureOf([&] { compressor_.compressFile(file, threshold); }),
                      Error(Error::fileChangedDuringOperation{file}));
        }
        // No step is reported after the lstat. The change is caught before any lock, read or
        // temporary file.
        EXPECT_EQ(steps, std::vector<std::string>{"lstat"});
        EXPECT_TRUE(std::filesystem::is_symlink(file));
        EXPECT_EQ(test::readRawFile(secret), secretData);
        // The link's target keeps its bytes and is never compressed.
        EXPECT_FALSE(isCompressed(secret));
        std::filesystem::remove(file);
    }
}

}  // namespace
}  // namespace kelvane::engine
