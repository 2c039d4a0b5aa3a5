// SPDX-License-Identifier: MIT
// What the platform tells of a kelvanefs mount: live while its daemon answers,
// dead once the daemon is gone, and without its socket when that is removed.

#include "fs/MountFixture.h"

#include "engine/Eligibility.h"
#include "engine/FileCompressionError.h"
#include "engine/FileCompressor.h"
#include "platform/FileFlags.h"
#include "platform/KelvanefsMount.h"

namespace kelvane::fs::test {
namespace {

using platform::KelvanefsMountHealth;

class MountStateTest : public MountTest {};

std::optional<KelvanefsMountHealth> healthAt(const Path& path)
{
    const auto state = platform::kelvanefsMountState(path);
    if (!state)
        return std::nullopt;
    return state->health;
}

bool listed(const Path& mountPoint, KelvanefsMountHealth health)
{
    for (const auto& state : platform::kelvanefsMountStates())
        if (state.entry.mountPoint == mountPoint)
            return state.health == health;
    return false;
}

TEST_F(MountStateTest, AMountIsLiveThenWithoutItsSocketThenDeadOnceItsDaemonIsKilled)
{
    std::filesystem::create_directories(folder() / "inner");
    EXPECT_EQ(healthAt(folder() / "inner"), std::nullopt) << "no mount covers the folder yet";

    // Without auto_unmount: its helper would take the dead mount away while
    // the test looks at it.
    Mount& mount = mountFolder({});
    EXPECT_EQ(healthAt(folder() / "inner" / "file.txt"), KelvanefsMountHealth::live);
    EXPECT_TRUE(listed(folder(), KelvanefsMountHealth::live));
    EXPECT_TRUE(platform::isOwnKelvanefsMount(platform::kelvanefsMountState(folder())->entry));

    const Path socket = platform::kelvanefsSocketPath(folder());
    ASSERT_TRUE(std::filesystem::remove(socket)) << socket;
    EXPECT_EQ(healthAt(folder()), KelvanefsMountHealth::socketMissing);

    ASSERT_TRUE(mount.kill()) << "the killed daemon never ended";
    ASSERT_TRUE(isKelvanefsMountAt(folder())) << "a killed daemon leaves its mount behind";
    EXPECT_EQ(healthAt(folder() / "inner"), KelvanefsMountHealth::dead);
    EXPECT_TRUE(listed(folder(), KelvanefsMountHealth::dead));
}

// The engine's rule, as every program has it: a file is compressed only while
// a live mount serves it.
TEST_F(MountStateTest, AFileIsCompressedOnlyWhileALiveMountServesIt)
{
    engine::Eligibility::enforceMountRule(true);
    struct Off {
        ~Off() { engine::Eligibility::enforceMountRule(false); }
    } restore;
    Bytes text;
    for (int i = 0; text.size() < 100000; ++i) {
        const std::string line = "line " + std::to_string(i % 97) + " of the ledger\n";
        text.insert(text.end(), line.begin(), line.end());
    }
    kelvane::test::writeRawFile(at("a.txt"), text);
    kelvane::test::writeRawFile(at("b.txt"), text);
    const engine::FileCompressor compressor;

    const auto refusal = [&](const std::string& name) -> std::optional<engine::FileCompressionError> {
        try {
            compressor.compressFile(at(name));
        } catch (const engine::FileCompressionError& error) {
            return error;
        }
        return std::nullopt;
    };
    const auto unmounted = refusal("a.txt");
    ASSERT_TRUE(unmounted);
    EXPECT_EQ(unmounted->kind(), engine::FileCompressionError::Kind::notServedByMount);

    Mount& mount = mountFolder();
    ASSERT_EQ(refusal("a.txt"), std::nullopt) << "a live mount serves the folder";
    EXPECT_EQ(readAll(at("a.txt")), text) << "every program reads the original";

    ASSERT_TRUE(mount.kill()) << "the killed daemon never ended";
    const auto dead = refusal("b.txt");
    ASSERT_TRUE(dead);
    EXPECT_EQ(dead->kind(), engine::FileCompressionError::Kind::notServedByMount) << dead->description();
    unmount();
    runProgram({"fusermount3", "-u", "-z", folder().string()});
    platform::FileStat below;
    ASSERT_EQ(platform::lstat(at("b.txt"), below), 0);
    EXPECT_EQ(below.flags & platform::UF_COMPRESSED, 0u) << "nothing touched while the daemon was dead";
    EXPECT_EQ(readAll(at("b.txt")), text);
}

// Kelvane's calls reach the folder below through the descriptor the mount's
// socket handed out. A worker held up (in the dead mount, say) while the
// mount went and was made again goes on with a path through that
// descriptor: it must still reach the same folder, not whatever reuses its
// number.
TEST_F(MountStateTest, APathThroughTheFolderDescriptorOutlivesItsMountForAWhile)
{
    kelvane::test::writeRawFile(at("a.txt"), Bytes{'a'});
    Mount& mount = mountFolder({});  // no auto_unmount: the dead mount stays until removed
    const auto before = platform::pathForCalls(at("a.txt"));
    ASSERT_TRUE(before);
    ASSERT_NE(*before, at("a.txt")) << "reached through the mount's folder descriptor";

    ASSERT_TRUE(mount.kill()) << "the killed daemon never ended";
    ASSERT_EQ(runProgram({"fusermount3", "-u", "-z", folder().string()}), 0);
    ASSERT_EQ(platform::mountServiceOf(at("a.txt")).state, platform::MountService::State::noMount);
    // Whatever opens now may take a number that was given back.
    std::vector<platform::UniqueFd> opened;
    for (int i = 0; i < 8; ++i)
        opened.emplace_back(::open(lower("a.txt").c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_EQ(statOf(*before).st_ino, statOf(lower("a.txt")).st_ino) << *before << ": " << std::strerror(errno);

    mountFolder();
    ASSERT_EQ(platform::mountServiceOf(at("a.txt")).state, platform::MountService::State::served);
    EXPECT_EQ(statOf(*before).st_ino, statOf(lower("a.txt")).st_ino) << "with the mount made again";
}


// A mount made from a shell whose XDG_RUNTIME_DIR is another or none has its
// socket elsewhere than this process would put it: the mount names it, and
// Kelvane compresses there as under a mount of its own.
TEST_F(MountStateTest, AMountMadeWithAnotherOrNoRuntimeFolderIsReachedThroughTheSocketItNames)
{
    engine::Eligibility::enforceMountRule(true);
    struct Off {
        ~Off() { engine::Eligibility::enforceMountRule(false); }
    } restore;
    const std::string ours = std::getenv("XDG_RUNTIME_DIR");
    const Path theirs = runtime_.path() / "shell";
    std::filesystem::create_directories(theirs);
    ::chmod(theirs.c_str(), 0700);
    Bytes text;
    for (int i = 0; text.size() < 100000; ++i) {
        const std::string line = "entry " + std::to_string(i % 89) + " of the journal\n";
        text.insert(text.end(), line.begin(), line.end());
    }
    for (const std::optional<Path>& shell : {std::optional<Path>(theirs), std::optional<Path>()}) {
        SCOPED_TRACE(shell ? "XDG_RUNTIME_DIR=" + shell->string() : std::string("XDG_RUNTIME_DIR unset"));
        const std::string name = shell ? "other.txt" : "unset.txt";
        kelvane::test::writeRawFile(at(name), text);
        if (shell)
            ::setenv("XDG_RUNTIME_DIR", shell->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        const Path daemonsSocket = platform::kelvanefsSocketPath(folder());
        Mount& mount = mountFolder({});
        ::setenv("XDG_RUNTIME_DIR", ours.c_str(), 1);
        ASSERT_NE(platform::kelvanefsSocketPath(folder()), daemonsSocket) << "the test needs two places";
        ASSERT_TRUE(std::filesystem::exists(daemonsSocket));

        const auto state = platform::kelvanefsMountState(folder());
        ASSERT_TRUE(state);
        EXPECT_EQ(platform::kelvanefsSocketOf(state->entry), daemonsSocket) << "the source field: " << state->entry.source;
        EXPECT_EQ(state->health, KelvanefsMountHealth::live);
        EXPECT_EQ(platform::mountServiceOf(at(name)).state, platform::MountService::State::served);
        EXPECT_NO_THROW(engine::FileCompressor().compressFile(at(name)));
        platform::FileStat below;
        ASSERT_EQ(platform::lstat(at(name), below), 0);
        EXPECT_NE(below.flags & platform::UF_COMPRESSED, 0u) << "compressed below the mount";
        EXPECT_EQ(readAll(at(name)), text) << "read through the mount as the original";

        // Its end is seen through the same socket.
        ASSERT_TRUE(mount.kill()) << "the killed daemon never ended";
        EXPECT_EQ(healthAt(folder()), KelvanefsMountHealth::dead);
        unmount();
        runProgram({"fusermount3", "-u", "-z", folder().string()});
        std::filesystem::remove(daemonsSocket);
    }
}

}  // namespace
}  // namespace kelvane::fs::test
