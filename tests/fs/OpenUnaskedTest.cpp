// SPDX-License-Identifier: MIT
// By default the kernel opens files without asking kelvanefs: every
// read, write and sync comes by node with handle 0, and no release follows.
// The bytes must stay exact all the same, through the mount and below, for
// compressed and plain files, for names that go while a program holds them,
// and for files with several names. Reads that must reach the daemon drop
// the kernel's pages of the file first (it keeps them across opens here).

#include "fs/MountFixture.h"
#include "fs/CompressOnceFree.h"
#include "fs/TextLines.h"

#include "engine/FileCompressionError.h"
#include "engine/FileCompressor.h"
#include "platform/FileFlags.h"

#include <algorithm>
#include <map>
#include <set>
#include <sys/file.h>
#include <sys/mman.h>

namespace kelvane::fs::test {
namespace {

// Counts a file as compressed only when lstat succeeds and the UF_COMPRESSED flag is set, so a
// missing or unreadable file reads as plain. put calls it with at(name) before any mount, when
// that path still names the raw file.
bool compressedBelow(const Path& lower)
{
    platform::FileStat st;
    return platform::lstat(lower, st) == 0 && (st.flags & platform::UF_COMPRESSED);
}

// Returns a copy of bytes with text laid over it at offset at, padding with zero bytes first if
// the text reaches past the end. Patching at the current size is an append: 150000 bytes patched
// at 150000 with "tail 1\ntail 2\n" gives 150014 bytes.
Bytes patched(Bytes bytes, std::size_t at, const std::string& text)
{
    if (bytes.size() < at + text.size())
        bytes.resize(at + text.size(), 0);
    std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    return bytes;
}

// The whole file through `fd`, with the kernel's pages of it dropped first:
// every byte is then served by the daemon.
Bytes readThrough(int fd)
{
    // A length of 0 covers the file to its end. Dropping the cached pages sends each pread below
    // to the daemon instead of being served from the kernel's kept copy.
    EXPECT_EQ(::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
    Bytes out;
    std::vector<std::uint8_t> chunk(1 << 16);
    // pread at an explicit offset leaves the descriptor's own position alone, so a reader that
    // already read its 4096-byte head keeps that offset. The loop ends at the first 0. A failed
    // pread records a failure and returns what was read so far.
    for (off_t offset = 0;;) {
        const ssize_t got = ::pread(fd, chunk.data(), chunk.size(), offset);
        if (got < 0) {
            ADD_FAILURE() << "pread: " << std::strerror(errno);
            return out;
        }
        if (got == 0)
            return out;
        out.insert(out.end(), chunk.begin(), chunk.begin() + got);
        offset += got;
    }
}

// Lists only direct entries, not subfolders. A set makes comparisons ignore the order the
// directory gives.
std::set<std::string> listed(const Path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Opens a fresh descriptor for each call. If the open fails it records a failure and returns empty
// bytes, so any comparison with non-empty expected bytes also fails.
Bytes readFromDaemon(const Path& path)
{
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        ADD_FAILURE() << "open " << path << ": " << std::strerror(errno);
        return {};
    }
    return readThrough(fd.get());
}

// A read lease below is refused (EAGAIN) while anything holds the file open
// for writing there: Kelvane's own test of a file in use. 0 when granted.
int readLeaseBelow(const Path& lower)
{
    // Asks for SIGURG as the lease-break signal before taking the lease. Returns errno from
    // whichever step fails first (open, F_SETSIG or F_SETLEASE), otherwise releases the lease at
    // once.
    platform::UniqueFd fd(::open(lower.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd || ::fcntl(fd.get(), F_SETSIG, SIGURG) != 0 || ::fcntl(fd.get(), F_SETLEASE, F_RDLCK) != 0)
        return errno;
    ::fcntl(fd.get(), F_SETLEASE, F_UNLCK);
    // 0 means the read lease was granted and already given back.
    return 0;
}

// Fixture that remembers, for each name handed to put, the bytes it held before any compression.
// mountUnasked needs at least one such file.
class OpenUnaskedTest : public MountTest {
protected:
    // Every test calls put before mounting, so the file is written raw into the folder. When
    // compressed is set it goes through the engine and the flag is asserted. The uncompressed
    // bytes are then moved into originals_ as the reference.
    void put(const std::string& name, Bytes bytes, bool compressed)
    {
        kelvane::test::writeRawFile(at(name), bytes);
        if (compressed) {
            engine::FileCompressor{}.compressFile(at(name));
            ASSERT_TRUE(compressedBelow(at(name))) << name;
        }
        originals_[name] = std::move(bytes);
    }

    // "auto_unmount" is put ahead of any extra options. No "open_asked" option is added here,
    // unlike the asked mounts in the other test file.
    void mountUnasked(std::vector<std::string> more = {})
    {
        more.insert(more.begin(), "auto_unmount");
        mountFolder(std::move(more));
        ASSERT_TRUE(isKelvanefsMountAt(folder()));
        // The kernel stops asking at the first open it is refused: one made
        // here, so that every check meets the mount as programs do later on.
        ASSERT_FALSE(originals_.empty());
        // Takes the first entry in name order, for example "file-0.txt" in the 80-file test. This
        // single read is the one OPEN that the request table later counts as exactly 1.
        const auto& [name, bytes] = *originals_.begin();
        ASSERT_TRUE(readAll(at(name)) == bytes) << name;
    }

    // The file shows `expected` through the mount (kept pages or not) and
    // holds it below as a plain file.
    void expectEverywhere(const std::string& name, const Bytes& expected)
    {
        // Checks four views: the size from stat, readAll (which may come from kept pages),
        // readFromDaemon with pages dropped, and the raw bytes below. The file must be plain
        // below, since a write through the mount leaves it uncompressed.
        SCOPED_TRACE(name);
        EXPECT_EQ(statOf(at(name)).st_size, static_cast<off_t>(expected.size()));
        EXPECT_TRUE(readAll(at(name)) == expected) << "through the mount";
        EXPECT_TRUE(readFromDaemon(at(name)) == expected) << "from the daemon";
        EXPECT_FALSE(compressedBelow(lower(name)));
        EXPECT_TRUE(kelvane::test::readRawFile(lower(name)) == expected) << "below";
    }

    // The daemon's descriptors of files gone from the folder below.
    std::vector<std::string> daemonHoldsDeleted()
    {
        std::vector<std::string> held;
        std::error_code code;
        // Walks the daemon's /proc fd links. The target of a descriptor whose file was unlinked
        // ends in " (deleted)", and only targets starting with folder()'s path count. Errors go
        // into code instead of being thrown.
        const Path fds = Path("/proc") / std::to_string(mount()->pid()) / "fd";
        for (const auto& entry : std::filesystem::directory_iterator(fds, code)) {
            const std::string target = std::filesystem::read_symlink(entry.path(), code).string();
            if (target.starts_with(folder().string()) && target.ends_with(" (deleted)"))
                held.push_back(target);
        }
        return held;
    }

    // Keyed by the name relative to the folder. Holds the bytes as written, never the compressed
    // form.
    std::map<std::string, Bytes> originals_;
};

TEST_F(OpenUnaskedTest, ReadsStayExactAcrossMoreFilesThanTheDaemonKeepsReadersFor)
{
    // 80 files is more than the 64 readers, so readers must be dropped and reopened. Sizes run
    // from 20000 bytes (file 0) to 257079 bytes (file 79), each a different size, and even indexes
    // are compressed.
    constexpr int kFiles = 80;  // the daemon keeps 64 readers
    const auto name = [](int i) { return "file-" + std::to_string(i) + ".txt"; };
    for (int i = 0; i < kFiles; ++i)
        ASSERT_NO_FATAL_FAILURE(put(name(i), randomRecords(20000 + 3001 * static_cast<std::size_t>(i), i), i % 2 == 0));
    // The table is read only after unmount, further down.
    const Path times = temp_.path() / "times.txt";
    ASSERT_NO_FATAL_FAILURE(mountUnasked({"request_times=" + times.string()}));

    // Forward, backward and strided: readers reused, dropped and opened anew.
    std::vector<int> order;
    for (int i = 0; i < kFiles; ++i)
        order.push_back(i);
    for (int i = kFiles - 1; i >= 0; --i)
        order.push_back(i);
    // 37 and 80 share no factor, so i*37 % 80 visits every index once (0, 37, 74, 31, 68, ...).
    // That makes order 240 entries long.
    for (int i = 0; i < kFiles; ++i)
        order.push_back(i * 37 % kFiles);
    for (const int i : order)
        EXPECT_TRUE(readFromDaemon(at(name(i))) == originals_[name(i)]) << name(i);
    for (int i = 0; i < kFiles; i += 2)
        EXPECT_TRUE(compressedBelow(lower(name(i)))) << name(i) << ": reads change nothing below";

    unmount();
    std::string table;
    // A '\0' delimiter reads the whole text file into one string.
    std::getline(std::ifstream(times), table, '\0');
    ASSERT_GE(requestsOf(table, "all"), 1) << "no request times written to " << times;
    EXPECT_EQ(requestsOf(table, "OPEN"), 1) << "asked once, then the kernel opens alone\n" << table;
    // The test takes -1 as "no such row": the kernel never sends a release here.
    EXPECT_EQ(requestsOf(table, "RELEASE"), -1) << "none\n" << table;
    // Each readFromDaemon drops pages first, so each of the 240 reads must reach the daemon at
    // least once.
    EXPECT_GE(requestsOf(table, "READ"), static_cast<long long>(order.size())) << table;
}

TEST_F(OpenUnaskedTest, AnOpenReaderReadsTheSameBytesWhileKelvaneCompressesAndDecompressesBelow)
{
    ASSERT_NO_FATAL_FAILURE(put("plain.txt", randomRecords(700001, 1), false));
    ASSERT_NO_FATAL_FAILURE(put("packed.txt", randomRecords(500003, 2), true));
    ASSERT_NO_FATAL_FAILURE(mountUnasked());
    std::map<std::string, platform::UniqueFd> readers;
    for (const std::string name : {"plain.txt", "packed.txt"}) {
        readers[name].reset(::open(at(name).c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(readers[name]) << std::strerror(errno);
        // Each reader reads a head first, so the descriptor is open and has been read before any
        // swap.
        char head[4096];
        ASSERT_EQ(::read(readers[name].get(), head, sizeof head), static_cast<ssize_t>(sizeof head));
    }
    const engine::FileCompressor compressor;
    // Each step flips a file by what is below. plain.txt goes compressed, plain, compressed,
    // plain, and packed.txt the reverse, so each file is swapped four times and ends as it began.
    for (int round = 0; round < 2; ++round) {
        for (int step = 0; step < 2; ++step) {
            for (const std::string name : {"plain.txt", "packed.txt"}) {
                SCOPED_TRACE(name + ", round " + std::to_string(round) + ", step " + std::to_string(step));
                const bool compress = !compressedBelow(lower(name));
                if (compress)
                    ASSERT_NO_THROW(compressor.compressFile(at(name)));
                else
                    ASSERT_NO_THROW(compressor.decompressFile(at(name)));
                ASSERT_EQ(compressedBelow(lower(name)), compress);
                // The descriptor opened before all swaps must still serve the exact original bytes
                // from offset 0.
                EXPECT_TRUE(readThrough(readers[name].get()) == originals_[name]) << "the reader opened before";
                EXPECT_TRUE(readFromDaemon(at(name)) == originals_[name]) << "a reader opened after";
            }
        }
    }
}

TEST_F(OpenUnaskedTest, WritesLandExactlyThroughTheMountAndBelow)
{
    for (const auto& [name, size] : std::vector<std::pair<std::string, std::size_t>>{
             {"middle.txt", 200000}, {"append.txt", 150000}, {"otrunc.txt", 120000}, {"truncate.txt", 300000},
             {"ftruncate.txt", 180000}, {"allocate.txt", 140000}, {"mapped.txt", 100000}})
        ASSERT_NO_FATAL_FAILURE(put(name, compressibleLines(size, static_cast<unsigned>(size)), true));
    ASSERT_NO_FATAL_FAILURE(put("plain-otrunc.txt", randomRecords(90000, 3), false));
    ASSERT_NO_FATAL_FAILURE(put("plain-grow.txt", randomRecords(5000, 4), false));
    ASSERT_NO_FATAL_FAILURE(mountUnasked());
    // Reading every file once here gives the kernel pages of each. Later writes meet kept pages,
    // and expectEverywhere checks both kept and dropped reads.
    for (const auto& [name, bytes] : originals_)  // the kernel keeps their pages from here on
        ASSERT_TRUE(readAll(at(name)) == bytes) << name;

    {
        platform::UniqueFd fd(::open(at("middle.txt").c_str(), O_RDWR | O_CLOEXEC));
        ASSERT_TRUE(fd) << std::strerror(errno);
        // 6 bytes at 70000 in a 200000-byte compressed file keep the size. The file must come out
        // plain below.
        ASSERT_EQ(::pwrite(fd.get(), "MIDDLE", 6, 70000), 6) << std::strerror(errno);
    }
    expectEverywhere("middle.txt", patched(originals_["middle.txt"], 70000, "MIDDLE"));
    {
        platform::UniqueFd fd(::open(at("append.txt").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
        ASSERT_TRUE(fd) << std::strerror(errno);
        ASSERT_EQ(::write(fd.get(), "tail 1\n", 7), 7) << std::strerror(errno);
        ASSERT_EQ(::write(fd.get(), "tail 2\n", 7), 7) << std::strerror(errno);
    }
    expectEverywhere("append.txt", patched(originals_["append.txt"], 150000, "tail 1\ntail 2\n"));

    // A truncating open leaves nothing of the old bytes, compressed or not.
    for (const std::string name : {"otrunc.txt", "plain-otrunc.txt"}) {
        SCOPED_TRACE(name);
        // Covers both a compressed and a plain file. fstat, the raw file below and a daemon read
        // must all show 0 bytes before the 6-byte write.
        platform::UniqueFd fd(::open(at(name).c_str(), O_RDWR | O_TRUNC | O_CLOEXEC));
        ASSERT_TRUE(fd) << std::strerror(errno);
        struct stat st {};
        ASSERT_EQ(::fstat(fd.get(), &st), 0);
        EXPECT_EQ(st.st_size, 0);
        EXPECT_EQ(kelvane::test::readRawFile(lower(name)).size(), 0u);
        EXPECT_EQ(readThrough(fd.get()).size(), 0u);
        ASSERT_EQ(::write(fd.get(), "fresh\n", 6), 6) << std::strerror(errno);
        fd.reset();
        expectEverywhere(name, Bytes{'f', 'r', 'e', 's', 'h', '\n'});
    }

    // Shrinks 300000 bytes to 70001 by path, so the expected bytes are the first 70001.
    ASSERT_EQ(::truncate(at("truncate.txt").c_str(), 70001), 0) << std::strerror(errno);
    expectEverywhere("truncate.txt", Bytes(originals_["truncate.txt"].begin(), originals_["truncate.txt"].begin() + 70001));
    // Grows a plain 5000-byte file to 9000, so 4000 zero bytes must appear.
    ASSERT_EQ(::truncate(at("plain-grow.txt").c_str(), 9000), 0) << std::strerror(errno);
    Bytes grown = originals_["plain-grow.txt"];
    grown.resize(9000, 0);
    expectEverywhere("plain-grow.txt", grown);
    {
        platform::UniqueFd fd(::open(at("ftruncate.txt").c_str(), O_RDWR | O_CLOEXEC));
        ASSERT_TRUE(fd) << std::strerror(errno);
        // Cuts to 65546, then "END" at 65546 extends the file to 65549. The expected bytes are the
        // cut prefix patched at its end.
        ASSERT_EQ(::ftruncate(fd.get(), 65546), 0) << std::strerror(errno);
        ASSERT_EQ(::pwrite(fd.get(), "END", 3, 65546), 3) << std::strerror(errno);
    }
    expectEverywhere("ftruncate.txt",
                     patched(Bytes(originals_["ftruncate.txt"].begin(), originals_["ftruncate.txt"].begin() + 65546), 65546, "END"));

    {  // grown with zeros past the end, then a hole punched in the middle
        platform::UniqueFd fd(::open(at("allocate.txt").c_str(), O_RDWR | O_CLOEXEC));
        ASSERT_TRUE(fd) << std::strerror(errno);
        // Mode 0 grows the 140000-byte file to 200000 with zeros. The punch with KEEP_SIZE then
        // zeroes bytes 8192 to 16383 and leaves the size alone, as modelled just below.
        ASSERT_EQ(::fallocate(fd.get(), 0, 0, 200000), 0) << std::strerror(errno);
        ASSERT_EQ(::fallocate(fd.get(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 8192, 8192), 0) << std::strerror(errno);
    }
    Bytes allocated = originals_["allocate.txt"];
    allocated.resize(200000, 0);
    std::fill(allocated.begin() + 8192, allocated.begin() + 16384, 0);
    expectEverywhere("allocate.txt", allocated);

    {  // a shared mapping written after its descriptor closed
        platform::UniqueFd fd(::open(at("mapped.txt").c_str(), O_RDWR | O_CLOEXEC));
        ASSERT_TRUE(fd) << std::strerror(errno);
        // Maps exactly the file's 100000 bytes. The descriptor is closed before the writes, so
        // they reach the file only through the mapping, and msync with MS_SYNC pushes them out
        // before unmapping.
        void* map = ::mmap(nullptr, 100000, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
        ASSERT_NE(map, MAP_FAILED) << std::strerror(errno);
        fd.reset();
        auto* bytes = static_cast<char*>(map);
        std::memcpy(bytes + 5, "MAPPED", 6);
        // 99990 + 10 = 100000: the last ten bytes, with no change in size.
        std::memcpy(bytes + 99990, "MAPPED END", 10);
        EXPECT_EQ(::msync(map, 100000, MS_SYNC), 0) << std::strerror(errno);
        ASSERT_EQ(::munmap(map, 100000), 0);
    }
    expectEverywhere("mapped.txt", patched(patched(originals_["mapped.txt"], 5, "MAPPED"), 99990, "MAPPED END"));
}

TEST_F(OpenUnaskedTest, FilesUnlinkedOrRenamedOverWhileOpenStayReadableAndPlainOnesWritable)
{
    ASSERT_NO_FATAL_FAILURE(put("gone-plain.txt", randomRecords(600000, 5), false));
    ASSERT_NO_FATAL_FAILURE(put("gone-packed.txt", randomRecords(500000, 6), true));
    ASSERT_NO_FATAL_FAILURE(put("over-plain.txt", randomRecords(300000, 7), false));
    ASSERT_NO_FATAL_FAILURE(put("over-packed.txt", randomRecords(400000, 8), true));
    ASSERT_NO_FATAL_FAILURE(put("new-1.txt", compressibleLines(1000, 9), false));
    ASSERT_NO_FATAL_FAILURE(put("new-2.txt", compressibleLines(2000, 10), false));
    ASSERT_NO_FATAL_FAILURE(mountUnasked());

    const std::vector<std::string> held = {"gone-plain.txt", "gone-packed.txt", "over-plain.txt", "over-packed.txt"};
    std::map<std::string, platform::UniqueFd> fds;
    for (const std::string& name : held) {
        const bool plain = name.find("plain") != std::string::npos;
        // Plain files are opened read-write because only they are written after their names go;
        // compressed ones are opened read-only.
        fds[name].reset(::open(at(name).c_str(), (plain ? O_RDWR : O_RDONLY) | O_CLOEXEC));
        ASSERT_TRUE(fds[name]) << name << ": " << std::strerror(errno);
        char head[4096];
        // Each descriptor reads a head before its name is unlinked or renamed over.
        ASSERT_EQ(::read(fds[name].get(), head, sizeof head), static_cast<ssize_t>(sizeof head)) << name;
    }
    ASSERT_EQ(::unlink(at("gone-plain.txt").c_str()), 0);
    ASSERT_EQ(::unlink(at("gone-packed.txt").c_str()), 0);
    ASSERT_EQ(::rename(at("new-1.txt").c_str(), at("over-plain.txt").c_str()), 0);
    ASSERT_EQ(::rename(at("new-2.txt").c_str(), at("over-packed.txt").c_str()), 0);

    // After the name is gone each held descriptor must still read the original bytes and size.
    // Plain ones then take 10 bytes at 100 and 9 at the old end, so gone-plain.txt goes from
    // 600000 to 600009 bytes.
    for (const std::string& name : held) {
        SCOPED_TRACE(name);
        const int fd = fds[name].get();
        EXPECT_TRUE(readThrough(fd) == originals_[name]);
        struct stat st {};
        ASSERT_EQ(::fstat(fd, &st), 0) << std::strerror(errno);
        EXPECT_EQ(st.st_size, static_cast<off_t>(originals_[name].size()));
        if (name.find("plain") == std::string::npos)
            continue;
        const std::size_t end = originals_[name].size();
        ASSERT_EQ(::pwrite(fd, "STILL HERE", 10, 100), 10) << std::strerror(errno);
        ASSERT_EQ(::pwrite(fd, "appended\n", 9, static_cast<off_t>(end)), 9) << std::strerror(errno);
        EXPECT_EQ(::fsync(fd), 0) << std::strerror(errno);
        EXPECT_TRUE(readThrough(fd) == patched(patched(originals_[name], 100, "STILL HERE"), end, "appended\n"));
    }
    // The names show what now stands there.
    EXPECT_EQ(::access(at("gone-plain.txt").c_str(), F_OK), -1);
    // The replaced names now show what was renamed onto them, not what the held descriptors see.
    EXPECT_TRUE(readFromDaemon(at("over-plain.txt")) == originals_["new-1.txt"]);
    EXPECT_TRUE(readFromDaemon(at("over-packed.txt")) == originals_["new-2.txt"]);

    // Clearing the map closes all four held descriptors.
    fds.clear();
    // The kernel forgets the nodes once closed: the daemon lets their files go.
    EXPECT_TRUE(waitFor([&] { return daemonHoldsDeleted().empty(); })) << ::testing::PrintToString(daemonHoldsDeleted());
    // new-1 and new-2 were renamed away and gone-* unlinked, so only the two renamed-over names
    // remain, both below and through the mount.
    const std::set<std::string> expected = {"over-plain.txt", "over-packed.txt"};
    EXPECT_EQ(listed(lower("")), expected);
    EXPECT_EQ(listed(folder()), expected);
    EXPECT_TRUE(kelvane::test::readRawFile(lower("over-plain.txt")) == originals_["new-1.txt"]);
}

TEST_F(OpenUnaskedTest, AChangeThroughOneNameShowsAtOnceThroughTheOther)
{
    std::filesystem::create_directories(at("sub"));
    ASSERT_NO_FATAL_FAILURE(put("a.txt", randomRecords(300000, 11), false));
    // Hard link made before the mount, so both names are one file below. Link counts are then
    // checked in two passes over both names.
    ASSERT_EQ(::link(at("a.txt").c_str(), at("sub/b.txt").c_str()), 0);
    ASSERT_NO_FATAL_FAILURE(mountUnasked());
    for (int pass = 0; pass < 2; ++pass)
        for (const char* name : {"a.txt", "sub/b.txt"})
            ASSERT_EQ(statOf(at(name)).st_nlink, 2u) << name;

    const Bytes& original = originals_["a.txt"];
    platform::UniqueFd b(::open(at("sub/b.txt").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(b) << std::strerror(errno);
    // Reading b once gives the kernel pages of b that the write through a must not leave stale.
    ASSERT_TRUE(readAll(at("sub/b.txt")) == original);  // now in the kernel's pages of b

    // A patch that keeps the size, its modification time then put back (as
    // tools that keep times do): b's attributes tell the kernel nothing.
    const struct stat before = statOf(at("a.txt"));
    {
        platform::UniqueFd a(::open(at("a.txt").c_str(), O_RDWR | O_CLOEXEC));
        ASSERT_TRUE(a) << std::strerror(errno);
        ASSERT_EQ(::pwrite(a.get(), "THROUGH A", 9, 150000), 9) << std::strerror(errno);
        // times[0] is the access time and times[1] the modification time, both put back to the
        // values before the write.
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::futimens(a.get(), times), 0) << std::strerror(errno);
    }
    Bytes expected = patched(original, 150000, "THROUGH A");
    std::vector<char> chunk(9);
    // The descriptor opened on b before the write must see the new 9 bytes, although b's size and
    // times are unchanged.
    EXPECT_EQ(::pread(b.get(), chunk.data(), chunk.size(), 150000), 9);
    EXPECT_EQ(std::string(chunk.begin(), chunk.end()), "THROUGH A") << "the descriptor open on b before the write";
    EXPECT_TRUE(readAll(at("sub/b.txt")) == expected);

    {  // an append moves the size too
        platform::UniqueFd a(::open(at("a.txt").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
        ASSERT_TRUE(a) << std::strerror(errno);
        ASSERT_EQ(::write(a.get(), "tail through a\n", 15), 15);
    }
    // Appending at the current size: 300009 patched bytes become 300015.
    expected = patched(expected, expected.size(), "tail through a\n");
    EXPECT_EQ(statOf(at("sub/b.txt")).st_size, static_cast<off_t>(expected.size()));
    EXPECT_TRUE(readAll(at("sub/b.txt")) == expected);

    // And back: shortened through b, read through a.
    ASSERT_EQ(::truncate(at("sub/b.txt").c_str(), 1000), 0);
    // A truncate through b to 1000 bytes must show through a as the first 1000 bytes.
    EXPECT_TRUE(readAll(at("a.txt")) == Bytes(expected.begin(), expected.begin() + 1000));
}

TEST_F(OpenUnaskedTest, FlockThroughTheMountConflictsAndGoesWithTheLastClose)
{
    ASSERT_NO_FATAL_FAILURE(put("packed.txt", randomRecords(200000, 12), true));
    ASSERT_NO_FATAL_FAILURE(put("plain.txt", randomRecords(2000, 13), false));
    ASSERT_NO_FATAL_FAILURE(mountUnasked());
    for (const std::string name : {"packed.txt", "plain.txt"}) {
        SCOPED_TRACE(name);
        platform::UniqueFd first(::open(at(name).c_str(), O_RDONLY | O_CLOEXEC));
        platform::UniqueFd second(::open(at(name).c_str(), O_RDWR | O_CLOEXEC));
        ASSERT_TRUE(first && second) << std::strerror(errno);
        // Exclusive and non-blocking on the first descriptor. The second descriptor's exclusive
        // and shared requests must both fail with EWOULDBLOCK.
        ASSERT_EQ(::flock(first.get(), LOCK_EX | LOCK_NB), 0) << std::strerror(errno);
        EXPECT_EQ(::flock(second.get(), LOCK_EX | LOCK_NB), -1);
        EXPECT_EQ(errno, EWOULDBLOCK);
        EXPECT_EQ(::flock(second.get(), LOCK_SH | LOCK_NB), -1);
        EXPECT_EQ(errno, EWOULDBLOCK);

        // The lock is the open file's: a duplicate keeps it past the first close.
        platform::UniqueFd copy(::dup(first.get()));
        ASSERT_TRUE(copy);
        first.reset();
        EXPECT_EQ(::flock(second.get(), LOCK_EX | LOCK_NB), -1);
        EXPECT_EQ(errno, EWOULDBLOCK);
        copy.reset();
        // Only after the duplicate also closes is the lock free for the second descriptor.
        EXPECT_EQ(::flock(second.get(), LOCK_EX | LOCK_NB), 0) << std::strerror(errno);
        platform::UniqueFd third(::open(at(name).c_str(), O_RDONLY | O_CLOEXEC));
        EXPECT_EQ(::flock(third.get(), LOCK_SH | LOCK_NB), -1);
        EXPECT_EQ(errno, EWOULDBLOCK);
        ASSERT_EQ(::flock(second.get(), LOCK_UN), 0);
        // Once the second descriptor unlocks, the third's shared lock is granted.
        EXPECT_EQ(::flock(third.get(), LOCK_SH | LOCK_NB), 0) << std::strerror(errno);
    }
    EXPECT_TRUE(readFromDaemon(at("packed.txt")) == originals_["packed.txt"]);
    EXPECT_TRUE(compressedBelow(lower("packed.txt"))) << "locks change nothing below";
}

TEST_F(OpenUnaskedTest, FilesCreatedOrWrittenThroughTheMountAreNotLeftOpenForWritingBelow)
{
    // Sets SIGURG to ignored for the test and restores the previous action when the scope ends.
    // readLeaseBelow names SIGURG as its lease-break signal.
    struct IgnoreSigurg {  // the signal a lease break would send
        struct sigaction before {};
        IgnoreSigurg()
        {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            ::sigaction(SIGURG, &ignore, &before);
        }
        ~IgnoreSigurg() { ::sigaction(SIGURG, &before, nullptr); }
    } ignoreSigurg;
    ASSERT_NO_FATAL_FAILURE(put("packed.txt", randomRecords(300000, 14), true));
    ASSERT_NO_FATAL_FAILURE(mountUnasked());
    for (const std::string name : {"empty.txt", "made.txt"}) {
        // O_EXCL creates each file fresh. empty.txt is closed without a write, and made.txt gets 5
        // bytes.
        platform::UniqueFd fd(::open(at(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        ASSERT_TRUE(fd) << name << ": " << std::strerror(errno);
        if (name == "made.txt") {
            ASSERT_EQ(::write(fd.get(), "made\n", 5), 5);
        }
    }
    {  // the lease is refused while a writer holds the file below
        // A writer opened directly below must make the lease fail with EAGAIN, showing that
        // readLeaseBelow detects a writer.
        platform::UniqueFd writer(::open(lower("empty.txt").c_str(), O_WRONLY | O_CLOEXEC));
        ASSERT_TRUE(writer) << std::strerror(errno);
        EXPECT_EQ(readLeaseBelow(lower("empty.txt")), EAGAIN);
    }
    // Created and closed: nothing holds the file open below.
    EXPECT_EQ(readLeaseBelow(lower("empty.txt")), 0) << std::strerror(readLeaseBelow(lower("empty.txt")));
    // A write's own descriptor below closes right after its reply: looked
    // for again for a moment, as Kelvane does.
    EXPECT_TRUE(waitFor([&] { return readLeaseBelow(lower("made.txt")) == 0; }, std::chrono::seconds(5)));
    {
        // Appending to a compressed file through the mount leaves it plain below. The wait then
        // lets the write's own descriptor below close.
        platform::UniqueFd fd(::open(at("packed.txt").c_str(), O_RDWR | O_APPEND | O_CLOEXEC));
        ASSERT_TRUE(fd) << std::strerror(errno);
        ASSERT_EQ(::write(fd.get(), "more\n", 5), 5);
    }
    EXPECT_FALSE(compressedBelow(lower("packed.txt")));
    EXPECT_TRUE(waitFor([&] { return readLeaseBelow(lower("packed.txt")) == 0; }, std::chrono::seconds(5)));
    // Read through the mount: the reader the daemon keeps is read-only.
    EXPECT_TRUE(readFromDaemon(at("made.txt")) == (Bytes{'m', 'a', 'd', 'e', '\n'}));
    // Checked once, without waiting: the daemon's reader is read-only, so it never blocks the
    // lease.
    EXPECT_EQ(readLeaseBelow(lower("made.txt")), 0);
}

// A logger holding its file open through the mount: Kelvane must find the
// file in use, as it does when the daemon is asked at each open. A swap
// under the writer loses any write that meets it.
TEST_F(OpenUnaskedTest, AFileHeldOpenForWritingThroughTheMountIsInUseToKelvane)
{
    ASSERT_NO_FATAL_FAILURE(put("app.log", randomRecords(300000, 18), false));
    ASSERT_NO_FATAL_FAILURE(mountUnasked());
    Bytes expected = originals_["app.log"];
    const engine::FileCompressor compressor;
    {
        platform::UniqueFd logger(::open(at("app.log").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
        ASSERT_TRUE(logger) << std::strerror(errno);
        // One line before the attempt and one after it. Both must survive, so expected gains
        // "first\nsecond\n".
        ASSERT_EQ(::write(logger.get(), "first\n", 6), 6);
        try {
            compressor.compressFile(at("app.log"));
            ADD_FAILURE() << "compressed while a program held it open for writing";
        } catch (const engine::FileCompressionError& error) {
            EXPECT_EQ(error.kind(), engine::FileCompressionError::Kind::fileInUse) << error.description();
        }
        EXPECT_FALSE(compressedBelow(lower("app.log")));
        ASSERT_EQ(::write(logger.get(), "second\n", 7), 7);
    }
    expected = patched(expected, expected.size(), "first\nsecond\n");
    // The test takes an empty string from compressOnceFree as success.
    EXPECT_EQ(compressOnceFree(at("app.log")), "");  // once closed the file is free
    EXPECT_TRUE(compressedBelow(lower("app.log")));
    EXPECT_TRUE(readFromDaemon(at("app.log")) == expected);
}

TEST_F(OpenUnaskedTest, FsyncThroughTheMountSucceedsWithTheDataBelow)
{
    ASSERT_NO_FATAL_FAILURE(put("packed.txt", randomRecords(250000, 15), true));
    ASSERT_NO_FATAL_FAILURE(put("plain.txt", randomRecords(100000, 16), false));
    ASSERT_NO_FATAL_FAILURE(put("untouched.txt", randomRecords(150000, 17), true));
    ASSERT_NO_FATAL_FAILURE(mountUnasked());

    platform::UniqueFd reader(::open(at("untouched.txt").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(reader);
    // An fsync on a read-only descriptor of a compressed file must succeed and leave it compressed
    // below.
    EXPECT_EQ(::fsync(reader.get()), 0) << std::strerror(errno);
    EXPECT_TRUE(compressedBelow(lower("untouched.txt"))) << "a sync changes nothing below";

    // created.txt does not exist yet. O_CREAT makes it, and originals_[name] yields empty bytes,
    // so the expected result is 1234 zero bytes followed by "SYNCED", 1240 bytes in all.
    for (const std::string name : {"packed.txt", "plain.txt", "created.txt"}) {
        SCOPED_TRACE(name);
        platform::UniqueFd fd(::open(at(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
        ASSERT_TRUE(fd) << std::strerror(errno);
        const Bytes expected = patched(originals_[name], 1234, "SYNCED");
        ASSERT_EQ(::pwrite(fd.get(), "SYNCED", 6, 1234), 6) << std::strerror(errno);
        EXPECT_EQ(::fsync(fd.get()), 0) << std::strerror(errno);
        EXPECT_EQ(::fdatasync(fd.get()), 0) << std::strerror(errno);
        // Below before the close.
        EXPECT_TRUE(kelvane::test::readRawFile(lower(name)) == expected);
        // packed.txt was compressed before the write and must now be plain below, like the other
        // two.
        EXPECT_FALSE(compressedBelow(lower(name)));
    }
}

}  // namespace
}  // namespace kelvane::fs::test
