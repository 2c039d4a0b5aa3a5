// SPDX-License-Identifier: MIT
// Closing a file opened only for writing costs no round trip to the daemon,
// and loses no byte: neither the writes made through it nor those made
// through a shared mapping of the same file.

#include "fs/MountFixture.h"

#include <sys/mman.h>

namespace kelvane::fs::test {
namespace {

class WriterClosesTest : public MountTest {};

std::string contentsOf(int i)
{
    return "file " + std::to_string(i) + " " + std::string(static_cast<std::size_t>(100 + i * 37), 'x') + "\n";
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST_F(WriterClosesTest, WriteOnlyClosesSendNoFlushAndEveryWrittenByteIsThere)
{
    for (const bool asked : {true, false}) {
        SCOPED_TRACE(asked ? "files opened as asked" : "files opened unasked");
        const std::string mode = asked ? "asked" : "unasked";
        const Path times = temp_.path() / ("times-" + mode + ".txt");
        std::vector<std::string> options = {"auto_unmount", "request_times=" + times.string()};
        if (asked)
            options.push_back("open_asked");
        mountFolder(options);
        std::filesystem::create_directories(at("out"));

        // As an archive is unpacked: created, written, closed.
        constexpr int kWriters = 20;
        for (int i = 0; i < kWriters; ++i) {
            const std::string text = contentsOf(i);
            const int fd = ::open(at("out/" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0) << std::strerror(errno);
            ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
            ASSERT_EQ(::close(fd), 0);
            EXPECT_EQ(readAll(at("out/" + std::to_string(i))), bytesOf(text));
        }

        // Files opened for reading and writing still flush at each close.
        const std::string start(8192, 'a');
        for (int i = 0; i < 3; ++i) {
            const int fd = ::open(at("rw").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0) << std::strerror(errno);
            ASSERT_EQ(::write(fd, start.data(), start.size()), static_cast<ssize_t>(start.size()));
            ASSERT_EQ(::close(fd), 0);
        }

        // A shared mapping of that file, dirtied after its descriptor closed,
        // and a writer that opens and closes the same file meanwhile: the
        // mapping's pages and the writer's bytes both reach the file below.
        {
            const int fd = ::open(at("rw").c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(fd, 0) << std::strerror(errno);
            void* map = ::mmap(nullptr, start.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            ASSERT_NE(map, MAP_FAILED) << std::strerror(errno);
            ASSERT_EQ(::close(fd), 0);
            std::memset(static_cast<char*>(map) + 100, 'm', 50);
            const int writer = ::open(at("rw").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            ASSERT_GE(writer, 0) << std::strerror(errno);
            ASSERT_EQ(::write(writer, "tail", 4), 4);
            ASSERT_EQ(::close(writer), 0);
            ASSERT_EQ(::munmap(map, start.size()), 0);
        }
        std::string expected = start;
        expected.replace(100, 50, std::string(50, 'm'));
        expected += "tail";
        EXPECT_EQ(readAll(at("rw")), bytesOf(expected));
        EXPECT_EQ(readAll(lower("rw")), bytesOf(expected));

        unmount();
        for (int i = 0; i < kWriters; ++i)
            EXPECT_EQ(readAll(at("out/" + std::to_string(i))), bytesOf(contentsOf(i))) << "file " << i << " below";
        std::string table;
        std::getline(std::ifstream(times), table, '\0');
        ASSERT_GE(requestsOf(table, "all"), 1) << "no request times written to " << times;
        // The four closes of files open for reading and writing; none of the
        // writers' (readAll's reading opens send none either). Files opened
        // without asking the daemon have nothing to hand on at a close: the
        // first close that asks is told so, and no other asks again.
        if (asked)
            EXPECT_EQ(requestsOf(table, "FLUSH"), 4) << table;
        else
            EXPECT_LE(requestsOf(table, "FLUSH"), 1) << table;
        std::filesystem::remove_all(at("out"));
        std::filesystem::remove(at("rw"));
    }
}

}  // namespace
}  // namespace kelvane::fs::test
