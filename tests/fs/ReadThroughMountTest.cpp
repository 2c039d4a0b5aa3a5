// SPDX-License-Identifier: MIT
// What other programs read through the mount: compressed files as their
// original bytes, with their logical size and real block count.

#include "fs/MountFixture.h"

#include "engine/FileCompressionError.h"
#include "engine/FileCompressor.h"
#include "platform/FileFlags.h"
#include "platform/Sha256.h"

#include <atomic>
#include <dirent.h>
#include <thread>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <sys/mman.h>
#include <sys/sysmacros.h>

namespace kelvane::fs::test {
namespace {

// Builds `count` bytes of compressible text from a fixed word list, adding a digit after about one
// word in 16. The same seed always gives the same bytes.
Bytes textBytes(std::size_t count, unsigned seed)
{
    static const char* words[] = {"alpha ", "beta ", "gamma ", "delta ", "epsilon\n", "zeta ", "eta ", "theta "};
    std::mt19937 rng(seed);
    Bytes out;
    while (out.size() < count) {
        const std::string_view word = words[rng() % 8];
        out.insert(out.end(), word.begin(), word.end());
        if (rng() % 16 == 0)
            out.push_back(static_cast<std::uint8_t>('0' + rng() % 10));
    }
    // The last word usually overshoots, so it is cut. For example, a count of 9000 can end partway
    // through "epsilon\n".
    out.resize(count);
    return out;
}

// Gives the SHA-256 digest as 64 lowercase hex digits, the form sha256sum prints first on its
// line.
std::string hexDigest(const Bytes& bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t b : platform::Sha256::digest(bytes)) {
        // The high nibble comes first, so the byte 0xa3 becomes "a3".
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

class ReadThroughMountTest : public MountTest {
protected:
    // Every corpus file and a few made ones, compressed by Kelvane below the
    // mount: name -> original bytes.
    std::map<std::string, Bytes> writeCompressedFiles()
    {
        std::map<std::string, Bytes> files;
        // Only the corpus's .bin files are taken, read raw and used as the expected original
        // bytes.
        for (const auto& entry : std::filesystem::directory_iterator(kelvane::test::corpusDir()))
            if (entry.path().extension() == ".bin")
                files[entry.path().filename().string()] = kelvane::test::readRawFile(entry.path());
        // The sizes sit around 65536-byte blocks. 3 * 65536 + 17 = 196625 leaves a 17-byte last
        // block, and 2 * 65536 ends exactly on a block edge.
        files["inline.txt"] = textBytes(9000, 1);                       // inline record
        files["three-blocks-and-a-bit.txt"] = textBytes(3 * 65536 + 17, 2);  // fork, short last block
        files["exactly-two-blocks.txt"] = textBytes(2 * 65536, 3);
        files["sub/nested.txt"] = textBytes(300000, 4);
        // The files are written and compressed before mountFolder, so they go straight into the
        // folder that is later mounted over.
        for (const auto& [name, bytes] : files) {
            std::filesystem::create_directories(at(name).parent_path());
            kelvane::test::writeRawFile(at(name), bytes);
            // Corpus files that do not shrink stay plain and pass through.
            bool shrinks = true;
            try {
                engine::FileCompressor{}.compressFile(at(name));
            } catch (const engine::FileCompressionError& error) {
                // The only failure accepted is no size reduction. Any other kind of error fails
                // the test for that file.
                EXPECT_EQ(error.kind(), engine::FileCompressionError::Kind::compressionDidNotReduceSize) << name;
                shrinks = false;
            }
            platform::FileStat st;
            EXPECT_EQ(platform::lstat(at(name), st), 0);
            // The compressed flag in the raw stat must match whether compression succeeded.
            EXPECT_EQ(static_cast<bool>(st.flags & platform::UF_COMPRESSED), shrinks) << name;
            // The raw block count is recorded before mounting, to be compared with st_blocks seen
            // through the mount.
            rawBlocks_[name] = st.blocks;
        }
        // plain.txt is never compressed and is left out of the returned map. Tests read it
        // separately.
        kelvane::test::writeRawFile(at("plain.txt"), textBytes(100000, 5));
        return files;
    }

    std::map<std::string, std::int64_t> rawBlocks_;
};

TEST_F(ReadThroughMountTest, EveryCompressedFileReadsBackAsTheOriginalWithItsLogicalSize)
{
    const auto files = writeCompressedFiles();
    const Bytes plain = kelvane::test::readRawFile(at("plain.txt"));
    // Mounting comes after every file exists, so all reads below go through the daemon.
    mountFolder();

    for (const auto& [name, original] : files) {
        SCOPED_TRACE(name);
        EXPECT_EQ(readAll(at(name)), original);
        struct stat st {};
        ASSERT_EQ(::stat(at(name).c_str(), &st), 0);
        EXPECT_EQ(st.st_size, static_cast<off_t>(original.size()));
        // st_size must be the logical size, while st_blocks must equal the raw, compressed block
        // count.
        EXPECT_EQ(st.st_blocks, rawBlocks_.at(name)) << "du must see the compressed blocks";
        // Other programs, as a user runs them.
        std::string output;
        EXPECT_EQ(runProgram({"sha256sum", at(name).string()}, &output), 0);
        // sha256sum prints the digest followed by the file name, so only the first 64 characters
        // are compared.
        EXPECT_EQ(output.substr(0, 64), hexDigest(original));
    }
    // The corpus's own manifest agrees, so the comparison is not with ourselves.
    std::ifstream manifest(kelvane::test::corpusDir() / "MANIFEST.tsv");
    std::string line;
    int checked = 0;
    // Each manifest line holds a name, a byte count and a digest, separated by whitespace. Names
    // not among the test's files are skipped.
    while (std::getline(manifest, line)) {
        std::istringstream fields(line);
        std::string name, bytes, digest;
        fields >> name >> bytes >> digest;
        if (!files.count(name))
            continue;
        std::string output;
        ASSERT_EQ(runProgram({"sha256sum", at(name).string()}, &output), 0);
        EXPECT_EQ(output.substr(0, 64), digest) << name;
        ++checked;
    }
    // At least nine manifest entries must have matched, so the digest check cannot pass with
    // nothing checked.
    EXPECT_GE(checked, 9);
    EXPECT_EQ(readAll(at("plain.txt")), plain);

    // cp out of the mount gives a plain copy with the original bytes.
    ASSERT_EQ(runProgram({"cp", at("sub/nested.txt").string(), (temp_.path() / "copy.txt").string()}), 0);
    // The copy lies outside the mount and is read raw, so it must already hold the decoded bytes.
    EXPECT_EQ(kelvane::test::readRawFile(temp_.path() / "copy.txt"), files.at("sub/nested.txt"));
    // cmp exits with 0 only when the two files are byte for byte equal.
    EXPECT_EQ(runProgram({"cmp", at("json-log.bin").string(),
                          (kelvane::test::corpusDir() / "json-log.bin").string()}),
              0);
}

// A listing with attributes probes its entries side by side: each entry
// must still get its own attributes, once, in folders listed by several
// callers at once and spread over many requests.
TEST_F(ReadThroughMountTest, ListedEntriesCarryTheirOwnLogicalSizesAlsoListedFromSeveralThreads)
{
    constexpr int kFiles = 300;
    std::map<std::string, off_t> sizes;
    for (int i = 0; i < kFiles; ++i) {
        // Names of many lengths, so requests fill up at different entries.
        const std::string name = "f" + std::string(static_cast<std::size_t>(i % 60), 'x') + std::to_string(i);
        const bool compress = i % 3 == 0;
        // Compressed files are 5000 + 37i bytes and plain ones 1000 + i, which is at most 1299. So
        // every file has its own size, and attributes given to the wrong entry show up as a wrong
        // size.
        const Bytes bytes = textBytes(compress ? 5000 + static_cast<std::size_t>(i) * 37 : 1000 + static_cast<std::size_t>(i), static_cast<unsigned>(i));
        kelvane::test::writeRawFile(at(name), bytes);
        if (compress) {
            ASSERT_NO_THROW(engine::FileCompressor{}.compressFile(at(name))) << name;
        }
        sizes[name] = static_cast<off_t>(bytes.size());
    }
    mountFolder();

    std::atomic<int> wrong = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Four threads each list the folder three times, so the listings overlap.
        threads.emplace_back([&] {
            for (int round = 0; round < 3; ++round) {
                DIR* dir = ::opendir(folder().c_str());
                if (!dir) {
                    ++wrong;
                    return;
                }
                std::map<std::string, int> seen;
                while (const dirent* entry = ::readdir(dir)) {
                    // This skips "." and "..". None of the created names start with a dot.
                    if (entry->d_name[0] == '.')
                        continue;
                    struct stat st {};
                    // An entry fails if it is listed twice, is unknown, cannot be stat'ed or has
                    // the wrong size. `st` starts zeroed, so a skipped stat reports size 0.
                    if (++seen[entry->d_name] != 1 || !sizes.count(entry->d_name) ||
                        ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                        st.st_size != sizes.at(entry->d_name)) {
                        ADD_FAILURE() << entry->d_name << " listed wrong (size " << st.st_size << ")";
                        ++wrong;
                    }
                }
                ::closedir(dir);
                // A listing with fewer distinct entries than were created counts as wrong, which
                // catches entries that were dropped.
                if (seen.size() != sizes.size())
                    ++wrong;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
}

TEST_F(ReadThroughMountTest, PositionalReadsAcrossBlockEdgesAndMmapReturnTheOriginalBytes)
{
    const auto files = writeCompressedFiles();
    mountFolder();
    const Bytes& original = files.at("text-headers.bin");
    platform::UniqueFd fd(::open(at("text-headers.bin").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd);

    // The seed is random on each run and traced, so a failing run can be repeated.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    Bytes buffer(300000);
    for (int round = 0; round < 400; ++round) {
        // Around a block edge, or anywhere; lengths from one byte to several blocks.
        const std::size_t edge = (rng() % (original.size() / 65536 + 1)) * 65536;
        // Odd rounds land within 32 bytes of an edge, and even rounds anywhere. Any offset past
        // the end is clamped to the size, where the read must return 0 bytes.
        std::size_t offset = round % 2 ? edge + (rng() % 64) - 32 : rng() % original.size();
        offset = std::min(offset, original.size());
        // Rounds divisible by 3 read up to 200000 bytes, spanning several blocks. The rest read up
        // to 300 bytes.
        const std::size_t length = 1 + rng() % (round % 3 ? 300 : 200000);
        const ssize_t got = ::pread(fd.get(), buffer.data(), length, static_cast<off_t>(offset));
        // Near the end the read comes up short. For example, 10 bytes before the end with length
        // 300 expects 10 bytes.
        const std::size_t expected = std::min(length, original.size() - offset);
        ASSERT_EQ(got, static_cast<ssize_t>(expected)) << "offset " << offset << " length " << length;
        ASSERT_TRUE(std::equal(buffer.begin(), buffer.begin() + got, original.begin() + static_cast<long>(offset)))
            << "offset " << offset << " length " << length;
    }
    // A read starting past the end must return 0, not an error.
    EXPECT_EQ(::pread(fd.get(), buffer.data(), 10, static_cast<off_t>(original.size()) + 5), 0);

    for (const std::string name : {"text-headers.bin", "inline.txt", "three-blocks-and-a-bit.txt"}) {
        const Bytes& bytes = files.at(name);
        platform::UniqueFd mapped(::open(at(name).c_str(), O_RDONLY | O_CLOEXEC));
        // Each file is mapped whole and compared, so page faults are served from the decoded
        // bytes.
        void* view = ::mmap(nullptr, bytes.size(), PROT_READ, MAP_PRIVATE, mapped.get(), 0);
        ASSERT_NE(view, MAP_FAILED) << name;
        EXPECT_EQ(std::memcmp(view, bytes.data(), bytes.size()), 0) << name;
        ::munmap(view, bytes.size());
    }
}

TEST_F(ReadThroughMountTest, BytesAnotherProgramAppendedBelowTheMountFollowTheOriginal)
{
    // Decoded blocks that end mid-block and exactly on a block edge, each
    // followed by bytes appended to the raw data stream outside the mount.
    std::map<std::string, Bytes> files;
    files["short-last-block.txt"] = textBytes(3 * 65536 + 17, 7);
    files["whole-blocks.txt"] = textBytes(2 * 65536, 8);
    // The tail is 70000 bytes, longer than one 65536-byte block, so the appended bytes cross a
    // block edge of their own.
    const Bytes tail = textBytes(70000, 9);  // longer than a block
    for (const auto& [name, original] : files) {
        kelvane::test::writeRawFile(at(name), original);
        engine::FileCompressor{}.compressFile(at(name));
        // The tail is appended to the compressed file's raw data stream outside the mount, after
        // compression.
        std::ofstream(at(name), std::ios::binary | std::ios::app)
            .write(reinterpret_cast<const char*>(tail.data()), static_cast<std::streamsize>(tail.size()));
    }
    mountFolder();

    // The pair is taken by value, so `expected` can grow without changing `files`.
    for (auto [name, expected] : files) {
        SCOPED_TRACE(name);
        expected.insert(expected.end(), tail.begin(), tail.end());
        EXPECT_EQ(readAll(at(name)), expected);
        struct stat st {};
        ASSERT_EQ(::stat(at(name).c_str(), &st), 0);
        EXPECT_EQ(st.st_size, static_cast<off_t>(expected.size()));
        // A read that spans the end of the decoded bytes and the appended ones.
        platform::UniqueFd fd(::open(at(name).c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(fd);
        // The read starts 10 bytes before the end of the original, so 100 bytes take 10 decoded
        // bytes and 90 appended ones.
        const std::size_t from = files.at(name).size() - 10;
        Bytes span(100);
        ASSERT_EQ(::pread(fd.get(), span.data(), span.size(), static_cast<off_t>(from)), 100);
        EXPECT_TRUE(std::equal(span.begin(), span.end(), expected.begin() + static_cast<long>(from)));
    }
}

TEST_F(ReadThroughMountTest, EightParallelReadersAllSeeTheOriginalBytes)
{
    const auto files = writeCompressedFiles();
    // A small cache, so that readers evict each other's blocks as they go.
    mountFolder({"auto_unmount", "cache_mib=1"});
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files)
        names.push_back(name);
    std::atomic<int> wrong = 0;
    std::vector<std::thread> readers;
    for (int reader = 0; reader < 8; ++reader) {
        readers.emplace_back([&, reader] {
            for (int pass = 0; pass < 2; ++pass)
                for (std::size_t i = 0; i < names.size(); ++i) {
                    // Each reader starts at a different file, rotated by its index, so different
                    // files are read at the same moment.
                    const std::string& name = names[(i + static_cast<std::size_t>(reader)) % names.size()];
                    try {
                        if (readAll(at(name)) != files.at(name))
                            ++wrong;
                    } catch (const std::exception&) {
                        ++wrong;
                    }
                }
        });
    }
    for (auto& thread : readers)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

// As root the daemon widens the kernel's read-ahead through its mount once
// mounted: a sequential reader's bytes then come in fewer, larger requests,
// still exact. Set before the kernel's first request was answered, the
// setting would be clamped back, and nothing else would show it.
TEST_F(ReadThroughMountTest, AsRootTheKernelReadsAheadFurtherInFewerRequestsWithTheSameBytes)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may set how far the kernel reads ahead through a mount";
    // 8u << 20 is 8 MiB of text to read sequentially.
    const Bytes original = textBytes(8u << 20, 7);
    kelvane::test::writeRawFile(at("big.txt"), original);
    engine::FileCompressor{}.compressFile(at("big.txt"));
    // Reads the mount's read-ahead setting from sysfs, using the major:minor numbers of the
    // mounted folder's device. It gives "no mount" if stat fails.
    const auto readAheadKib = [&] {
        struct stat st {};
        if (::stat(folder().c_str(), &st) != 0)
            return std::string("no mount");
        std::ifstream setting("/sys/class/bdi/" + std::to_string(major(st.st_dev)) + ":" +
                              std::to_string(minor(st.st_dev)) + "/read_ahead_kb");
        std::string kib;
        setting >> kib;
        return kib;
    };
    // Mounts with a request-times log, waits for the expected read-ahead value, reads the whole
    // file in 1 MiB chunks and unmounts. It then counts the READ requests in the log.
    const auto readsWith = [&](const std::string& option, const std::string& expectedKib) -> long long {
        const Path times = temp_.path() / ("times-" + expectedKib + ".txt");
        std::vector<std::string> options = {"auto_unmount", "request_times=" + times.string()};
        if (!option.empty())
            options.push_back(option);
        mountFolder(options);
        EXPECT_TRUE(waitFor([&] { return readAheadKib() == expectedKib; })) << readAheadKib();
        Bytes got;
        platform::UniqueFd fd(::open(at("big.txt").c_str(), O_RDONLY | O_CLOEXEC));
        EXPECT_TRUE(fd);
        std::vector<std::uint8_t> chunk(1 << 20);
        for (ssize_t n; fd && (n = ::read(fd.get(), chunk.data(), chunk.size())) > 0;)
            got.insert(got.end(), chunk.begin(), chunk.begin() + n);
        EXPECT_TRUE(got == original) << "read " << got.size() << " bytes with " << expectedKib << " KiB ahead";
        fd.reset();
        unmount();
        std::string table;
        // The log is read up to a NUL byte, which normally takes the whole text file.
        std::getline(std::ifstream(times), table, '\0');
        return requestsOf(table, "READ");
    };
    // By default the mount is expected to show 4096 KiB. Option 0 leaves 128 KiB, and 512 sets 512
    // KiB.
    const long long wide = readsWith("", "4096");
    const long long narrow = readsWith("kernel_readahead_kib=0", "128");
    const long long set = readsWith("kernel_readahead_kib=512", "512");
    // At most 1 MiB per request, 8 MiB needs at least 8 requests.
    EXPECT_GE(wide, 8) << "1 MiB a request at most";
    // The default must take fewer than half the requests of the 128 KiB mount.
    EXPECT_LT(wide * 2, narrow);
    EXPECT_LT(set, narrow);
}

TEST_F(ReadThroughMountTest, KelvanefsHelpAndVersionFollowKelvane)
{
    std::string output;
    EXPECT_EQ(runProgram({kKelvanefs.string(), "--version"}, &output), 0);
    // rfind at position 0 checks that the output starts with "kelvanefs ".
    EXPECT_EQ(output.rfind("kelvanefs ", 0), 0u) << output;
    EXPECT_NE(output.find("(build "), std::string::npos);
    EXPECT_EQ(runProgram({kKelvanefs.string(), "--version", "--help"}, &output), 0);
    EXPECT_NE(output.find("fusermount3 -u"), std::string::npos) << "help wins over version";
    // With no arguments, and with threads=0, the program must exit with 1. The rejection message
    // must name the option.
    EXPECT_EQ(runProgram({kKelvanefs.string()}, &output), 1);
    EXPECT_EQ(runProgram({kKelvanefs.string(), "-o", "threads=0", folder().string()}, &output), 1);
    EXPECT_NE(output.find("threads"), std::string::npos);
}

}  // namespace
}  // namespace kelvane::fs::test
