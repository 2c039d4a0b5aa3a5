// SPDX-License-Identifier: MIT
#include "platform/FileHandle.h"
#include "platform/FileSystem.h"
#include "platform/StoredForms.h"

#include "codec/LittleEndian.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sys/xattr.h>

namespace kelvane::platform {
namespace {

// Copies the characters of the view into a Bytes with no terminator, so short records and payloads
// can be written as literals.
Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Returns 0 when the whole file reads and otherwise the errno that readWholeFile left behind. A
// failing case can then be checked against EIO in one expression. errno is read right after the
// call, before anything else can overwrite it.
int readError(const std::filesystem::path& path)
{
    Bytes out;
    if (readWholeFile(path, out) == 0)
        return 0;
    return errno;
}

// Puts one byte in front of the payload. The "StoredRaw" and "V2" cases use it to build records
// whose payload is a marker followed by the bytes as they are. For example, a marker and 3000
// bytes make a 3001-byte payload.
Bytes withMarker(std::uint8_t marker, const Bytes& raw)
{
    Bytes out{marker};
    out.insert(out.end(), raw.begin(), raw.end());
    return out;
}

// Each inline record kind must read back as the same 3000 sample bytes: whole, in chunks, and with
// lstat reporting the decompressed size rather than the empty data stream.
TEST(FileHandleTest, InlineTypesReadBackDecompressed)
{
    TempDir dir;
    const Bytes small = test::sampleText(3000, 1);
    struct Case {
        const char* name;
        Bytes record;
    };
    const Case cases[] = {
        {"raw", test::decmpfsHeader(1, small.size()) + small},
        {"rawV2", test::decmpfsHeader(9, small.size()) + withMarker(0xff, small)},
        {"zlib", test::decmpfsHeader(3, small.size()) + test::zlib(small)},
        {"zlibStoredRaw", test::decmpfsHeader(3, small.size()) + withMarker(0xff, small)},
        {"lzvn", test::decmpfsHeader(7, small.size()) + test::lzvn(small)},
        {"lzvnStoredRaw", test::decmpfsHeader(7, small.size()) + withMarker(0x06, small)},
        {"lzfse", test::decmpfsHeader(11, small.size()) + test::lzfse(small)},
    };
    for (const Case& c : cases) {
        const auto file = dir / c.name;
        test::storeCompressed(file, c.record);
        Bytes back;
        ASSERT_EQ(readWholeFile(file, back), 0) << c.name << " errno=" << errno;
        EXPECT_EQ(back, small) << c.name;
        // 333 does not divide 3000: nine reads of 333 cover 2997 bytes, and a tenth read of 3 ends
        // it. This exercises a short last read.
        EXPECT_EQ(readInChunks(file, 333), small) << c.name;
        FileStat st;
        ASSERT_EQ(lstat(file, st), 0);
        EXPECT_EQ(st.size, static_cast<std::int64_t>(small.size())) << c.name;
    }

    const auto empty = dir / "empty";
    // A header that announces size 0 and has no payload at all.
    test::storeCompressed(empty, test::decmpfsHeader(11, 0));
    // The buffer starts as "x", so the empty result shows that readWholeFile replaces its output
    // rather than appending to it.
    Bytes back = bytes("x");
    ASSERT_EQ(readWholeFile(empty, back), 0);
    EXPECT_TRUE(back.empty());
}

TEST(FileHandleTest, ForkTypesStreamBlockByBlock)
{
    TempDir dir;
    // Several blocks and a short last one; one block stored raw in the LZVN fork.
    const Bytes data = test::sampleText(5 * 65536 + 4321, 3);
    const Bytes lzfseFork = test::forkOf(data, test::lzfse);
    // The chunk pointer is compared with the start of the second block, so only that block is
    // stored as marker 0x06 plus its bytes, and every other block is LZVN-compressed. One fork
    // thus mixes both block forms.
    const Bytes lzvnFork = test::forkOf(data, [&](std::span<const std::uint8_t> chunk) {
        return chunk.data() == data.data() + 65536 ? withMarker(0x06, Bytes(chunk.begin(), chunk.end()))
                                                   : test::lzvn(chunk);
    });
    const auto lzfseFile = dir / "lzfse";
    const auto lzvnFile = dir / "lzvn";
    test::storeCompressed(lzfseFile, test::decmpfsHeader(12, data.size()), &lzfseFork);
    test::storeCompressed(lzvnFile, test::decmpfsHeader(8, data.size()), &lzvnFork);
    for (const auto& file : {lzfseFile, lzvnFile}) {
        Bytes back;
        ASSERT_EQ(readWholeFile(file, back), 0) << file;
        EXPECT_EQ(back, data) << file;
        // A 65537-byte chunk crosses a block edge on every read, and 4096 splits each block into
        // 16 reads. Together they cover reads that start in the middle of a block.
        EXPECT_EQ(readInChunks(file, 65537), data) << file;
        EXPECT_EQ(readInChunks(file, 4096), data) << file;
    }

    // Incompressible data still reads back through full-size blocks.
    const Bytes noise = test::randomBytes(2 * 65536 + 1);
    const Bytes noiseFork = test::forkOf(noise, test::lzfse);
    test::storeCompressed(dir / "noise", test::decmpfsHeader(12, noise.size()), &noiseFork);
    // Reads of 100000 bytes each span a block edge of the 131073-byte noise.
    EXPECT_EQ(readInChunks(dir / "noise", 100000), noise);

    // A small fork kept as an attribute (as another tool may leave it) reads the same.
    const Bytes tiny = test::sampleText(1000, 4);
    const Bytes tinyFork = test::forkOf(tiny, test::lzfse);
    const auto attributeFork = dir / "attributeFork";
    // The header is stored with no fork. The fork is then set under the attribute name itself, and
    // 10-byte reads draw many times on each block.
    test::storeCompressed(attributeFork, test::decmpfsHeader(12, tiny.size()));
    ASSERT_EQ(::setxattr(attributeFork.c_str(), "user.com.apple.ResourceFork", tinyFork.data(), tinyFork.size(), 0), 0);
    EXPECT_EQ(readInChunks(attributeFork, 10), tiny);
}

TEST(FileHandleTest, AForkAttributeLargerThanOneBlockReadsBackWhole)
{
    // Records are first read into a buffer of a few KiB; a longer one is read
    // again at its size. Only a file system that keeps attributes of more
    // than a block holds one (ext4 does not): a memory-backed one.
    char pattern[] = "/dev/shm/kelvane-fork-XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so pattern then names the directory it created.
    if (!::mkdtemp(pattern))
        GTEST_SKIP() << "no /dev/shm to hold a large attribute";
    const std::filesystem::path dir = pattern;
    // Removes the directory when the test leaves scope, including after a skip or a failed ASSERT.
    // It uses the error_code overload, so the destructor never throws.
    struct Removed {
        std::filesystem::path path;
        ~Removed() { std::error_code ignored; std::filesystem::remove_all(path, ignored); }
    } removed{dir};

    // The 12000 random bytes compress poorly and keep the fork above three 4 KiB pages, which the
    // next line checks.
    const Bytes data = test::randomBytes(12000) + test::sampleText(100000, 9);
    const Bytes fork = test::forkOf(data, test::lzfse);
    ASSERT_GT(fork.size(), 3 * 4096u);
    const auto file = dir / "largeAttributeFork";
    test::storeCompressed(file, test::decmpfsHeader(12, data.size()));
    // A refusal here belongs to the host file system rather than to the reader, so the test is
    // skipped instead of failed.
    if (::setxattr(file.c_str(), "user.com.apple.ResourceFork", fork.data(), fork.size(), 0) != 0)
        GTEST_SKIP() << "/dev/shm keeps no attribute of " << fork.size() << " bytes: " << std::strerror(errno);
    EXPECT_EQ(readInChunks(file, 65536), data);
    FileStat st;
    ASSERT_EQ(lstat(file, st), 0);
    EXPECT_EQ(st.size, static_cast<std::int64_t>(data.size()));
}

TEST(FileHandleTest, SharedVectorsReadBackAsTheirRawBytes)
{
    TempDir dir;
    const auto vectors = test::testDataDir() / "decmpfs";
    const Bytes inlineRecord = test::readRawFile(vectors / "inline-text-3k.decmpfs");
    test::storeCompressed(dir / "inline", inlineRecord);
    const Bytes forkHeader = test::readRawFile(vectors / "fork-text-200k.decmpfs");
    const Bytes fork = test::readRawFile(vectors / "fork-text-200k.rsrc");
    test::storeCompressed(dir / "fork", forkHeader, &fork);

    for (const auto& [name, raw] : {std::pair{"inline", "inline-text-3k.raw"}, std::pair{"fork", "fork-text-200k.raw"}}) {
        const Bytes expected = test::readRawFile(vectors / raw);
        Bytes back;
        ASSERT_EQ(readWholeFile(dir / name, back), 0) << name;
        EXPECT_EQ(back, expected) << name;
        FileStat st;
        ASSERT_EQ(lstat(dir / name, st), 0);
        EXPECT_EQ(st.size, static_cast<std::int64_t>(expected.size()));
        // The flags must equal UF_COMPRESSED exactly, so lstat reports no other flag for these
        // files.
        EXPECT_EQ(st.flags, UF_COMPRESSED);
    }
}

TEST(FileHandleTest, DamagedRecordsFailWithIoErrorWithoutHugeAllocations)
{
    TempDir dir;
    const Bytes data = test::sampleText(3 * 65536 + 10, 5);
    const Bytes fork = test::forkOf(data, test::lzfse);
    const Bytes small = test::sampleText(2000, 6);
    // Numbers the files damaged0, damaged1, and so on, so each case gets a file of its own.
    int index = 0;
    auto expectEio = [&](const Bytes& record, const Bytes* withFork, const char* what) {
        const auto file = dir / ("damaged" + std::to_string(index++));
        test::storeCompressed(file, record, withFork);
        EXPECT_EQ(readError(file), EIO) << what;
    };

    expectEio(bytes("short"), nullptr, "header too short");
    Bytes badMagic = test::decmpfsHeader(1, 4) + bytes("abcd");
    badMagic[0] = 'x';
    expectEio(badMagic, nullptr, "wrong magic");
    // A valid fork is supplied, so the type is the only thing wrong in these records.
    for (const std::uint32_t type : {0u, 2u, 4u, 5u, 6u, 10u, 13u, 14u, 0x80000001u})
        expectEio(test::decmpfsHeader(type, 4) + bytes("abcd"), &fork, "type without a reader");
    // The header announces 100 bytes, but only 99 follow.
    expectEio(test::decmpfsHeader(1, 100) + Bytes(99, 'a'), nullptr, "raw payload too short");
    expectEio(test::decmpfsHeader(9, 4) + bytes("\xfe" "abcd"), nullptr, "v2 without its marker");
    expectEio(test::decmpfsHeader(11, small.size() + 1) + test::lzfse(small), nullptr, "stream shorter than size");
    expectEio(test::decmpfsHeader(3, small.size()) + bytes("\x78\x9c garbage"), nullptr, "zlib garbage");
    expectEio(test::decmpfsHeader(7, small.size()) + Bytes(40, 0x55), nullptr, "lzvn garbage");
    // Announced sizes beyond what any file may hold are refused before allocating.
    expectEio(test::decmpfsHeader(11, 0x7fffffffull) + test::lzfse(small), nullptr, "huge inline size");
    expectEio(test::decmpfsHeader(1, 1ull << 40) + small, nullptr, "inline size past the limit");
    expectEio(test::decmpfsHeader(12, 1ull << 40), &fork, "fork size past the limit");
    // At 65536 bytes a block, 0x7fffffff bytes need 32768 blocks. That means a table of 32769
    // four-byte offsets (131076 bytes) at the fork's start.
    expectEio(test::decmpfsHeader(12, 0x7fffffffull), &fork, "table longer than the fork");
    expectEio(test::decmpfsHeader(12, data.size()), nullptr, "no fork at all");

    // Returns a copy of the fork with a 32-bit little-endian value written at the given byte
    // offset, so each case below breaks one table entry.
    auto damagedFork = [&](std::size_t offset, std::uint32_t value) {
        Bytes copy = fork;
        for (int b = 0; b < 4; ++b)
            copy[offset + b] = static_cast<std::uint8_t>(value >> (8 * b));
        return copy;
    };
    const Bytes header = test::decmpfsHeader(12, data.size());
    // The data spans four blocks, so the table holds five offsets in 20 bytes, and its first entry
    // should be 20. Writing 8 there breaks that rule.
    const Bytes firstOffset = damagedFork(0, 8);
    expectEio(header, &firstOffset, "first offset is not the table length");
    // Byte 8 holds the third offset; 4 is less than the first offset, 20.
    const Bytes decreasing = damagedFork(8, 4);
    expectEio(header, &decreasing, "offsets decrease");
    // Byte 16 holds the fifth and last offset, which is set one byte past the end of the fork.
    const Bytes pastEnd = damagedFork(16, static_cast<std::uint32_t>(fork.size() + 1));
    expectEio(header, &pastEnd, "last offset past the fork");
    // Twelve bytes hold only three of the five offsets.
    const Bytes cut(fork.begin(), fork.begin() + 12);
    expectEio(header, &cut, "fork shorter than its table");

    // A block that does not decode: what came before it is still handed out.
    Bytes brokenBlock = fork;
    // Reads the low three bytes of the second table entry, which is where block two begins inside
    // the fork.
    const std::uint32_t secondBlock = brokenBlock[4] | brokenBlock[5] << 8 | brokenBlock[6] << 16;
    brokenBlock[secondBlock] ^= 0xff;  // its block magic
    const auto partly = dir / "partly";
    test::storeCompressed(partly, header, &brokenBlock);
    auto handle = FileHandle::openForReading(partly);
    ASSERT_TRUE(handle);
    Bytes chunk;
    // The first 65536 bytes come from block one, which is intact, and are returned before the
    // broken block is reached.
    ASSERT_EQ(handle->read(65536, chunk), 0);
    ASSERT_EQ(chunk.size(), 65536u);
    EXPECT_TRUE(std::equal(chunk.begin(), chunk.end(), data.begin()));
    EXPECT_EQ(handle->read(65536, chunk), -1);
    EXPECT_EQ(errno, EIO);
    // Once a block has failed, later reads fail too, rather than skipping past it.
    EXPECT_EQ(handle->read(65536, chunk), -1);  // and stays failed
}

// A stored block exactly as long as the format's cap is read (bytes after a
// stream's end marker are not looked at); one byte longer fails the read.
TEST(FileHandleTest, ForkBlockOfTheCapIsReadAndOneByteMoreIsNot)
{
    TempDir dir;
    const Bytes data = test::sampleText(65536, 8);
    const Bytes block = test::lzfse(data);
    constexpr std::uint64_t cap = 2 * 65536;  // written out: the test must not move with the constant
    for (const std::uint64_t length : {cap, cap + 1}) {
        SCOPED_TRACE(length);
        // A one-block table: offset 8 (the table's own length), then 8 + length. The LZFSE block
        // follows, zero-padded up to length bytes, so the padding sits after the stream's end
        // marker.
        Bytes fork(8);
        le::store32(fork.data(), 8);
        le::store32(fork.data() + 4, static_cast<std::uint32_t>(8 + length));
        fork.insert(fork.end(), block.begin(), block.end());
        fork.resize(8 + length, 0);
        const auto file = dir / ("block-" + std::to_string(length));
        test::storeCompressed(file, test::decmpfsHeader(12, data.size()), &fork);
        if (length == cap) {
            // Chunks of 5000 bytes read the 65536 bytes in 14 reads, the last one 536 bytes long.
            EXPECT_EQ(readInChunks(file, 5000), data);
        } else {
            EXPECT_EQ(readError(file), EIO);
        }
    }
}

TEST(FileHandleTest, AStreamLongerOrShorterThanTheHeaderSizeFailsTheRead)
{
    // Serving the first bytes of a stream that goes on would cut the file
    // short without a word: the header's size must be the stream's.
    TempDir dir;
    const Bytes small = test::sampleText(2000, 6);
    const struct {
        const char* name;
        Bytes record;
    } cases[] = {
        {"lzfse-longer", test::decmpfsHeader(11, small.size() - 1) + test::lzfse(small)},
        {"lzfse-longer-1000", test::decmpfsHeader(11, small.size() - 1000) + test::lzfse(small)},
        {"lzfse-shorter", test::decmpfsHeader(11, small.size() + 1) + test::lzfse(small)},
        {"zlib-longer", test::decmpfsHeader(3, small.size() - 1) + test::zlib(small)},
        {"lzvn-longer", test::decmpfsHeader(7, small.size() - 1) + test::lzvn(small)},
        {"raw-longer", test::decmpfsHeader(1, small.size()) + small + bytes("tail")},
        {"rawV2-longer", test::decmpfsHeader(9, small.size() - 1) + withMarker(0xff, small)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::storeCompressed(dir / c.name, c.record);
        Bytes back;
        // On failure the message shows how many bytes had been handed out, so a silently truncated
        // read is visible.
        EXPECT_EQ(readWholeFile(dir / c.name, back), -1) << "read " << back.size() << " bytes";
        EXPECT_EQ(errno, EIO);
    }
}

TEST(FileHandleTest, PlainFilesAndMissingFiles)
{
    TempDir dir;
    // 3 MiB + 7 bytes read in 1 MiB chunks gives three full reads and a last read of 7 bytes.
    const Bytes data = test::randomBytes(3 * 1024 * 1024 + 7);
    test::writeRawFile(dir / "plain", data);
    Bytes back;
    ASSERT_EQ(readWholeFile(dir / "plain", back), 0);
    EXPECT_EQ(back, data);
    EXPECT_EQ(readInChunks(dir / "plain", 1 << 20), data);

    EXPECT_EQ(readWholeFile(dir / "missing", back), -1);
    EXPECT_EQ(errno, ENOENT);
    // A missing file gives an empty handle rather than one that fails later.
    EXPECT_FALSE(FileHandle::openForReading(dir / "missing"));

    auto handle = FileHandle::openForReading(dir / "plain");
    ASSERT_TRUE(handle);
    // After close, read fails with EBADF instead of using the closed descriptor.
    EXPECT_EQ(handle->close(), 0);
    EXPECT_EQ(handle->read(10, back), -1);
    EXPECT_EQ(errno, EBADF);
}

}  // namespace
}  // namespace kelvane::platform
