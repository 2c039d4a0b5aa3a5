// SPDX-License-Identifier: MIT
// The daemon clears set-user-ID and set-group-ID bits itself, where the
// kernel says a change must: through the mount they end as they do on a
// plain folder, and the kernel no longer asks for a file's capability
// before every write.

#include "fs/MountFixture.h"

#include <grp.h>
#include <linux/capability.h>

namespace kelvane::fs::test {
namespace {

class SetIdBitsTest : public MountTest {
protected:
    Path plain() const { return temp_.path() / "plain"; }

    // Makes `name` with `mode` both below the mount and in the plain folder.
    void makeBoth(const std::string& name, mode_t mode)
    {
        for (const Path& path : {at(name), plain() / name}) {
            kelvane::test::writeRawFile(path, Bytes(100, 'x'));
            ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
        }
    }

    static mode_t modeOf(const Path& path)
    {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
};

// Runs `change` (given a path relative to the test's folder) in a child
// that is `nobody`, once on the plain folder and once through the mount;
// each result is an errno, 0 when it went through.
template <class Change>
std::pair<int, int> asNobody(const Path& base, const std::string& name, Change change)
{
    const auto run = [&](const std::string& relative) -> int {
        const pid_t child = ::fork();
        if (child == 0) {
            // Only calls that are safe between fork and exit.
            if (::chdir(base.c_str()) != 0 || ::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                ::setresuid(65534, 65534, 65534) != 0)
                ::_exit(255);
            ::_exit(change(relative.c_str()));
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 254;
    };
    return {run("plain/" + name), run("served/" + name)};
}

int writeOnce(const char* path)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    const int error = fd < 0 || ::pwrite(fd, "changed", 7, 10) != 7 ? errno : 0;
    ::close(fd);
    return error;
}

int truncateTo5(const char* path) { return ::truncate(path, 5) == 0 ? 0 : errno; }

int openTruncating(const char* path)
{
    const int fd = ::open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
    const int error = fd < 0 ? errno : 0;
    ::close(fd);
    return error;
}

int allocate(const char* path)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    const int error = fd < 0 || ::fallocate(fd, 0, 0, 4096) != 0 ? errno : 0;
    ::close(fd);
    return error;
}

// Another user's write, truncation, truncating open and allocation clear the
// set-user-ID bit, and the set-group-ID bit of a file its group may run, as
// on a plain folder; the owner's own bits stay when root writes.
TEST_F(SetIdBitsTest, ChangesByAnotherUserClearTheBitsAsOnAPlainFolder)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make files with both bits and change them as another user here";
    for (const Path& folder : {folder(), plain()}) {
        std::filesystem::create_directories(folder);
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    }
    const mode_t modes[] = {06777, 04777, 02777, 02767, 0777};
    const std::pair<const char*, int (*)(const char*)> changes[] = {
        {"write", writeOnce}, {"truncate", truncateTo5}, {"open-trunc", openTruncating}, {"fallocate", allocate}};
    for (const auto& [label, change] : changes)
        for (const mode_t mode : modes)
            makeBoth(std::string(label) + "-" + std::to_string(mode), mode);
    makeBoth("root-write", 06777);
    mountFolder({"auto_unmount", "allow_other"});

    for (const auto& [label, change] : changes)
        for (const mode_t mode : modes) {
            const std::string name = std::string(label) + "-" + std::to_string(mode);
            const auto [plainError, mountError] = asNobody(temp_.path(), name, change);
            ASSERT_EQ(plainError, 0) << name << ": " << std::strerror(plainError);
            EXPECT_EQ(mountError, 0) << name << ": " << std::strerror(mountError);
            const mode_t expected = modeOf(plain() / name);
            EXPECT_EQ(modeOf(at(name)), expected) << name << " through the mount";
            EXPECT_EQ(modeOf(lower(name)), expected) << name << " below";
        }
    // Root keeps them, on a plain folder as through the mount.
    ASSERT_EQ(writeOnce(at("root-write").c_str()), 0);
    EXPECT_EQ(modeOf(at("root-write")), 06777u);
    EXPECT_EQ(modeOf(lower("root-write")), 06777u);
    // And a change of owner clears them for root too.
    ASSERT_EQ(::chown(at("root-write").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown((plain() / "root-write").c_str(), 65534, 65534), 0);
    EXPECT_EQ(modeOf(at("root-write")), modeOf(plain() / "root-write"));
    EXPECT_EQ(modeOf(lower("root-write")), modeOf(plain() / "root-write"));
}

// A capability a file holds goes at a write, as on a plain folder; also one
// set through the mount after the file was written once (the kernel stops
// asking for it once a write found none, until it is set anew).
TEST_F(SetIdBitsTest, AFilesCapabilityGoesAtAWriteAndTheKernelAsksForItOncePerFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file a capability";
    const Path times = temp_.path() / "times.txt";
    kelvane::test::writeRawFile(at("tool"), Bytes(100, 'x'));
    kelvane::test::writeRawFile(at("many-writes"), Bytes(100, 'x'));
    // Version 2 of the attribute: one permitted capability.
    vfs_cap_data capability{};
    capability.magic_etc = VFS_CAP_REVISION_2;
    capability.data[0].permitted = 1u << CAP_NET_BIND_SERVICE;
    const auto hasCapability = [&](const Path& path) {
        return ::getxattr(path.c_str(), "security.capability", nullptr, 0) > 0;
    };
    ASSERT_EQ(::setxattr(at("tool").c_str(), "security.capability", &capability, XATTR_CAPS_SZ_2, 0), 0)
        << std::strerror(errno);
    mountFolder({"auto_unmount", "request_times=" + times.string()});

    ASSERT_TRUE(hasCapability(at("tool")));
    ASSERT_EQ(writeOnce(at("tool").c_str()), 0);
    EXPECT_FALSE(hasCapability(at("tool")));
    EXPECT_FALSE(hasCapability(lower("tool")));
    ASSERT_EQ(::setxattr(at("tool").c_str(), "security.capability", &capability, XATTR_CAPS_SZ_2, 0), 0);
    ASSERT_TRUE(hasCapability(lower("tool")));
    ASSERT_EQ(writeOnce(at("tool").c_str()), 0);
    EXPECT_FALSE(hasCapability(at("tool")));
    EXPECT_FALSE(hasCapability(lower("tool")));

    // 16 writes of one file: the capability is asked for once.
    const int fd = ::open(at("many-writes").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(::pwrite(fd, "0123456789", 10, i * 10), 10);
    ::close(fd);
    unmount();
    std::string table;
    std::getline(std::ifstream(times), table, '\0');
    ASSERT_GE(requestsOf(table, "WRITE"), 18) << table;
    // The three looks above, two for each write that found a capability
    // (the look and the removal's own), one for the first of the 16 writes,
    // and one to spare: far below one per write.
    EXPECT_LE(requestsOf(table, "GETXATTR"), 10) << table;
}

}  // namespace
}  // namespace kelvane::fs::test
