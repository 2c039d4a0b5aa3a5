// SPDX-License-Identifier: MIT
#include "engine/DecmpfsHeader.h"
#include "engine/DecmpfsInline.h"
#include "engine/FileCompressor.h"
#include "engine/InlineRoom.h"
#include "engine/LZFSE.h"
#include "platform/FileSystem.h"

#include "EngineFixtures.h"
#include "support/SmallFileSystem.h"

#include <gtest/gtest.h>

#include <fcntl.h>

namespace kelvane::engine {
namespace {

using namespace fixtures;

std::optional<std::uint64_t> identityOf(const Path& path)
{
    const platform::UniqueFd fd = platform::open(path, O_RDONLY | O_CLOEXEC);
    return fd ? platform::fileSystemIdentity(fd.get()) : std::nullopt;
}

// On ext4 with 1 KiB blocks an inline record of 1,000 bytes or more does not
// fit: such files take the fork road and read back whole, smaller records
// still go inline, and the room is learnt from the first refusal.
TEST(InlineRoomTest, SmallBlocksSendRecordsThatDoNotFitToTheFork)
{
    test::SmallFileSystem disk(48 << 20, test::SmallFileSystem::Kind::ext4SmallBlocks);
    if (!disk.mounted())
        GTEST_SKIP() << disk.reason();
    const FileCompressor compressor;
    struct Case {
        const char* name;
        Bytes data;
    };
    const Case cases[] = {
        {"record-1300", noisyBytes(2400, 1)}, {"record-2700", noisyBytes(5000, 2)},
        {"record-3500", noisyBytes(6400, 3)}, {"record-1100", noisyBytes(2000, 4)},
        {"tiny", textBytes(1500, 5)},
    };
    std::size_t smallestRefused = SIZE_MAX;
    std::size_t tinyRecord = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t record = DecmpfsHeader::byteCount + LZFSE::encode(c.data).size();
        const bool fits = std::string_view(c.name) == "tiny";
        ASSERT_EQ(fits, record < 900) << "record of " << record << " bytes";
        ASSERT_LE(record, DecmpfsInline::maxPayloadBytes) << "goes inline where there is room";
        if (fits)
            tinyRecord = record;
        else
            smallestRefused = std::min(smallestRefused, record);

        const Path file = disk.path() / c.name;
        test::writeRawFile(file, c.data);
        const CompressionResult result = compressor.compressFile(file);
        EXPECT_EQ(result.algorithm, fits ? CompressionType::lzfseAttr : CompressionType::lzfseRsrc);
        EXPECT_TRUE(isCompressed(file));
        EXPECT_EQ(readThroughLayer(file), c.data);
        EXPECT_EQ(attribute(file, platform::kResourceForkXattrName).has_value(), !fits);
    }
    const std::size_t learnt = InlineRoom::limit(identityOf(disk.path()));
    EXPECT_LT(learnt, smallestRefused);
    EXPECT_GE(learnt, tinyRecord);
    EXPECT_EQ(InlineRoom::limit(identityOf(test::testDataDir())), DecmpfsInline::maxPayloadBytes)
        << "another file system keeps the written limit";

    // And back: a file that took the fork decompresses to its bytes.
    const Path back = disk.path() / "record-2700";
    compressor.decompressFile(back);
    EXPECT_FALSE(isCompressed(back));
    EXPECT_EQ(test::readRawFile(back), cases[1].data);
}

}  // namespace
}  // namespace kelvane::engine
