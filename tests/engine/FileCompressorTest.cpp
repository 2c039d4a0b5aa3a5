// SPDX-License-Identifier: MIT
#include "engine/DecmpfsResourceFork.h"
#include "engine/FileCompressionError.h"
#include "engine/FileCompressionInspector.h"
#include "engine/FileCompressor.h"
#include "engine/PayloadCodec.h"
#include "platform/Acl.h"

#include "EngineFixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvane::engine {
namespace {

using namespace fixtures;

// Everything a swap must carry over, read through the layer.
struct Metadata {
    // The fields hold what the file's stat, ACL and extended attributes say, so two snapshots of
    // one file can be compared field by field.
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
    std::uint32_t flags = 0;
    timespec atime{}, mtime{}, birthtime{};
    std::string acl;
    std::vector<std::pair<std::string, Bytes>> attributes;

    static Metadata of(const Path& path)
    {
        const platform::FileStat st = statOf(path);
        // The ACL and the attributes start empty here and are filled below from their own calls.
        Metadata m{st.uid, st.gid, st.mode, st.flags, st.atime, st.mtime, st.birthtime, {}, {}};
        m.acl = platform::aclGetFileExtended(path).toText();
        std::vector<char> names(4096);
        // The names come back as one buffer of NUL-terminated strings; a length of zero or less
        // means no attributes or a failed call, and then the loop never runs.
        const ssize_t length = platform::listxattr(path, names.data(), names.size(), 0);
        for (std::size_t i = 0; length > 0 && i < static_cast<std::size_t>(length);) {
            const std::string name(names.data() + i);
            // Step past the name and its terminating NUL to the start of the next name.
            i += name.size() + 1;
            // An attribute that cannot be read is recorded as the one-byte value 0xEE, so it never
            // compares equal to a real empty attribute such as "com.example.empty".
            m.attributes.emplace_back(name, attribute(path, name).value_or(Bytes{0xEE}));
        }
        // Sorted so that the order in which the file system lists names cannot make two snapshots
        // differ.
        std::sort(m.attributes.begin(), m.attributes.end());
        return m;
    }
};

// The expected flags are passed in rather than taken from `before`, because compressing adds
// UF_COMPRESSED and decompressing removes it.
void expectSameMetadata(const Metadata& before, const Metadata& after, std::uint32_t expectedFlags)
{
    EXPECT_EQ(after.uid, before.uid);
    EXPECT_EQ(after.gid, before.gid);
    EXPECT_EQ(after.mode, before.mode);
    EXPECT_EQ(after.flags, expectedFlags);
    // Seconds and nanoseconds are compared separately, so a time that is only rounded to the
    // second still fails.
    EXPECT_EQ(after.atime.tv_sec, before.atime.tv_sec);
    EXPECT_EQ(after.atime.tv_nsec, before.atime.tv_nsec);
    EXPECT_EQ(after.mtime.tv_sec, before.mtime.tv_sec);
    EXPECT_EQ(after.mtime.tv_nsec, before.mtime.tv_nsec);
    EXPECT_EQ(after.birthtime.tv_sec, before.birthtime.tv_sec);
    EXPECT_EQ(after.birthtime.tv_nsec, before.birthtime.tv_nsec);
    EXPECT_EQ(after.acl, before.acl);
    EXPECT_EQ(after.attributes, before.attributes);
}

// A file left as it was: reading it may move its access time, as any reader's
// does; everything else stays.
void expectUntouchedMetadata(const Metadata& before, Metadata after, std::uint32_t expectedFlags)
{
    // Copying the old access time over the new one leaves it out of the comparison.
    after.atime = before.atime;
    expectSameMetadata(before, after, expectedFlags);
}

// Owner, mode, times, creation date, flags, two attributes (one empty) and an ACL.
// Only root can give the file another owner; anyone else compresses their own
// files, so for them the owner stays theirs and the rest is checked all the same.
void decorate(const Path& path)
{
    // chown to another owner only succeeds for root, so other users skip it and keep their own uid
    // and gid.
    if (::geteuid() == 0) {
        ASSERT_EQ(platform::chown(path, 1234, 2345), 0) << errno;
    }
    setAttribute(path, "com.example.note", {'k', 'e', 'p', 't'});
    setAttribute(path, "com.example.empty", {});
    // The named-user entry makes this an extended ACL, not one that the mode bits alone could
    // express.
    const platform::Acl acl = platform::Acl::fromText("user::rw-\nuser:4321:r--\ngroup::r--\nmask::r--\nother::---\n");
    ASSERT_TRUE(acl.valid());
    ASSERT_EQ(platform::aclSetFileExtended(path, acl), 0) << errno;
    // The mode is set after the ACL, so it has the final say on the permission bits the snapshot
    // records.
    ASSERT_EQ(platform::chmod(path, 0640), 0);
    ASSERT_EQ(platform::setCreationDate(path, timespec{1000000000, 123456789}), 0) << errno;
    // UF_HIDDEN becomes the only flag, which is why later checks expect UF_HIDDEN, or UF_HIDDEN
    // plus UF_COMPRESSED.
    ASSERT_EQ(platform::chflags(path, platform::UF_HIDDEN), 0) << errno;
    // The times are set last, so no later step of the decoration moves them.
    ASSERT_EQ(platform::utimensat(path, timespec{1500000000, 111}, timespec{1600000000, 999999999}), 0);
}

// Reads a little-endian 32-bit value from the first four bytes; at() throws if fewer than four
// exist.
std::uint32_t le32(const Bytes& bytes)
{
    return static_cast<std::uint32_t>(bytes.at(0)) | static_cast<std::uint32_t>(bytes.at(1)) << 8 |
           static_cast<std::uint32_t>(bytes.at(2)) << 16 | static_cast<std::uint32_t>(bytes.at(3)) << 24;
}

void expectNoLeftovers(const Path& path)
{
    // Whichever road was taken, neither the temporary sibling nor the marker attribute may outlive
    // the call.
    EXPECT_FALSE(pathExists(temporaryOf(path)));
    EXPECT_FALSE(attribute(path, "com.orbwright.kelvane.kvtmp").has_value());
}

class CorpusRoundTrip : public ::testing::TestWithParam<std::int64_t> {};

TEST_P(CorpusRoundTrip, EveryFileByteForByteWithItsMetadata)
{
    // Either the default streaming threshold or 64 KiB, so each corpus file is run once per road.
    const std::int64_t threshold = GetParam();
    const FileCompressor compressor;
    test::TempDir dir;
    // Their forks would not be smaller than the files: left as they are.
    const std::set<Path> incompressible = {"random.bin", "precompressed-gzip.bin"};
    int files = 0;
    // Only the .bin files count; other files in the corpus directory are skipped and do not change
    // the total checked at the end.
    for (const auto& entry : std::filesystem::directory_iterator(test::corpusDir())) {
        if (entry.path().extension() != ".bin")
            continue;
        ++files;
        SCOPED_TRACE(entry.path().filename().string());
        const Bytes original = test::readRawFile(entry.path());
        const Path file = dir / entry.path().filename().string();
        test::writeRawFile(file, original);
        // The decorated copy in the temporary directory is what gets compressed; the corpus file
        // itself is only read.
        decorate(file);
        const Metadata before = Metadata::of(file);

        if (incompressible.contains(entry.path().filename())) {
            // `thrown` returns the error the call raised, so the test compares the exact variant
            // and path.
            EXPECT_EQ(thrown<FileCompressionError>([&] { compressor.compressFile(file, threshold); }),
                      FileCompressionError(FileCompressionError::compressionDidNotReduceSize{file}));
            EXPECT_EQ(test::readRawFile(file), original);
            expectUntouchedMetadata(before, Metadata::of(file), platform::UF_HIDDEN);
            expectNoLeftovers(file);
            continue;
        }
        const CompressionResult compressed = compressor.compressFile(file, threshold);
        // Taken at once, because readThroughLayer below counts as a read and may move the access
        // time.
        const Metadata afterCompression = Metadata::of(file);  // before any read moves the access time
        EXPECT_EQ(compressed.url, file);
        EXPECT_EQ(compressed.bytesBefore, static_cast<std::int64_t>(original.size()));
        EXPECT_EQ(compressed.algorithm, CompressionType::lzfseRsrc);
        // st_blocks counts 512-byte units, so the reported size after compression is the space the
        // file actually takes.
        EXPECT_EQ(compressed.bytesAfter, statOf(file).blocks * 512);
        EXPECT_EQ(readThroughLayer(file), original);
        // On the fork road the decmpfs attribute holds only a header naming the type and the
        // logical size; the data lives in the fork.
        EXPECT_EQ(attribute(file, platform::kDecmpfsXattrName),
                  DecmpfsHeader::encode(CompressionType::lzfseRsrc, original.size()));
        const auto fork = attribute(file, platform::kResourceForkXattrName);
        ASSERT_TRUE(fork.has_value());
        EXPECT_EQ(DecmpfsResourceFork::decode(*fork, original.size()), original);
        EXPECT_EQ(FileCompressionInspector().inspect(file).status,
                  FileCompressionStatus(FileCompressionStatus::compressed{CompressionType::lzfseRsrc, original.size()}));
        // Everything decorate set must survive the swap; the flags differ only by the added
        // UF_COMPRESSED.
        expectSameMetadata(before, afterCompression, platform::UF_HIDDEN | platform::UF_COMPRESSED);
        expectNoLeftovers(file);

        // The reads above moved the access time: compare with what the file has now.
        const Metadata beforeDecompression = Metadata::of(file);
        const CompressionResult decompressed = compressor.decompressFile(file, threshold);
        const Metadata afterDecompression = Metadata::of(file);
        // Decompression reports the logical size both before and after, and no algorithm.
        EXPECT_EQ(decompressed, (CompressionResult{file, compressed.bytesBefore, compressed.bytesBefore, std::nullopt}));
        // readRawFile reads the data stream directly, without the layer, so this shows the bytes
        // were written back.
        EXPECT_EQ(test::readRawFile(file), original) << "the data stream itself holds the bytes again";
        EXPECT_FALSE(attribute(file, platform::kDecmpfsXattrName).has_value());
        EXPECT_FALSE(attribute(file, platform::kResourceForkXattrName).has_value());
        // Compared with the snapshot taken just before decompression, because the checks after
        // compressing moved the access time.
        expectSameMetadata(beforeDecompression, afterDecompression, platform::UF_HIDDEN);
        expectNoLeftovers(file);
    }
    // The corpus is expected to hold nine .bin files; a missing file would otherwise pass
    // unnoticed.
    EXPECT_EQ(files, 9);
}

// At the default threshold every corpus file stays in memory; at 65536 any file of 64 KiB or more
// streams. The names follow that split.
INSTANTIATE_TEST_SUITE_P(BothRoads, CorpusRoundTrip,
                         ::testing::Values(FileCompressor::streamingThreshold, std::int64_t{65536}),
                         [](const auto& info) { return info.param == 65536 ? "Streaming" : "InMemory"; });

TEST(FileCompressorTest, ChoosesInlineOrForkByTheEncodedSize)
{
    const FileCompressor compressor;
    test::TempDir dir;
    struct Case {
        const char* name;
        Bytes data;
        // An empty optional marks a case that must be refused with compressionDidNotReduceSize.
        std::optional<CompressionType> algorithm;  // none: compressionDidNotReduceSize
    };
    const Case cases[] = {
        {"text-16384", textBytes(16384, 1), CompressionType::lzfseAttr},
        {"text-16385", textBytes(16385, 2), CompressionType::lzfseRsrc},
        {"random-16384", randomBytes(16384, 3), std::nullopt},  // too large inline; the fork does not shrink either
        {"random-5000", randomBytes(5000, 4), std::nullopt},
        {"noisy-12000", noisyBytes(12000, 4), CompressionType::lzfseRsrc},  // too large inline, the fork shrinks
        {"random-3000", randomBytes(3000, 5), std::nullopt},  // fits inline but does not shrink
        {"text-100", textBytes(100, 6), CompressionType::lzfseAttr},
        {"empty", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Path file = dir / c.name;
        test::writeRawFile(file, c.data);
        if (!c.algorithm) {
            // If compressFile throws nothing, the lambda returns an ioError holding "no failure",
            // which cannot equal the expected error, so the expectation fails instead of the test
            // crashing.
            EXPECT_EQ(
                [&] {
                    try {
                        compressor.compressFile(file);
                    } catch (const FileCompressionError& error) {
                        return error;
                    }
                    return FileCompressionError(FileCompressionError::ioError{file, "no failure"});
                }(),
                FileCompressionError(FileCompressionError::compressionDidNotReduceSize{file}));
            EXPECT_EQ(test::readRawFile(file), c.data);
            EXPECT_FALSE(isCompressed(file));
            expectNoLeftovers(file);
            continue;
        }
        const CompressionResult result = compressor.compressFile(file);
        EXPECT_EQ(result.algorithm, c.algorithm);
        // A missing attribute becomes empty bytes, so the parse check fails rather than
        // dereferencing an empty optional.
        const Bytes decmpfs = attribute(file, platform::kDecmpfsXattrName).value_or(Bytes{});
        EXPECT_EQ(DecmpfsHeader::parse(decmpfs), (DecmpfsHeader{*c.algorithm, c.data.size()}));
        if (*c.algorithm == CompressionType::lzfseAttr) {
            // The inline road keeps header and stream together in the one attribute, so the
            // attribute as a whole must stay within this bound.
            EXPECT_LE(decmpfs.size(), 3802u);
            // Either no fork or an empty one is accepted; only a fork with bytes in it would be
            // wrong.
            EXPECT_FALSE(attribute(file, platform::kResourceForkXattrName).value_or(Bytes{}).size() > 0);
        } else {
            // On the fork road the attribute is the 16-byte header alone.
            EXPECT_EQ(decmpfs.size(), 16u);
        }
        EXPECT_EQ(readThroughLayer(file), c.data);
        // Decompression reports the logical size as its size afterwards.
        EXPECT_EQ(compressor.decompressFile(file).bytesAfter, static_cast<std::int64_t>(c.data.size()));
        EXPECT_EQ(test::readRawFile(file), c.data);
    }
}

TEST(FileCompressorTest, ThresholdPicksTheRoadForBothDirections)
{
    EXPECT_EQ(FileCompressor::streamingThreshold, 16777216);
    const FileCompressor compressor;
    test::TempDir dir;
    std::vector<std::string> steps;
    // Every step the engine names is recorded, and `count` tallies one step name over what was
    // recorded.
    ScopedStepObserver observer([&](std::string_view step) { steps.emplace_back(step); });
    auto count = [&](std::string_view name) { return std::count(steps.begin(), steps.end(), name); };

    // Just below the threshold: in memory, no block-by-block writes.
    const Path below = dir / "below";
    // 199,999 bytes is one under the 200,000 threshold passed below, so both directions take the
    // in-memory road.
    const Bytes belowData = textBytes(199999, 7);
    test::writeRawFile(below, belowData);
    compressor.compressFile(below, 200000);
    EXPECT_EQ(count("write block"), 0);
    EXPECT_EQ(readThroughLayer(below), belowData);
    steps.clear();
    compressor.decompressFile(below, 200000);
    EXPECT_EQ(count("write chunk"), 0);
    // The in-memory road writes the decoded data back in a single step.
    EXPECT_EQ(count("write data"), 1);

    // At the default threshold exactly: 256 blocks, then four 4 MiB chunks back.
    const Path at = dir / "at";
    // A file exactly at the threshold streams, so a size equal to the threshold counts as large.
    const Bytes atData = textBytes(16777216, 8);
    test::writeRawFile(at, atData);
    steps.clear();
    const CompressionResult result = compressor.compressFile(at);
    // 16,777,216 bytes in blocks of 65,536 gives 256 blocks, each written as its own step.
    EXPECT_EQ(count("write block"), 256);
    EXPECT_EQ(result.algorithm, CompressionType::lzfseRsrc);
    EXPECT_LT(result.bytesAfter, result.bytesBefore / 2);
    // A missing fork becomes four zero bytes, so le32 reads 0 and the expectation fails instead of
    // throwing.
    const auto fork = attribute(at, platform::kResourceForkXattrName).value_or(Bytes(4, 0));
    // 256 blocks need 257 little-endian offsets of four bytes each, so the first word equals the
    // table's length, 257 × 4 = 1028.
    EXPECT_EQ(le32(fork), 1028u) << "257 offsets";
    steps.clear();
    compressor.decompressFile(at);
    // 16 MiB written back in 4 MiB chunks takes four writes.
    EXPECT_EQ(count("write chunk"), 4);
    EXPECT_EQ(test::readRawFile(at), atData);
}

// Compressed and decompressed again, a file takes the blocks it took before
// on both roads: the records the replacement carries (its creation date)
// stay in the inode, not in a block of attributes of their own.
TEST(FileCompressorTest, ADecompressedFileTakesTheBlocksItTookBefore)
{
    const FileCompressor compressor;
    test::TempDir dir;
    // Raw stat is used here to read st_blocks straight from the system call.
    const auto blocks = [](const Path& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0);
        return st.st_blocks;
    };
    // With the threshold of 200,000 used below, 20,000 bytes stays in memory and 300,000 streams.
    for (const std::size_t size : {20000u, 300000u}) {  // in memory, streamed
        const Path file = dir / ("f" + std::to_string(size));
        test::writeRawFile(file, textBytes(size, 11));
        const auto before = blocks(file);
        // The creation date is taken before compressing, because a replacement file would
        // otherwise carry a new one.
        const timespec born = statOf(file).birthtime;
        compressor.compressFile(file, 200000);
        ASSERT_TRUE(isCompressed(file));
        compressor.decompressFile(file, 200000);
        ASSERT_FALSE(isCompressed(file));
        // Equal block counts show that the round trip leaves no extra blocks behind, such as a
        // block of attributes.
        EXPECT_EQ(blocks(file), before) << size;
        EXPECT_EQ(statOf(file).birthtime.tv_sec, born.tv_sec) << size;
        EXPECT_EQ(statOf(file).birthtime.tv_nsec, born.tv_nsec) << size;
    }
}

TEST(FileCompressorTest, StreamingForkEqualsTheInMemoryFork)
{
    const FileCompressor compressor;
    test::TempDir dir;
    const Bytes data = textBytes(300000, 9);
    const Path streamed = dir / "streamed";
    const Path inMemory = dir / "in-memory";
    test::writeRawFile(streamed, data);
    test::writeRawFile(inMemory, data);
    // A threshold of 1 forces the streamed road, while the default keeps 300,000 bytes in memory;
    // both forks must match a plain encode byte for byte.
    compressor.compressFile(streamed, 1);
    compressor.compressFile(inMemory);
    const auto fork = attribute(streamed, platform::kResourceForkXattrName);
    ASSERT_TRUE(fork.has_value());
    EXPECT_EQ(fork, attribute(inMemory, platform::kResourceForkXattrName));
    EXPECT_EQ(fork, DecmpfsResourceFork::encode(data));
}

// Bytes that do not shrink: the first bytes of the corpus's gzip file,
// repeated as often as needed (its 64 KiB blocks are coded independently).
Bytes gzipBytes(std::size_t count)
{
    // The corpus gzip file is read on every call and repeated to reach the requested length.
    const Bytes gzip = test::readRawFile(test::corpusDir() / "precompressed-gzip.bin");
    Bytes out;
    out.reserve(count);
    while (out.size() < count)
        out.insert(out.end(), gzip.begin(), gzip.begin() + static_cast<std::ptrdiff_t>(std::min(gzip.size(), count - out.size())));
    return out;
}

TEST(FileCompressorTest, FilesThatDoNotShrinkAreLeftAsTheyWereOnEveryRoad)
{
    const FileCompressor compressor;
    test::TempDir dir;
    struct Case {
        std::string name;
        Bytes data;
    };
    // One full 64 KiB block past the streaming threshold plus a 7-byte partial block, so the
    // streamed road also meets a short last block.
    const std::size_t aboveThreshold = FileCompressor::streamingThreshold + 65536 + 7;
    const Case cases[] = {
        {"random-20k", randomBytes(20 << 10, 31)},         {"gzip-20k", gzipBytes(20 << 10)},
        {"random-1m", randomBytes(1 << 20, 32)},           {"gzip-1m", gzipBytes(1 << 20)},
        {"random-streamed", randomBytes(aboveThreshold, 33)}, {"gzip-streamed", gzipBytes(aboveThreshold)},
    };
    for (const Case& c : cases) {
        // The small ones also down the streaming road.
        for (const std::int64_t threshold : {FileCompressor::streamingThreshold, std::int64_t{65536}}) {
            SCOPED_TRACE(c.name + " threshold " + std::to_string(threshold));
            // The same path is written anew on each round, so each attempt starts from the
            // original bytes.
            const Path file = dir / c.name;
            test::writeRawFile(file, c.data);
            decorate(file);
            const Metadata before = Metadata::of(file);
            const platform::FileStat statBefore = statOf(file);
            std::vector<std::string> steps;
            {
                ScopedStepObserver observer([&](std::string_view step) { steps.emplace_back(step); });
                EXPECT_EQ(thrown<FileCompressionError>([&] { compressor.compressFile(file, threshold); }),
                          FileCompressionError(FileCompressionError::compressionDidNotReduceSize{file}));
            }
            // A refusal must never swap in a replacement: no rename step may happen.
            EXPECT_EQ(std::count(steps.begin(), steps.end(), "rename"), 0);
            EXPECT_EQ(test::readRawFile(file), c.data);
            expectUntouchedMetadata(before, Metadata::of(file), platform::UF_HIDDEN);
            // The same inode number shows the original file was left in place.
            EXPECT_EQ(statOf(file).ino, statBefore.ino) << "the file itself, never a replacement";
            expectNoLeftovers(file);
            // A file at or above the default threshold already streamed on the first round, so the
            // 64 KiB round would repeat it.
            if (c.data.size() >= static_cast<std::size_t>(FileCompressor::streamingThreshold))
                break;
        }
    }
}

// The encoder's work on a file that does not shrink, counted in bytes handed
// to it and blocks written: a file that may go inline is encoded once for
// both layouts, and the streamed road stops at the block that settles the
// refusal. A file that shrinks only in its last block still compresses, into
// the same fork as a plain encoding of it.
TEST(FileCompressorTest, AFileThatDoesNotShrinkCostsOneEncodingUpToTheBlockThatSettlesIt)
{
    const FileCompressor compressor;
    test::TempDir dir;
    const auto refusal = [&](const Path& file, std::int64_t threshold) {
        return thrown<FileCompressionError>([&] { compressor.compressFile(file, threshold); });
    };
    struct Refused {
        std::string name;
        Bytes data;
        std::int64_t threshold;
        std::uint64_t encoded;     // bytes handed to the encoder
        std::size_t blocksWritten;  // streamed road
    };
    // One block of the resource fork's layout, the unit the streamed road encodes and writes.
    const std::size_t block = DecmpfsResourceFork::chunkSize;
    // In memory each refused file is encoded exactly once, as many bytes as it holds. Streamed,
    // four blocks are encoded but only three are written before the refusal.
    const Refused refused[] = {
        {"random-3000", randomBytes(3000, 51), FileCompressor::streamingThreshold, 3000, 0},
        {"random-10000", randomBytes(10000, 52), FileCompressor::streamingThreshold, 10000, 0},
        {"random-4-blocks", randomBytes(4 * block, 53), FileCompressor::streamingThreshold, 4 * block, 0},
        {"random-4-blocks-streamed", randomBytes(4 * block, 53), 1, 4 * block, 3},
    };
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.name);
        const Path file = dir / c.name;
        test::writeRawFile(file, c.data);
        std::size_t blocksWritten = 0;
        // The counter is per thread, so the difference counts only what this test's call encoded.
        const std::uint64_t before = PayloadCodec::bytesEncodedOnThisThread();
        {
            // The bool adds one for each "write block" step and nothing for any other step.
            ScopedStepObserver observer([&](std::string_view step) { blocksWritten += step == "write block"; });
            EXPECT_EQ(refusal(file, c.threshold),
                      FileCompressionError(FileCompressionError::compressionDidNotReduceSize{file}));
        }
        EXPECT_EQ(PayloadCodec::bytesEncodedOnThisThread() - before, c.encoded);
        EXPECT_EQ(blocksWritten, c.blocksWritten);
        EXPECT_EQ(test::readRawFile(file), c.data);
        EXPECT_FALSE(isCompressed(file));
        expectNoLeftovers(file);
    }

    // Appends zeros to a copy of the data, giving files whose only compressible part is their end.
    const auto thenZeros = [](Bytes data, std::size_t zeros) {
        data.resize(data.size() + zeros, 0);
        return data;
    };
    // Three random blocks, then a block of zeros: 4 × block bytes, of which only the last block
    // shrinks.
    const Bytes shrinksAtItsEnd = thenZeros(randomBytes(3 * block, 54), block);
    // 9,000 random bytes and 3,000 zeros make 12,000 bytes, less than one block.
    const Bytes smallShrinksAtItsEnd = thenZeros(randomBytes(9000, 55), 3000);
    for (const Bytes* data : {&shrinksAtItsEnd, &smallShrinksAtItsEnd}) {
        for (const std::int64_t threshold : {FileCompressor::streamingThreshold, std::int64_t{1}}) {
            SCOPED_TRACE(std::to_string(data->size()) + " bytes, threshold " + std::to_string(threshold));
            const Path file = dir / "shrinks-at-its-end";
            test::writeRawFile(file, *data);
            EXPECT_EQ(compressor.compressFile(file, threshold).algorithm, CompressionType::lzfseRsrc);
            // Both roads must give the same fork as a plain encoding of the whole file.
            EXPECT_EQ(attribute(file, platform::kResourceForkXattrName), DecmpfsResourceFork::encode(*data));
            EXPECT_EQ(readThroughLayer(file), *data);
            // Removed so that the next round writes a fresh file at the same path.
            std::filesystem::remove(file);
        }
    }
}

// Random bytes, then zeros: the zeros cost the fork almost nothing, so each
// one more brings the fork a byte closer to the file's size. Finds the files
// whose fork is exactly one byte shorter than, and exactly as long as, the file.
TEST(FileCompressorTest, AForkOneByteSmallerIsKeptAndOneOfTheSameSizeIsNot)
{
    const FileCompressor compressor;
    test::TempDir dir;
    std::optional<Bytes> oneShorter;
    std::optional<Bytes> sameSize;
    // Zeros are added one at a time, up to 4,095, and the search stops once both edge files are
    // found.
    for (std::size_t zeros = 0; zeros < 4096 && !(oneShorter && sameSize); ++zeros) {
        // The same seed gives the same 30,000 random bytes each time, so the files differ only in
        // their number of zeros.
        Bytes data = randomBytes(30000, 40);
        data.resize(data.size() + zeros, 0);
        const std::size_t fork = DecmpfsResourceFork::encode(data).size();
        // Only the first match is kept; later sizes that also fit are ignored.
        if (fork + 1 == data.size() && !oneShorter)
            oneShorter = data;
        if (fork == data.size() && !sameSize)
            sameSize = data;
    }
    // Without both files the edge cannot be tested, so the test stops here.
    ASSERT_TRUE(oneShorter && sameSize) << "no file found at the edge";
    // Both files are far below the default threshold and stay in memory there; a threshold of 1
    // streams them.
    for (const std::int64_t threshold : {FileCompressor::streamingThreshold, std::int64_t{1}}) {
        SCOPED_TRACE("threshold " + std::to_string(threshold));
        const Path kept = dir / "one-byte-shorter";
        test::writeRawFile(kept, *oneShorter);
        const CompressionResult result = compressor.compressFile(kept, threshold);
        EXPECT_EQ(result.algorithm, CompressionType::lzfseRsrc);
        // A fork one byte shorter than the file is enough to keep the compression.
        EXPECT_EQ(attribute(kept, platform::kResourceForkXattrName).value_or(Bytes{}).size(), oneShorter->size() - 1);
        EXPECT_EQ(readThroughLayer(kept), *oneShorter);
        compressor.decompressFile(kept, threshold);
        EXPECT_EQ(test::readRawFile(kept), *oneShorter);

        const Path left = dir / "same-size";
        test::writeRawFile(left, *sameSize);
        // A fork as long as the file is refused: it has to be strictly smaller.
        EXPECT_EQ(thrown<FileCompressionError>([&] { compressor.compressFile(left, threshold); }),
                  FileCompressionError(FileCompressionError::compressionDidNotReduceSize{left}));
        EXPECT_EQ(test::readRawFile(left), *sameSize);
        EXPECT_FALSE(isCompressed(left));
        expectNoLeftovers(left);
    }
}

// Another program appended to a compressed file (outside any mount): the file
// reads, inspects and decompresses as the original followed by what was appended.
TEST(FileCompressorTest, AFileAnotherProgramAppendedToDecompressesToTheOriginalAndTheAppendedBytes)
{
    const FileCompressor compressor;
    test::TempDir dir;
    const Bytes data = textBytes(300000, 50);
    // 300,000 bytes plus 70,001 appended bytes give a logical size of 370,001.
    const Bytes tail = textBytes(70001, 51);
    Bytes expected = data;
    expected.insert(expected.end(), tail.begin(), tail.end());
    for (const std::int64_t threshold : {FileCompressor::streamingThreshold, std::int64_t{65536}}) {
        SCOPED_TRACE("threshold " + std::to_string(threshold));
        // One path per threshold, so the second round does not start from the first round's
        // appended file.
        const Path file = dir / ("appended-" + std::to_string(threshold));
        test::writeRawFile(file, data);
        decorate(file);
        compressor.compressFile(file, threshold);
        {
            // Appending through a plain stream writes to the raw data stream, next to the
            // compressed data rather than into it.
            std::ofstream out(file, std::ios::binary | std::ios::app);  // bypasses the layer
            out.write(reinterpret_cast<const char*>(tail.data()), static_cast<std::streamsize>(tail.size()));
        }

        // The inspector must count the appended bytes in the logical size and still report the
        // file as compressed.
        const FileCompressionInfo info = FileCompressionInspector().inspect(file);
        EXPECT_EQ(info.logicalSize, expected.size());
        EXPECT_EQ(info.status.kind(), FileCompressionStatus::Kind::compressed);
        EXPECT_EQ(readThroughLayer(file), expected);

        const Metadata before = Metadata::of(file);
        const CompressionResult result = compressor.decompressFile(file, threshold);
        // Only UF_HIDDEN is expected, because decompression clears UF_COMPRESSED.
        expectSameMetadata(before, Metadata::of(file), platform::UF_HIDDEN);  // before a read moves the access time
        // The sizes before and after both count the appended bytes, 370,001 in all.
        EXPECT_EQ(result.bytesBefore, static_cast<std::int64_t>(expected.size()));
        EXPECT_EQ(result.bytesAfter, static_cast<std::int64_t>(expected.size()));
        EXPECT_EQ(test::readRawFile(file), expected) << "a plain file of the original and the appended bytes";
        expectNoLeftovers(file);
    }
}

}  // namespace
}  // namespace kelvane::engine
