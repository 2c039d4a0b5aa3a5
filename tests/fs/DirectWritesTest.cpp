// SPDX-License-Identifier: MIT
// Programs that write with O_DIRECT through the mount: their bytes land
// below exactly, as in a plain folder, compressed files included.

#include "fs/MountFixture.h"

#include "engine/FileCompressor.h"
#include "platform/FileFlags.h"

#include <cstdlib>
#include <memory>
#include <random>
#include <sys/mman.h>

namespace kelvane::fs::test {
namespace {

constexpr std::size_t kPage = 4096;

Bytes patterned(std::size_t count, unsigned seed)
{
    std::mt19937 rng(seed);
    Bytes out(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<std::uint8_t>("kelvane\n"[(i / 5 + rng() % 3) % 8]);
    return out;
}

bool compressedBelow(const Path& lower)
{
    platform::FileStat st;
    return platform::lstat(lower, st) == 0 && (st.flags & platform::UF_COMPRESSED);
}

// Page-aligned memory, as direct I/O wants it.
struct Aligned {
    explicit Aligned(std::size_t size)
    {
        void* memory = nullptr;
        if (::posix_memalign(&memory, kPage, size) == 0)
            bytes.reset(static_cast<std::uint8_t*>(memory));
    }
    struct Free {
        void operator()(std::uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<std::uint8_t, Free> bytes;
};

// One direct write: `length` patterned bytes at `offset` of `name`.
struct DirectWrite {
    std::string name;
    int openFlags;
    off_t offset;
    std::size_t length;
};

// Writes `write` to `path` with O_DIRECT from aligned memory; the bytes
// written, or the failure.
::testing::AssertionResult writeDirect(const Path& path, const DirectWrite& write, const Bytes& bytes)
{
    Aligned buffer(write.length);
    if (!buffer.bytes)
        return ::testing::AssertionFailure() << "posix_memalign";
    std::memcpy(buffer.bytes.get(), bytes.data(), write.length);
    platform::UniqueFd fd(::open(path.c_str(), write.openFlags | O_DIRECT | O_CLOEXEC, 0644));
    if (!fd)
        return ::testing::AssertionFailure() << "open " << path << " with O_DIRECT: " << std::strerror(errno);
    const ssize_t written = ::pwrite(fd.get(), buffer.bytes.get(), write.length, write.offset);
    if (written != static_cast<ssize_t>(write.length))
        return ::testing::AssertionFailure() << "pwrite " << path << " with O_DIRECT: " << written << " of "
                                             << write.length << (written < 0 ? std::string(": ") + std::strerror(errno) : "");
    return ::testing::AssertionSuccess();
}

// The whole file read with O_DIRECT into aligned memory.
Bytes readDirect(const Path& path)
{
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC));
    EXPECT_TRUE(fd) << path << ": " << std::strerror(errno);
    Bytes out;
    Aligned buffer(1 << 16);
    for (off_t at = 0; fd;) {
        const ssize_t got = ::pread(fd.get(), buffer.bytes.get(), 1 << 16, at);
        EXPECT_GE(got, 0) << path << ": " << std::strerror(errno);
        if (got <= 0)
            break;
        out.insert(out.end(), buffer.bytes.get(), buffer.bytes.get() + got);
        at += got;
    }
    return out;
}

// Changes `length` bytes at `offset` of `path` through a shared mapping of
// a descriptor opened with O_DIRECT, and has them written back: the kernel
// writes the pages of such a file through it, the last one cut at the end.
::testing::AssertionResult writeMapped(const Path& path, off_t offset, const Bytes& bytes)
{
    platform::UniqueFd fd(::open(path.c_str(), O_RDWR | O_DIRECT | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0)
        return ::testing::AssertionFailure() << "open " << path << " with O_DIRECT: " << std::strerror(errno);
    const auto size = static_cast<std::size_t>(st.st_size);
    void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (map == MAP_FAILED)
        return ::testing::AssertionFailure() << "mmap " << path << ": " << std::strerror(errno);
    std::memcpy(static_cast<std::uint8_t*>(map) + offset, bytes.data(), bytes.size());
    const int synced = ::msync(map, size, MS_SYNC);
    const int error = errno;
    ::munmap(map, size);
    if (synced != 0)
        return ::testing::AssertionFailure() << "msync " << path << ": " << std::strerror(error);
    return ::testing::AssertionSuccess();
}

class DirectWritesTest : public MountTest {
protected:
    // Writes a plain, a compressed and a new file with O_DIRECT through the
    // mount, the same in a plain folder beside, and compares.
    void writeAndCompare(std::vector<std::string> options)
    {
        const Path beside = temp_.path() / "beside";
        ASSERT_TRUE(std::filesystem::create_directory(beside));
        const Bytes plain = patterned(96 * 1024, 1), packed = patterned(200 * 1024, 2);
        for (const Path& folder : {folder(), beside}) {
            kelvane::test::writeRawFile(folder / "plain.bin", plain);
            kelvane::test::writeRawFile(folder / "packed.bin", packed);
            kelvane::test::writeRawFile(folder / "first.txt", plain);
            kelvane::test::writeRawFile(folder / "mapped.bin", patterned(5000, 3));  // its end inside a page
        }
        engine::FileCompressor{}.compressFile(at("packed.bin"));
        ASSERT_TRUE(compressedBelow(at("packed.bin")));
        options.insert(options.begin(), "auto_unmount");
        mountFolder(options);
        ASSERT_TRUE(isKelvanefsMountAt(folder()));
        // Files open unasked once the kernel was refused its first open.
        ASSERT_TRUE(readAll(at("first.txt")) == plain);

        const std::vector<DirectWrite> writes = {
            {"plain.bin", O_WRONLY, 8 * kPage, 4 * kPage},
            {"plain.bin", O_RDWR, 24 * kPage, 2 * kPage},  // past the end
            // Across the compressed file's 64 KiB blocks, as its first change.
            {"packed.bin", O_WRONLY, 15 * kPage, 3 * kPage},
            {"packed.bin", O_RDWR, 40 * kPage, 8 * kPage},
            {"made.bin", O_WRONLY | O_CREAT | O_TRUNC, 0, 4 * kPage},  // as dd makes its output
        };
        unsigned seed = 10;
        for (const DirectWrite& write : writes) {
            SCOPED_TRACE(write.name + " at " + std::to_string(write.offset));
            const Bytes bytes = patterned(write.length, ++seed);
            ASSERT_TRUE(writeDirect(beside / write.name, write, bytes)) << "in a plain folder";
            EXPECT_TRUE(writeDirect(at(write.name), write, bytes)) << "through the mount";
        }
        const Bytes mapped = patterned(4000, 4);
        ASSERT_TRUE(writeMapped(beside / "mapped.bin", 900, mapped)) << "in a plain folder";
        EXPECT_TRUE(writeMapped(at("mapped.bin"), 900, mapped)) << "through the mount";
        for (const std::string name : {"plain.bin", "packed.bin", "made.bin", "mapped.bin"}) {
            SCOPED_TRACE(name);
            const Bytes expected = kelvane::test::readRawFile(beside / name);
            EXPECT_EQ(statOf(at(name)).st_size, static_cast<off_t>(expected.size()));
            EXPECT_TRUE(readAll(at(name)) == expected) << "through the mount";
            EXPECT_TRUE(readDirect(at(name)) == expected) << "read with O_DIRECT through the mount";
            EXPECT_FALSE(compressedBelow(lower(name))) << "a write undoes compression";
            EXPECT_TRUE(kelvane::test::readRawFile(lower(name)) == expected) << "below";
        }
    }
};

TEST_F(DirectWritesTest, LandExactlyInPlainAndCompressedFilesOpenedUnasked) { writeAndCompare({}); }

TEST_F(DirectWritesTest, LandExactlyInPlainAndCompressedFilesOpenedAsAsked) { writeAndCompare({"open_asked"}); }

}  // namespace
}  // namespace kelvane::fs::test
