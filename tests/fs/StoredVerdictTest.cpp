// SPDX-License-Identifier: MIT
// A compressed file changed below the mount is one thing everywhere: damage
// (no sign that a program wrote it) never reads, through the mount or
// through Kelvane; a program's change reads as what the program wrote.

#include "fs/MountFixture.h"
#include "fs/TextLines.h"

#include "engine/FileCompressionError.h"
#include "engine/FileCompressionInspector.h"
#include "engine/FileCompressor.h"
#include "platform/FileFlags.h"
#include "platform/FileHandle.h"

#include <functional>
#include <map>
#include <sys/xattr.h>

namespace kelvane::fs::test {
namespace {

using engine::FileCompressionError;
using engine::FileCompressionInspectionError;

std::uint32_t load32(const Bytes& bytes, std::size_t at)
{
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

void store32(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

class StoredVerdictTest : public MountTest {
protected:
    struct Shape {
        std::string name;
        bool streamed;
        // Changes the stream below (raw calls, as another program or a disk would).
        std::function<void(const Path&, Bytes& fork)> change;
    };

    // Compressed as Kelvane leaves a file: the original's (old) modification time.
    void compress(const std::string& name, const Bytes& data, bool streamed)
    {
        originals_[name] = data;
        kelvane::test::writeRawFile(at(name), data);
        const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, at(name).c_str(), old, 0), 0);
        engine::FileCompressor{}.compressFile(at(name), streamed ? 1 : engine::FileCompressor::streamingThreshold);
        ASSERT_TRUE(isCompressedBelow(name)) << name;
    }

    bool isCompressedBelow(const std::string& name)
    {
        platform::FileStat st;
        return platform::lstat(lower(name), st) == 0 && (st.flags & platform::UF_COMPRESSED);
    }

    // Writes `bytes` as the whole data stream, keeping the modification time
    // (or the length alone, for a cut).
    static void rewriteKeepingTime(const Path& file, const Bytes& bytes)
    {
        struct stat before {};
        ASSERT_EQ(::stat(file.c_str(), &before), 0);
        kelvane::test::writeRawFile(file, bytes);
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    }

    // Every read through the mount fails or gives the original's bytes at
    // that place: never anything else. Returns whether any read failed.
    bool readsNothingButTheOriginal(const std::string& name)
    {
        const Bytes& original = originals_[name];
        platform::UniqueFd fd(::open(at(name).c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd)
            return true;
        bool failed = false;
        Bytes buffer(65536);
        for (std::size_t offset = 0; offset < original.size() + 65536; offset += 65536) {
            const ssize_t got = ::pread(fd.get(), buffer.data(), buffer.size(), static_cast<off_t>(offset));
            if (got < 0) {
                EXPECT_EQ(errno, EIO) << name << " at " << offset;
                failed = true;
                continue;
            }
            const std::size_t expected = offset < original.size() ? std::min<std::size_t>(65536, original.size() - offset) : 0;
            EXPECT_EQ(static_cast<std::size_t>(got), expected) << name << " at " << offset;
            EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + std::min<ssize_t>(got, static_cast<ssize_t>(expected)),
                                   original.begin() + static_cast<std::ptrdiff_t>(std::min(offset, original.size()))))
                << name << ": bytes that are not the original's at " << offset;
        }
        return failed;
    }

    std::map<std::string, Bytes> originals_;
};

TEST_F(StoredVerdictTest, DamageWithItsTimeKeptNeverReadsAnywhereAndAProgramsChangeReadsAsWritten)
{
    const auto flip = [](std::size_t at) {
        return [at](const Path& file, Bytes& fork) {
            fork[at] ^= 0x5a;
            fork[at + 1] ^= 0x01;
            fork[at + 2] ^= 0x80;
            rewriteKeepingTime(file, fork);
        };
    };
    const auto cut = [](std::size_t length) {
        return [length](const Path& file, Bytes& fork) {
            fork.resize(std::min(length, fork.size()));
            rewriteKeepingTime(file, fork);
        };
    };
    const auto table = [](std::function<void(Bytes&)> edit) {
        return [edit](const Path& file, Bytes& fork) {
            edit(fork);
            rewriteKeepingTime(file, fork);
        };
    };
    const std::vector<Shape> damage = {
        {"flipped", false, [&](const Path& f, Bytes& fork) { flip(fork.size() / 2)(f, fork); }},
        {"cutToHalf", false, [&](const Path& f, Bytes& fork) { cut(fork.size() / 2)(f, fork); }},
        {"tableAbsurd", false, table([](Bytes& fork) { store32(fork, 4, 0x7fffffff); })},
        {"tableOutOfOrder", false,
         table([](Bytes& fork) {
             const std::uint32_t second = load32(fork, 8);
             store32(fork, 8, load32(fork, 12));
             store32(fork, 12, second);
         })},
        {"tablePastTheEnd", false,
         table([](Bytes& fork) { store32(fork, load32(fork, 0) - 4, static_cast<std::uint32_t>(fork.size() + 4096)); })},
        {"forkRecordRemoved", false,
         [](const Path& f, Bytes&) {
             struct stat before {};
             ASSERT_EQ(::stat(f.c_str(), &before), 0);
             ASSERT_EQ(::removexattr(f.c_str(), "user.darwin.rsrc"), 0);
             const timespec times[2] = {before.st_atim, before.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
         }},
        {"streamedFlipped", true, [&](const Path& f, Bytes& fork) { flip(fork.size() / 2)(f, fork); }},
        {"streamedCut", true, [&](const Path& f, Bytes& fork) { cut(1000)(f, fork); }},
    };
    std::map<std::string, Bytes> stored;
    unsigned seed = 40;
    for (const Shape& shape : damage) {
        compress(shape.name, randomRecords(300000, seed++), shape.streamed);
        Bytes fork = kelvane::test::readRawFile(lower(shape.name));
        shape.change(lower(shape.name), fork);
        stored[shape.name] = kelvane::test::readRawFile(lower(shape.name));
    }
    // What programs do below the mount: their bytes are the file.
    compress("appended", randomRecords(200000, 60), false);
    compress("writtenInPlace", randomRecords(200000, 61), false);
    compress("truncated", randomRecords(200000, 62), false);
    {
        std::ofstream(lower("appended"), std::ios::app | std::ios::binary) << "a line a program added\n";
        platform::UniqueFd fd(::open(lower("writtenInPlace").c_str(), O_WRONLY | O_CLOEXEC));
        ASSERT_EQ(::pwrite(fd.get(), "PROGRAM", 7, 5000), 7);
        ASSERT_EQ(::truncate(lower("truncated").c_str(), 3000), 0);
    }
    const std::string appendedLine = "a line a program added\n";
    Bytes appended = originals_["appended"];
    appended.insert(appended.end(), appendedLine.begin(), appendedLine.end());
    const Bytes writtenInPlace = kelvane::test::readRawFile(lower("writtenInPlace"));
    const Bytes truncated = kelvane::test::readRawFile(lower("truncated"));
    compress("intact", randomRecords(300000, 63), false);

    mountFolder();
    for (const Shape& shape : damage) {
        SCOPED_TRACE(shape.name);
        // Through the mount: EIO, never a byte that is not the original's.
        EXPECT_TRUE(readsNothingButTheOriginal(shape.name));
        // Kelvane's reader, below: no bytes at all.
        Bytes back;
        EXPECT_NE(platform::readWholeFile(lower(shape.name), back), 0) << "read " << back.size() << " bytes";
        // Decompression refuses, says why, and leaves the file compressed and as stored.
        try {
            engine::FileCompressor{}.decompressFile(lower(shape.name));
            ADD_FAILURE() << "decompressed";
        } catch (const FileCompressionError& error) {
            EXPECT_NE(error.description().find("damaged"), std::string::npos) << error.description();
        }
        EXPECT_TRUE(isCompressedBelow(shape.name));
        EXPECT_EQ(kelvane::test::readRawFile(lower(shape.name)), stored[shape.name]);
    }
    // What the records and lengths show, the inspector and a run tell at once, in words.
    for (const std::string name : {"cutToHalf", "forkRecordRemoved", "streamedCut"}) {
        SCOPED_TRACE(name);
        try {
            engine::FileCompressionInspector{}.inspect(lower(name));
            ADD_FAILURE() << "inspected as readable";
        } catch (const FileCompressionInspectionError& error) {
            EXPECT_NE(error.description().find("damaged"), std::string::npos) << error.description();
        }
        try {
            engine::FileCompressor{}.compressFile(lower(name));
            ADD_FAILURE() << "taken as already compressed";
        } catch (const FileCompressionError& error) {
            EXPECT_TRUE(error.as<FileCompressionError::ioError>()) << error.description();
            EXPECT_NE(error.description().find("damaged"), std::string::npos) << error.description();
        }
    }

    EXPECT_EQ(readAll(at("appended")), appended);
    EXPECT_EQ(readAll(at("writtenInPlace")), writtenInPlace);
    EXPECT_EQ(readAll(at("truncated")), truncated);
    EXPECT_EQ(readAll(at("intact")), originals_["intact"]);
    // A program's file is an ordinary file for Kelvane too: its real size,
    // and taken again by a run (its bytes, mostly compressed data, do not shrink).
    const engine::FileCompressionInfo info = engine::FileCompressionInspector{}.inspect(lower("writtenInPlace"));
    EXPECT_FALSE(info.status.kind() == engine::FileCompressionStatus::Kind::compressed);
    EXPECT_EQ(info.logicalSize, writtenInPlace.size());
    try {
        engine::FileCompressor{}.compressFile(at("writtenInPlace"));
    } catch (const FileCompressionError& error) {
        EXPECT_TRUE(error.as<FileCompressionError::compressionDidNotReduceSize>()) << error.description();
    }
    EXPECT_EQ(readAll(at("writtenInPlace")), writtenInPlace);
    EXPECT_FALSE(mount()->exited()) << "the daemon goes on serving";
}

}  // namespace
}  // namespace kelvane::fs::test
