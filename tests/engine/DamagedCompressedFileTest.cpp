// SPDX-License-Identifier: MIT
#include "engine/FileCompressionError.h"
#include "engine/FileCompressionInspector.h"
#include "engine/FileCompressor.h"
#include "codec/LittleEndian.h"

#include "EngineFixtures.h"
#include "platform/PosixError.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/resource.h>

namespace kelvane::engine {
namespace {

using namespace fixtures;
using Status = FileCompressionStatus;

// Scans /proc/self/status for the first line that starts with `key` and turns its figure into
// bytes: the file gives kilobytes, so "VmSize:   204800 kB" yields 204800 * 1024 = 209715200. An
// unreadable file or an absent key gives 0, which only lowers any cap built on it.
std::uint64_t statusValue(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        // A prefix test: rfind from position 0 can match only at the start of the line.
        if (line.rfind(key, 0) == 0)
            return std::stoull(line.substr(std::strlen(key))) * 1024;
    }
    return 0;
}

// Caps the address space for the life of the object, so that an allocation
// sized from a damaged header fails loudly instead of passing unnoticed.
class AddressSpaceCap {
public:
    // Saves the current limits, then lowers only the soft limit to the process's present virtual
    // size plus `headroom`. With 200 MiB in use and the 768 MiB the test passes, the cap lands
    // near 968 MiB. Under AddressSanitizer no limit is set and active_ stays false, so the
    // destructor restores nothing.
    explicit AddressSpaceCap(std::uint64_t headroom)
    {
#if !defined(__SANITIZE_ADDRESS__)
        ::getrlimit(RLIMIT_AS, &saved_);
        // Only rlim_cur is lowered. The hard limit stays where it was, which is what lets the
        // destructor raise the soft limit back.
        rlimit capped = saved_;
        // The cap is taken from the current size, so memory already mapped, including the test
        // cases built before the cap, stays below it.
        capped.rlim_cur = statusValue("VmSize:") + headroom;
        // active_ records whether the limit really changed, so a refused setrlimit is never undone
        // with the saved values.
        active_ = ::setrlimit(RLIMIT_AS, &capped) == 0;
#else
        (void)headroom;
#endif
    }
    // Puts back both saved limits, only when the constructor managed to lower them.
    ~AddressSpaceCap()
    {
        if (active_)
            ::setrlimit(RLIMIT_AS, &saved_);
    }

private:
    // The limits as found, restored on destruction.
    rlimit saved_{};
    // Whether a lower limit is in force and must be restored.
    bool active_ = false;
};

// One damaged compressed file. `name` is both its file name and its trace label, `decmpfs` is the
// attribute value, and `fork` is the resource fork, if any. Either `status` is set and inspection
// must succeed with it, or it is empty and inspection must fail with decmpfsHeaderInvalid carrying
// exactly `invalidReason`.
struct Damage {
    std::string name;
    Bytes decmpfs;
    std::optional<Bytes> fork;
    // What the inspector says: a status, or the reason of decmpfsHeaderInvalid.
    std::optional<Status> status;
    std::string invalidReason;
};

// Builds one case per damaged field from two shared vectors: a 200000-byte text kept in a resource
// fork and a 3000-byte text kept inline. Every case starts from an undamaged copy and changes a
// single field.
std::vector<Damage> damagedFiles()
{
    const auto vectors = test::testDataDir() / "decmpfs";
    const Bytes forkHeader = test::readRawFile(vectors / "fork-text-200k.decmpfs");
    const Bytes fork = test::readRawFile(vectors / "fork-text-200k.rsrc");
    const Bytes inlineValue = test::readRawFile(vectors / "inline-text-3k.decmpfs");
    // Expected statuses for cases the inspector still accepts, carrying the header's original
    // size.
    const auto rsrc = [](std::uint64_t size) { return Status(Status::compressed{CompressionType::lzfseRsrc, size}); };
    const auto attr = [](std::uint64_t size) { return Status(Status::compressed{CompressionType::lzfseAttr, size}); };

    std::vector<Damage> list;
    // Header fields.
    Bytes magic = forkHeader;
    // Byte 3 lies inside the first four-byte field, the magic. The expected reason reads that
    // field back from the damaged copy, so it follows whatever value the flip produces.
    magic[3] ^= 0xFF;
    // The test expects inspection to fail here with decmpfsHeaderInvalid.
    list.push_back({"magic", magic, fork, std::nullopt, "invalidMagic(" + std::to_string(le::read32(magic, 0)) + ")"});
    Bytes type = forkHeader;
    // Byte 4 is the low byte of the type field, so writing it sets the whole type.
    type[4] = 2;
    list.push_back({"type-2", type, fork, std::nullopt, "unknownCompressionType(2)"});
    // The inspector still accepts this header and reports zlibRsrc.
    type[4] = 4;  // a known type the system does not read
    list.push_back({"type-zlib-fork", type, fork, Status(Status::compressed{CompressionType::zlibRsrc, 200000}), ""});
    type[4] = 11;  // inline type, but the data is in the fork
    // The inspector reports the type the header names, here an inline type, even though the data
    // sits in a fork it never matches.
    list.push_back({"type-inline-with-fork", type, fork, attr(200000), ""});
    // Twelve bytes are fewer than the sixteen a header needs.
    list.push_back({"header-cut", Bytes(forkHeader.begin(), forkHeader.begin() + 12), fork, std::nullopt,
                    "insufficientBytes(needed: 16, got: 12)"});
    // Sizes the fork disagrees with: its block count, or its last block's length.
    const auto blocks = [](std::uint64_t size, std::uint64_t need) {
        // Builds the expected reason for a size that disagrees with the fork's block count.
        return "the fork holds 4 blocks, the header's " + std::to_string(size) + " bytes need " + std::to_string(need);
    };
    // The fork holds 4 blocks of up to 65536 bytes: 3 * 65536 = 196608, which leaves 3392 bytes
    // for the last block. A size of 131072 needs only 2 blocks. A size of 199999 leaves the last
    // block 199999 - 196608 = 3391 bytes. 2147483647 needs ceil(2147483647 / 65536) = 32768
    // blocks. From 2^31 upward, sizes are refused outright as too large.
    const std::pair<std::uint64_t, std::string> sizes[] = {
        {0, blocks(0, 0)},
        {1, blocks(1, 1)},
        {131072, blocks(131072, 2)},
        {199999, "the fork's last block decodes to 3392 bytes, not the 3391 bytes the header's 199999 bytes leave it"},
        {200001, "the fork's last block decodes to 3392 bytes, not the 3393 bytes the header's 200001 bytes leave it"},
        {2147483647, blocks(2147483647, 32768)},
        {std::uint64_t{1} << 31, "the header's 2147483648 bytes exceed the largest file the format holds"},
        {std::uint64_t{1} << 40, "the header's 1099511627776 bytes exceed the largest file the format holds"},
        {~std::uint64_t{0}, "the header's 18446744073709551615 bytes exceed the largest file the format holds"},
    };
    // Each case keeps the undamaged fork and changes only the header's size.
    for (const auto& [size, reason] : sizes)
        list.push_back({"size-" + std::to_string(size), withSize(forkHeader, size), fork, std::nullopt, reason});

    // Fork fields.
    Bytes first = fork;
    // The first table entry is the one from which the block count is read; 24 makes the fork
    // appear to hold 5 blocks, against the 4 that 200000 bytes need.
    setEntry(first, 0, 24);
    list.push_back({"first-offset", forkHeader, first, std::nullopt, "the fork holds 5 blocks, the header's 200000 bytes need 4"});
    Bytes pastEnd = fork;
    // Table and offset damage still inspects as the header's state. It can show only when the data
    // is read or decompressed.
    setEntry(pastEnd, 4, static_cast<std::uint32_t>(fork.size() + 100));
    list.push_back({"offset-past-end", forkHeader, pastEnd, rsrc(200000), ""});
    Bytes hugeOffset = fork;
    // An offset near the top of the 32-bit range, which any sum with a length would carry past.
    setEntry(hugeOffset, 2, 0xFFFFFFF0u);
    list.push_back({"offset-huge", forkHeader, hugeOffset, rsrc(200000), ""});
    Bytes decreasing = fork;
    // Entry 1 sits at byte 4. Entry 2 is set one below it, so the offsets run backwards.
    setEntry(decreasing, 2, le::read32(fork, 4) - 1);
    list.push_back({"offset-decreasing", forkHeader, decreasing, rsrc(200000), ""});
    Bytes emptyBlock = fork;
    // Entry 1 equals entry 0, which leaves the first block with no bytes.
    setEntry(emptyBlock, 1, le::read32(fork, 0));
    list.push_back({"block-empty", forkHeader, emptyBlock, rsrc(200000), ""});
    Bytes body = fork;
    // Scrambles 200 bytes that start 40 bytes into the block beginning at entry 1's offset,
    // leaving its framing untouched.
    for (std::size_t i = 0; i < 200; ++i)
        body[le::read32(fork, 4) + 40 + i] ^= static_cast<std::uint8_t>(0x5A + i);
    list.push_back({"block-body", forkHeader, body, rsrc(200000), ""});
    Bytes blockMagic = fork;
    // Changes byte 3 of the first block, at the offset in entry 0.
    blockMagic[le::read32(fork, 0) + 3] = '?';
    list.push_back({"block-magic", forkHeader, blockMagic, rsrc(200000), ""});
    // The fork loses its last 1000 bytes, so the last block runs past the end.
    list.push_back({"fork-cut", forkHeader, Bytes(fork.begin(), fork.end() - 1000), rsrc(200000), ""});
    // Only the 20-byte offset table survives, with no block data behind it.
    list.push_back({"fork-table-only", forkHeader, Bytes(fork.begin(), fork.begin() + 20), rsrc(200000), ""});
    // No fork at all: the inspector still reports the header's state.
    list.push_back({"fork-missing", forkHeader, std::nullopt, rsrc(200000), ""});

    // Inline payloads.
    Bytes streamMagic = inlineValue;
    // Byte 19 is byte 3 of the payload that follows the 16-byte header, inside the LZFSE stream's
    // magic.
    streamMagic[19] = '?';
    list.push_back({"inline-stream-magic", streamMagic, std::nullopt, attr(3000), ""});
    Bytes literals = inlineValue;  // may still decode, to other bytes: there is no checksum
    for (std::size_t i = 40; i < 90; ++i)
        literals[i] ^= 0xA5;
    list.push_back({"inline-body", literals, std::nullopt, attr(3000), ""});
    // The stream loses its last 30 bytes.
    list.push_back({"inline-cut", Bytes(inlineValue.begin(), inlineValue.end() - 30), std::nullopt, attr(3000), ""});
    // Inline data is decoded during inspection. A size of 2^30 is more than the 768 MiB headroom,
    // so an allocation sized from this header would fail under the cap.
    list.push_back({"inline-size", withSize(inlineValue, 1u << 30), std::nullopt, std::nullopt,
                    "the inline data decodes to 3000 bytes, not the header's 1073741824 bytes"});
    // The header is left on its own, with no payload bytes behind it.
    list.push_back({"inline-no-payload", Bytes(inlineValue.begin(), inlineValue.begin() + 16), std::nullopt, attr(3000), ""});
    return list;
}

// For every damaged field: the inspector gives the right state or error, a
// read through the layer and decompressFile agree, a failed decompression
// leaves the file exactly as it was, and nothing allocates from the damage.
TEST(DamagedCompressedFileTest, EveryFieldFailsCleanly)
{
    // Each case gets its own file in one temporary directory, so cases never share state.
    test::TempDir dir;
    const FileCompressor compressor;
    const FileCompressionInspector inspector;
    const std::vector<Damage> cases = damagedFiles();
    // The cap is set after the cases are built and before any file is read, so only allocations
    // made while handling damage count against the 768 MiB.
    AddressSpaceCap cap(768u << 20);
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.name);
        const Path file = dir / d.name;
        makeCompressedFile(file, d.decmpfs, d.fork);
        // Kept for comparing the stored bytes after a failed decompression.
        const Bytes rawBefore = test::readRawFile(file);

        // Cases with a status must inspect successfully. The rest must throw decmpfsHeaderInvalid
        // with the exact reason.
        if (d.status) {
            EXPECT_EQ(inspector.inspect(file).status, *d.status);
        } else {
            try {
                inspector.inspect(file);
                // Reached only when inspect returns; the catch below then does not run.
                ADD_FAILURE() << "inspection succeeded";
            } catch (const FileCompressionInspectionError& error) {
                EXPECT_EQ(error, FileCompressionInspectionError(
                                     FileCompressionInspectionError::decmpfsHeaderInvalid{d.invalidReason}));
            }
        }

        Bytes readable;
        // The system's own read of the file, which returns 0 on success, is the reference for what
        // decompression may produce.
        const bool layerReads = platform::readWholeFile(file, readable) == 0;
        // Either decompression succeeds and agrees with that read, or it throws and changes
        // nothing.
        try {
            const CompressionResult result = compressor.decompressFile(file);
            // A successful decompression must never yield data the system read refused.
            EXPECT_TRUE(layerReads) << "decompressed what the layer cannot read";
            EXPECT_EQ(test::readRawFile(file), readable);
            // bytesAfter must equal the byte count of the data the system read.
            EXPECT_EQ(result.bytesAfter, static_cast<std::int64_t>(readable.size()));
        } catch (const FileCompressionError& error) {
            // On failure the error names this file, and the file keeps its compressed state, its
            // stored bytes and its decmpfs attribute exactly.
            EXPECT_EQ(error.url(), file) << error.description();
            EXPECT_TRUE(isCompressed(file));
            EXPECT_EQ(test::readRawFile(file), rawBefore);
            EXPECT_EQ(attribute(file, platform::kDecmpfsXattrName), d.decmpfs);
            // Damage may surface only as a read error or a failed round trip, never as any other
            // kind.
            EXPECT_TRUE(error.kind() == FileCompressionError::Kind::ioError ||
                        error.kind() == FileCompressionError::Kind::roundtripVerificationFailed)
                << error.description();
        }
        // Checked on both branches: decompression leaves no temporary file behind.
        EXPECT_FALSE(pathExists(temporaryOf(file)));
    }
}

// Six cases the system read refuses. Decompression must report exactly that refusal as an ioError
// that wraps the EIO description.
TEST(DamagedCompressedFileTest, DamageThatTheLayerCannotReadIsAnIoError)
{
    test::TempDir dir;
    const FileCompressor compressor;
    // The message decompressFile is expected to build when the compressed read fails with EIO.
    const std::string eio = "read compressed: " + platform::errorDescription(EIO);
    for (const Damage& d : damagedFiles()) {
        // Only these cases are exercised; every other case is skipped.
        if (d.name != "block-body" && d.name != "first-offset" && d.name != "fork-cut" && d.name != "inline-stream-magic" &&
            d.name != "size-200001" && d.name != "type-2")
            continue;
        SCOPED_TRACE(d.name);
        const Path file = dir / d.name;
        makeCompressedFile(file, d.decmpfs, d.fork);
        try {
            compressor.decompressFile(file);
            ADD_FAILURE() << "decompressed";
        } catch (const FileCompressionError& error) {
            EXPECT_EQ(error, FileCompressionError(FileCompressionError::ioError{file, eio}));
        }
    }
}

// A header whose size is off by a little, on every road that writes a file:
// no reader hands out a shorter or longer file, the inspector names the
// disagreement, and decompression refuses and leaves the file as it was.
TEST(DamagedCompressedFileTest, AHeaderSizeThatDisagreesWithTheDataIsDamage)
{
    test::TempDir dir;
    const FileCompressor compressor;
    const FileCompressionInspector inspector;
    // A source text, the threshold passed to compressFile, and the compression type the result
    // must carry.
    struct Original {
        const char* name;
        Bytes data;
        std::int64_t threshold;
        CompressionType type;
    };
    // 3300 bytes fit inline. The 200000-byte texts go to a fork, once with the default threshold
    // and once with 65536, which must still give lzfseRsrc.
    const Original originals[] = {
        {"inline", textBytes(3300, 21), FileCompressor::streamingThreshold, CompressionType::lzfseAttr},
        {"fork", textBytes(200000, 22), FileCompressor::streamingThreshold, CompressionType::lzfseRsrc},
        {"streamed", textBytes(200000, 23), 65536, CompressionType::lzfseRsrc},
    };
    for (const Original& original : originals) {
        const Path source = dir / original.name;
        test::writeRawFile(source, original.data);
        compressor.compressFile(source, original.threshold);
        // The undamaged attribute and fork are reused below, with only the header's size changed.
        const Bytes decmpfs = *attribute(source, platform::kDecmpfsXattrName);
        const std::optional<Bytes> fork = attribute(source, platform::kResourceForkXattrName);
        // Both checks must pass first, so any failure below comes from the size change alone.
        ASSERT_EQ(DecmpfsHeader::parse(decmpfs).compressionType, original.type) << original.name;
        ASSERT_EQ(readThroughLayer(source), original.data) << "the undamaged file reads whole";

        const std::uint64_t size = original.data.size();
        struct Shape {
            std::string name;
            std::uint64_t size;
            std::string reason;  // a part of the inspector's reason
        };
        // What the stored (last) block really holds, beside what the header leaves it.
        const std::string holds = "decodes to " + std::to_string(size % 65536) + " bytes, not";
        // Being off by 1 or by 1000 keeps the block count: 199000 and 201000 both need 4 blocks.
        // So the inspector can only report the last block's length.
        std::vector<Shape> shapes = {{"1000-small", size - 1000, holds},
                                     {"1-small", size - 1, holds},
                                     {"1000-large", size + 1000, holds},
                                     {"1-large", size + 1, holds}};
        // Only fork data has blocks. One block less (134464 bytes) or one more (265536 bytes)
        // changes the count from 4 to 3 or 5.
        if (original.type != CompressionType::lzfseAttr) {
            shapes.push_back({"one-block-less", size - 65536, "the fork holds 4 blocks"});
            shapes.push_back({"one-block-more", size + 65536, "the fork holds 4 blocks"});
        }
        for (const Shape& shape : shapes) {
            // Every damaged file is decompressed with both the default threshold and 65536.
            for (const std::int64_t decompression : {FileCompressor::streamingThreshold, std::int64_t{65536}}) {
                SCOPED_TRACE(std::string(original.name) + " " + shape.name + " decompressed at " +
                             std::to_string(decompression));
                const Path file = dir / (std::string(original.name) + "-" + shape.name + "-" + std::to_string(decompression));
                makeCompressedFile(file, withSize(decmpfs, shape.size), fork);
                const Bytes rawBefore = test::readRawFile(file);

                Bytes read;
                // The system read must refuse with -1 and errno EIO rather than return a file of
                // the wrong length.
                EXPECT_EQ(platform::readWholeFile(file, read), -1) << "handed out " << read.size() << " bytes";
                EXPECT_EQ(errno, EIO);

                try {
                    inspector.inspect(file);
                    ADD_FAILURE() << "inspection passed";
                } catch (const FileCompressionInspectionError& error) {
                    // as<> gives a null pointer unless the error holds decmpfsHeaderInvalid.
                    const auto* invalid = error.as<FileCompressionInspectionError::decmpfsHeaderInvalid>();
                    ASSERT_NE(invalid, nullptr) << error.description();
                    // The reason must contain the disagreement and the damaged size itself.
                    EXPECT_NE(invalid->reason.find(shape.reason), std::string::npos) << invalid->reason;
                    EXPECT_NE(invalid->reason.find(std::to_string(shape.size)), std::string::npos) << invalid->reason;
                }

                // Decompression must throw and leave the file, its attribute and its directory as
                // they were.
                EXPECT_THROW(compressor.decompressFile(file, decompression), FileCompressionError);
                EXPECT_TRUE(isCompressed(file));
                EXPECT_EQ(test::readRawFile(file), rawBefore);
                EXPECT_EQ(attribute(file, platform::kDecmpfsXattrName), withSize(decmpfs, shape.size));
                EXPECT_FALSE(pathExists(temporaryOf(file)));
            }
        }
    }
}

}  // namespace
}  // namespace kelvane::engine
