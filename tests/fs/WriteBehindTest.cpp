// SPDX-License-Identifier: MIT
// A long write through the mount is on its way to the disk before the
// writer's fsync, leaves the kernel's pages of the mount as it goes, and
// every byte of it lands where it was written.

#include "fs/MountFixture.h"
#include "fs/WriteBehind.h"

#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mman.h>

namespace kelvane::fs::test {
namespace {

TEST(WriteBehindRuns, StretchesFollowEachRunOfWritesWithoutGapOrOverlap)
{
    constexpr std::uint64_t mib = 1u << 20;
    WriteBehind behind;
    std::vector<WriteBehind::Range> asked;
    std::vector<WriteBehind::Range> dropped;
    const auto write = [&](std::uint64_t offset, std::uint64_t size) {
        if (const auto ask = behind.wrote(offset, size)) {
            asked.push_back(ask->start);
            if (ask->drop.length != 0)
                dropped.push_back(ask->drop);
        }
    };
    // Straight on from 0 in 1 MiB pieces, then in pieces that do not fall
    // on the stretch's edge.
    for (std::uint64_t at = 0; at < 20 * mib; at += mib)
        write(at, mib);
    for (std::uint64_t at = 20 * mib; at < 40 * mib; at += 10240)
        write(at, 10240);
    ASSERT_EQ(asked.size(), 4u);
    std::uint64_t next = 0;
    for (const WriteBehind::Range& range : asked) {
        EXPECT_EQ(range.offset, next);
        EXPECT_GE(range.length, WriteBehind::stretch);
        EXPECT_LT(range.length, WriteBehind::stretch + 10240);
        next = range.offset + range.length;
    }
    // Each stretch leaves the kernel's pages once the next one is started;
    // the latest stays.
    ASSERT_EQ(dropped.size(), asked.size() - 1);
    for (std::size_t i = 0; i < dropped.size(); ++i) {
        EXPECT_EQ(dropped[i].offset, asked[i].offset);
        EXPECT_EQ(dropped[i].length, asked[i].length);
    }

    // A write elsewhere starts a new run: nothing of the old one's tail is
    // asked with it, and the new run asks once it is a stretch long, with
    // nothing of the old run to drop.
    asked.clear();
    dropped.clear();
    const std::uint64_t tail = 40 * mib + 10240;  // the run stopped at 40 MiB and a bit
    write(3 * mib, mib);
    for (std::uint64_t at = 4 * mib; at < 3 * mib + WriteBehind::stretch; at += mib)
        write(at, mib);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].offset, 3 * mib);
    EXPECT_EQ(asked[0].length, WriteBehind::stretch);
    write(tail, mib);
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_TRUE(dropped.empty());

    // A file smaller than a stretch never asks.
    WriteBehind small;
    for (std::uint64_t at = 0; at + 10240 < WriteBehind::stretch; at += 10240)
        EXPECT_FALSE(small.wrote(at, 10240));
}

// The bytes of the file's first `length` that the file system below holds
// in its cache with no place on the disk yet, or nothing where it does not say.
std::optional<std::uint64_t> bytesNotPlaced(const Path& file, std::uint64_t length)
{
    constexpr unsigned kExtents = 512;
    std::vector<std::uint8_t> room(sizeof(fiemap) + kExtents * sizeof(fiemap_extent));
    auto* map = reinterpret_cast<fiemap*>(room.data());
    map->fm_start = 0;
    map->fm_length = length;
    map->fm_extent_count = kExtents;
    const platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd || ::ioctl(fd.get(), FS_IOC_FIEMAP, map) != 0)
        return std::nullopt;
    std::uint64_t placed = 0;
    for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
        const fiemap_extent& extent = map->fm_extents[i];
        if (extent.fe_flags & (FIEMAP_EXTENT_DELALLOC | FIEMAP_EXTENT_UNKNOWN))
            continue;
        const std::uint64_t end = std::min<std::uint64_t>(extent.fe_logical + extent.fe_length, length);
        if (end > extent.fe_logical)
            placed += end - extent.fe_logical;
    }
    return length - std::min(placed, length);
}

// How many pages of the first `length` bytes of the file open as `fd` are
// in memory (mapping it reads nothing).
std::size_t pagesInMemory(int fd, std::size_t length)
{
    void* map = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED)
        return length;
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident((length + page - 1) / page);
    std::size_t count = 0;
    if (::mincore(map, length, resident.data()) == 0)
        for (const unsigned char flags : resident)
            count += flags & 1;
    ::munmap(map, length);
    return count;
}

Bytes pattern(std::size_t size, unsigned seed)
{
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i)
        out[i] = static_cast<std::uint8_t>((i * 31 + seed * 7 + i / 4093) % 251);
    return out;
}

class WriteBehindMountTest : public MountTest {};

TEST_F(WriteBehindMountTest, ALongWriteReachesTheDiskBeforeItsFsyncLeavesTheMountsCacheAndEveryByteLands)
{
    // The file system below must tell placed data from data still in its
    // cache (delayed allocation), or the first check says nothing.
    {
        const Path probe = at("probe");
        const Bytes some = pattern(1 << 16, 1);
        kelvane::test::writeRawFile(probe, some);
        const auto notPlaced = bytesNotPlaced(probe, some.size());
        std::filesystem::remove(probe);
        if (!notPlaced || *notPlaced == 0)
            GTEST_SKIP() << "the file system below places written data at once or does not say where";
    }
    mountFolder();
    constexpr std::size_t mib = 1u << 20;
    constexpr std::size_t pieces = 24;
    Bytes expected = pattern(pieces * mib, 2);
    const platform::UniqueFd fd(::open(at("big").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    ASSERT_TRUE(fd) << std::strerror(errno);
    for (std::size_t i = 0; i < pieces; ++i)
        ASSERT_EQ(::write(fd.get(), expected.data() + i * mib, mib), static_cast<ssize_t>(mib));

    // No fsync and no close yet, and the kernel's own flusher waits half a
    // minute before it writes such data: placed soon (writing starts by
    // placing it), the stretches go to the disk while the writer writes.
    const std::uint64_t pushed = 2 * WriteBehind::stretch;
    EXPECT_TRUE(waitFor([&] { return bytesNotPlaced(lower("big"), pushed) == 0u; }, std::chrono::seconds(10)))
        << bytesNotPlaced(lower("big"), pushed).value_or(pushed) << " of the first " << pushed << " bytes not placed";

    // The first stretch, written and followed by another, left the kernel's
    // pages of the mount (no attribute fetch since, which would drop them all).
    EXPECT_TRUE(waitFor([&] { return pagesInMemory(fd.get(), WriteBehind::stretch) == 0; }, std::chrono::seconds(10)))
        << pagesInMemory(fd.get(), WriteBehind::stretch) << " pages of the first stretch still in the mount's cache";

    // Back over the middle of a stretch already pushed, and a short tail.
    const Bytes over = pattern(mib + 77, 3);
    ASSERT_EQ(::pwrite(fd.get(), over.data(), over.size(), 3 * mib + 5), static_cast<ssize_t>(over.size()));
    std::copy(over.begin(), over.end(), expected.begin() + 3 * mib + 5);
    const Bytes tail = pattern(100, 4);
    ASSERT_EQ(::write(fd.get(), tail.data(), tail.size()), static_cast<ssize_t>(tail.size()));
    expected.insert(expected.end(), tail.begin(), tail.end());
    ASSERT_EQ(::fsync(fd.get()), 0);

    EXPECT_TRUE(readAll(at("big")) == expected) << "through the mount";
    EXPECT_TRUE(readAll(lower("big")) == expected) << "below";
    EXPECT_EQ(bytesNotPlaced(lower("big"), expected.size()), 0u) << "after fsync";
}

}  // namespace
}  // namespace kelvane::fs::test
