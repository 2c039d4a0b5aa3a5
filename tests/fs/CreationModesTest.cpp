// SPDX-License-Identifier: MIT
// What a program creates through the mount gets the mode it would get in a
// plain folder: the caller's umask applies, once, and the daemon's never.

#include "fs/MountFixture.h"

#include <sys/sysmacros.h>

namespace kelvane::fs::test {
namespace {

// The process's umask for a scope.
class UmaskScope {
public:
    explicit UmaskScope(mode_t mask) : saved_(::umask(mask)) {}
    ~UmaskScope() { ::umask(saved_); }
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;

private:
    mode_t saved_;
};

std::string octal(mode_t mode)
{
    char text[16];
    std::snprintf(text, sizeof text, "0%o", static_cast<unsigned>(mode));
    return text;
}

// Makes each kind of entry in `folder` under the process's umask; the
// names made, or the first failure.
::testing::AssertionResult makeEntries(const Path& folder, const std::string& tag, std::vector<std::string>& names)
{
    for (const mode_t mode : {0666, 0620, 0642}) {
        const std::string name = "file" + octal(mode) + tag;
        platform::UniqueFd fd(::open((folder / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (!fd)
            return ::testing::AssertionFailure() << "create " << folder / name << ": " << std::strerror(errno);
        names.push_back(name);
    }
    const auto made = [&](const std::string& name, int result) {
        if (result == 0)
            names.push_back(name);
        return result == 0;
    };
    if (!made("folder" + tag, ::mkdir((folder / ("folder" + tag)).c_str(), 0777)))
        return ::testing::AssertionFailure() << "mkdir in " << folder << ": " << std::strerror(errno);
    if (!made("fifo" + tag, ::mkfifo((folder / ("fifo" + tag)).c_str(), 0666)))
        return ::testing::AssertionFailure() << "mkfifo in " << folder << ": " << std::strerror(errno);
    if (::geteuid() == 0 &&
        !made("null" + tag, ::mknod((folder / ("null" + tag)).c_str(), S_IFCHR | 0666, ::makedev(1, 3))))
        return ::testing::AssertionFailure() << "mknod in " << folder << ": " << std::strerror(errno);
    return ::testing::AssertionSuccess();
}

class CreationModesTest : public MountTest {};

TEST_F(CreationModesTest, OnlyTheCallersUmaskShapesWhatItCreates)
{
    // The daemon runs under a umask of its own, which must not show.
    {
        const UmaskScope daemonMask(022);
        mountFolder();
    }
    const Path beside = temp_.path() / "beside";
    ASSERT_TRUE(std::filesystem::create_directory(beside));
    for (const mode_t mask : {0000, 0002, 0022, 0077}) {
        SCOPED_TRACE("umask " + octal(mask));
        const std::string tag = "-u" + octal(mask);
        std::vector<std::string> throughMount, plain;
        {
            const UmaskScope callerMask(mask);
            ASSERT_TRUE(makeEntries(folder(), tag, throughMount));
            ASSERT_TRUE(makeEntries(beside, tag, plain));
        }
        ASSERT_EQ(throughMount, plain);
        for (const std::string& name : plain) {
            const struct stat mounted = statOf(at(name)), below = statOf(lower(name)), expected = statOf(beside / name);
            ASSERT_NE(expected.st_ino, 0u) << name;
            EXPECT_EQ(octal(mounted.st_mode), octal(expected.st_mode)) << name << " through the mount";
            EXPECT_EQ(octal(below.st_mode), octal(expected.st_mode)) << name << " below the mount";
            EXPECT_EQ(mounted.st_rdev, expected.st_rdev) << name;
        }
    }
}

}  // namespace
}  // namespace kelvane::fs::test
