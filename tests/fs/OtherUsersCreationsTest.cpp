// SPDX-License-Identifier: MIT
// A daemon running as root serves other users (allow_other): what one of
// them creates through the mount is that user's, as in a plain folder,
// with a folder's set-group-ID rule kept.

#include "fs/MountFixture.h"

#include <grp.h>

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

}  // namespace
}  // namespace kelvane::fs::test
