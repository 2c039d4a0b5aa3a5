// SPDX-License-Identifier: MIT
// A daemon running as root serves other users (allow_other): what one of
// them creates through the mount is that user's, as in a plain folder,
// with a folder's set-group-ID rule kept. A daemon of a normal user creates
// everything as that user, whoever asks.

#include "fs/MountFixture.h"

#include <grp.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

namespace kelvane::fs::test {
namespace {

constexpr uid_t kUser = 4321;
constexpr gid_t kGroup = 4321;
constexpr gid_t kTeam = 4322;  // a supplementary group of the user's

// Folders every user may create in: one open to all, one of the team's
// whose entries take its group.
void prepareFolders(const Path& folder)
{
    std::filesystem::create_directories(folder / "open");
    std::filesystem::create_directories(folder / "team");
    ASSERT_EQ(::chmod((folder / "open").c_str(), 0777), 0);
    ASSERT_EQ(::chown((folder / "team").c_str(), 0, kTeam), 0);
    ASSERT_EQ(::chmod((folder / "team").c_str(), 02775), 0);
}

const std::vector<std::string> kMade = {"open/file", "open/folder", "open/fifo", "open/link",
                                        "team/file", "team/folder"};

// Creates every entry of kMade in `folder` as the user, in a child process:
// 0, or the number of the step that failed.
int createAsUser(const Path& folder)
{
    std::vector<std::string> paths;
    for (const std::string& name : kMade)
        paths.push_back((folder / name).string());
    const pid_t child = ::fork();
    if (child == 0) {
        const gid_t groups[] = {kTeam};
        if (::setgroups(1, groups) != 0 || ::setgid(kGroup) != 0 || ::setuid(kUser) != 0)
            ::_exit(100);
        const int file = ::open(paths[0].c_str(), O_WRONLY | O_CREAT | O_EXCL, 0640);
        if (file < 0)
            ::_exit(1);
        ::close(file);
        if (::mkdir(paths[1].c_str(), 0750) != 0)
            ::_exit(2);
        if (::mkfifo(paths[2].c_str(), 0600) != 0)
            ::_exit(3);
        if (::symlink("file", paths[3].c_str()) != 0)
            ::_exit(4);
        const int teamFile = ::open(paths[4].c_str(), O_WRONLY | O_CREAT | O_EXCL, 0660);
        if (teamFile < 0)
            ::_exit(5);
        ::close(teamFile);
        if (::mkdir(paths[5].c_str(), 0770) != 0)
            ::_exit(6);
        ::_exit(0);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class OtherUsersCreationsTest : public MountTest {};

TEST_F(OtherUsersCreationsTest, BelongToTheirCreatorWithTheFoldersGroupRule)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: the daemon serves other users as root";
    const Path beside = temp_.path() / "beside";
    prepareFolders(folder());
    prepareFolders(beside);
    mountFolder({"auto_unmount", "allow_other"});

    ASSERT_EQ(createAsUser(beside), 0) << "in a plain folder";
    ASSERT_EQ(createAsUser(folder()), 0) << "through the mount";
    for (const std::string& name : kMade) {
        SCOPED_TRACE(name);
        const struct stat expected = statOf(beside / name), mounted = statOf(at(name)), below = statOf(lower(name));
        ASSERT_NE(expected.st_ino, 0u);
        EXPECT_EQ(expected.st_uid, kUser) << "the check itself";
        for (const auto& [where, seen] : {std::pair{"through the mount", mounted}, std::pair{"below", below}}) {
            EXPECT_EQ(seen.st_uid, expected.st_uid) << where;
            EXPECT_EQ(seen.st_gid, expected.st_gid) << where;
            EXPECT_EQ(seen.st_mode, expected.st_mode) << where;
        }
    }
    // What root creates through the mount stays root's.
    ASSERT_EQ(::mkdir(at("open/root's").c_str(), 0755), 0);
    EXPECT_EQ(statOf(lower("open/root's")).st_uid, 0u);
    EXPECT_EQ(statOf(lower("open/root's")).st_gid, 0u);
}

constexpr uid_t kOther = 4323;  // a user other than the daemon's

// The daemon of user kUser serving `folder` with allow_other, in the
// foreground. It keeps two rights of root's and no other: to mount (without
// them, fusermount3 takes allow_other from a normal user only where
// /etc/fuse.conf allows it) and to open the device (root's alone on some
// machines). It may not take another user's ids. -1 when it could not be
// started so; 0 in `ambientRefused` when the kernel kept those rights from it.
pid_t startDaemonAsUser(const Path& folder, bool& ambientRefused)
{
    ambientRefused = false;
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return -1;
    const std::string program = kKelvanefs.string(), point = folder.string();
    const pid_t child = ::fork();
    if (child == 0) {
        const auto refuse = [&](char why) {
            [[maybe_unused]] const ssize_t written = ::write(report[1], &why, 1);
            ::_exit(127);
        };
        const gid_t groups[] = {kGroup};
        if (::prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0 || ::setgroups(1, groups) != 0 || ::setgid(kGroup) != 0 ||
            ::setuid(kUser) != 0)
            refuse('i');
        const std::uint32_t kept = (1u << CAP_SYS_ADMIN) | (1u << CAP_DAC_OVERRIDE);
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2] = {{kept, kept, kept}, {0, 0, 0}};
        if (::syscall(SYS_capset, &header, data) != 0)
            refuse('c');
        for (const int capability : {CAP_SYS_ADMIN, CAP_DAC_OVERRIDE})
            if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, capability, 0, 0) != 0)
                refuse('a');
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("-f"), const_cast<char*>("-o"),
                        const_cast<char*>("allow_other"), const_cast<char*>(point.c_str()), nullptr};
        ::execv(argv[0], argv);
        refuse('e');
    }
    ::close(report[1]);
    char why = 0;
    const bool refused = child > 0 && ::read(report[0], &why, 1) == 1;
    ::close(report[0]);
    if (child < 0 || refused) {
        ambientRefused = why == 'c' || why == 'a';
        if (child > 0)
            ::waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
}

// Creates a file, a folder, a FIFO and a symlink under `folder` as `uid`
// (root when 0), in a child process: 0, or the number of the step that failed.
int createAs(uid_t uid, const Path& folder)
{
    const std::string file = (folder / "file").string(), sub = (folder / "folder").string(),
                      fifo = (folder / "fifo").string(), link = (folder / "link").string();
    const pid_t child = ::fork();
    if (child == 0) {
        ::umask(022);
        if (uid != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0))
            ::_exit(100);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0664);
        if (fd < 0 || ::write(fd, "mine", 4) != 4)
            ::_exit(1);
        ::close(fd);
        if (::mkdir(sub.c_str(), 0775) != 0)
            ::_exit(2);
        if (::mkfifo(fifo.c_str(), 0640) != 0)
            ::_exit(3);
        if (::symlink("file", link.c_str()) != 0)
            ::_exit(4);
        ::_exit(0);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(OtherUsersCreationsTest, ADaemonOfANormalUserCreatesAsThatUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: to start the daemon as another user, and to create through it as a third";
    // The daemon's own folders: the served one and its socket's.
    for (const Path& own : {folder(), runtime_.path() / "run"})
        ASSERT_EQ(::chown(own.c_str(), kUser, kGroup), 0) << own;
    ASSERT_EQ(::chown(runtime_.path().c_str(), kUser, kGroup), 0);
    ASSERT_EQ(::chmod(temp_.path().c_str(), 0755), 0);
    const Path beside = temp_.path() / "beside";
    for (const Path& base : {folder(), beside})
        for (const char* who : {"root", "other"}) {
            std::filesystem::create_directories(base / who);
            ASSERT_EQ(::chown((base / who).c_str(), kUser, kGroup), 0);
            ASSERT_EQ(::chmod((base / who).c_str(), 0777), 0);
        }

    bool ambientRefused = false;
    const pid_t daemon = startDaemonAsUser(folder(), ambientRefused);
    if (daemon < 0 && ambientRefused)
        GTEST_SKIP() << "this kernel keeps the rights to mount from a process of another user";
    ASSERT_GT(daemon, 0) << "cannot start kelvanefs as user " << kUser;
    const bool up = waitFor([&] { return isKelvanefsMountAt(folder()) || ::waitpid(daemon, nullptr, WNOHANG) == daemon; });
    struct Stop {
        Path point;
        pid_t pid;
        ~Stop()
        {
            if (isKelvanefsMountAt(point) && runProgram({"fusermount3", "-u", point.string()}) != 0)
                runProgram({"fusermount3", "-u", "-z", point.string()});
            if (!waitFor([&] { return ::waitpid(pid, nullptr, WNOHANG) != 0; }, std::chrono::seconds(30)))
                ::kill(pid, SIGKILL), ::waitpid(pid, nullptr, 0);
        }
    } stop{folder(), daemon};
    ASSERT_TRUE(up && isKelvanefsMountAt(folder())) << "no mount of user " << kUser << "'s daemon appeared";

    for (const auto& [uid, who] : {std::pair{uid_t{0}, "root"}, std::pair{kOther, "other"}}) {
        SCOPED_TRACE(who);
        ASSERT_EQ(createAs(uid, beside / who), 0) << "in a plain folder";
        ASSERT_EQ(createAs(uid, at(who)), 0) << "through the mount";
        for (const char* name : {"file", "folder", "fifo", "link"}) {
            SCOPED_TRACE(name);
            const std::string relative = std::string(who) + "/" + name;
            const struct stat plain = statOf(beside / relative), mounted = statOf(at(relative)),
                              below = statOf(lower(relative));
            ASSERT_NE(below.st_ino, 0u);
            EXPECT_EQ(plain.st_uid, uid) << "the check itself: a plain folder gives the creator";
            for (const auto& [where, seen] : {std::pair{"through the mount", mounted}, std::pair{"below", below}}) {
                EXPECT_EQ(seen.st_uid, kUser) << where;
                EXPECT_EQ(seen.st_gid, kGroup) << where;
                EXPECT_EQ(seen.st_mode, plain.st_mode) << where;
            }
        }
        EXPECT_EQ(readAll(at(std::string(who) + "/file")), (Bytes{'m', 'i', 'n', 'e'}));
    }
}

}  // namespace
}  // namespace kelvane::fs::test
