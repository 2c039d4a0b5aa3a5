// SPDX-License-Identifier: MIT
// The mount keeper makes each registered item served by a live kelvanefs
// mount, or says why it cannot, and touches nothing then.

#include "operations/MountKeeperFixture.h"

#include "engine/FileCompressor.h"
#include "engine/FileCompressionInspector.h"
#include "engine/FileCompressionError.h"
#include "engine/Eligibility.h"
#include "operations/bulk/BulkOperationRunner.h"
#include "operations/bulk/OperationProgress.h"
#include "operations/folders/ChildInspectionWorker.h"
#include "operations/mounts/MountKeeper.h"
#include "operations/mounts/RegisteredMounts.h"
#include "operations/GeneratedFiles.h"
#include "operations/OperationsTestSupport.h"
#include "platform/KelvanefsMount.h"
#include "support/KelvanefsMounts.h"
#include "support/ScopedEnvironment.h"

#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>

#include <future>
#include <map>
#include <random>
#include <set>
#include <thread>

namespace kelvane::operations {
namespace {

using fs::test::Bytes;
using fs::test::Path;
using discovery::ItemKind;
using Kind = MountRefusal::Kind;

// Every kelvanefs mount at or below `folder`, as the table lists them.
std::vector<Path> kelvanefsMountsIn(const Path& folder)
{
    std::vector<Path> out;
    const auto table = platform::MountTable::read("/proc");
    for (const auto& entry : table->entries())
        if (entry.fsType == platform::kKelvanefsType &&
            (entry.mountPoint == folder || entry.mountPoint.native().starts_with(folder.native() + "/")))
            out.push_back(entry.mountPoint);
    return out;
}

std::string describe(const MountOutcome& outcome)
{
    if (const auto* served = std::get_if<MountServed>(&outcome))
        return "served by " + served->mountPoint.string();
    return "refused: " + std::get<MountRefusal>(outcome).text();
}

::testing::AssertionResult servedBy(const MountOutcome& outcome, const Path& mountPoint)
{
    const auto* served = std::get_if<MountServed>(&outcome);
    if (served && served->mountPoint == mountPoint && fs::test::isKelvanefsMountAt(mountPoint))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << describe(outcome) << ", wanted a live mount at " << mountPoint;
}

::testing::AssertionResult refusedAs(const MountOutcome& outcome, Kind kind)
{
    const auto* refusal = std::get_if<MountRefusal>(&outcome);
    if (refusal && refusal->kind == kind)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << describe(outcome);
}

// For the life of the object, the engine's mount rule as the programs have
// it: on, with `serve` asked for a file's folder before a file is refused.
class RuleAsInThePrograms {
public:
    explicit RuleAsInThePrograms(engine::Eligibility::ServeFolder serve)
    {
        engine::Eligibility::setServeFolder(std::move(serve));
        engine::Eligibility::enforceMountRule(true);
    }
    ~RuleAsInThePrograms()
    {
        engine::Eligibility::enforceMountRule(false);
        engine::Eligibility::setServeFolder({});
    }
    RuleAsInThePrograms(const RuleAsInThePrograms&) = delete;
    RuleAsInThePrograms& operator=(const RuleAsInThePrograms&) = delete;
};

// The descriptor of `pid` whose /proc link reads `target`, duplicated into
// this process as it is (the same open file, not a new open of its name).
platform::UniqueFd duplicateDescriptorOf(pid_t pid, const std::string& target)
{
    platform::UniqueFd process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!process)
        return {};
    std::error_code code;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", code)) {
        if (std::filesystem::read_symlink(entry.path(), code) != target)
            continue;
        const int number = std::stoi(entry.path().filename().string());
        return platform::UniqueFd(static_cast<int>(::syscall(SYS_pidfd_getfd, process.get(), number, 0)));
    }
    return {};
}

// The listening socket bound at `path`, as /proc links name it.
std::string listenerLink(const Path& path)
{
    std::ifstream table("/proc/net/unix");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, references, protocol, flags, type, state, inode, bound;
        // A listener is unconnected (state 01) and accepts (flag 0x10000).
        if (fields >> slot >> references >> protocol >> flags >> type >> state >> inode >> bound && bound == path &&
            state == "01" && (std::stoul(flags, nullptr, 16) & 0x10000))
            return "socket:[" + inode + "]";
    }
    return {};
}

// Connects to the socket at `path` until its listener's queue is full, as
// asks that nobody takes leave it in time: whether it filled.
bool fillListenerQueue(const Path& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.native().size());
    for (int connections = 0; connections < 4096; ++connections) {
        const platform::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!socket)
            return false;
        if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            return errno == EAGAIN;
    }
    return false;
}

// The state letter /proc gives the process ('T': stopped).
char processState(pid_t pid)
{
    std::string stat;
    std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/stat"), stat);
    const auto close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

bool processHasEnded(pid_t pid)
{
    std::string stat;
    if (!std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/stat"), stat))
        return true;
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

class MountKeeperTest : public test::MountKeeperFixture {
protected:
    void SetUp() override
    {
        MountKeeperFixture::SetUp();
        settings_.userUnits = false;  // no user manager in tests: kelvanefs is started here
    }

    void TearDown() override
    {
        // Mounts the keeper made run detached: removed here, innermost first.
        for (int round = 0; round < 4 && !kelvanefsMountsIn(root()).empty(); ++round) {
            auto mounts = kelvanefsMountsIn(root());
            for (auto it = mounts.rbegin(); it != mounts.rend(); ++it)
                if (fs::test::runProgram({"fusermount3", "-u", it->string()}) != 0)
                    fs::test::runProgram({"fusermount3", "-u", "-z", it->string()});
        }
        MountKeeperFixture::TearDown();
    }

    Path root() const { return temp_.path(); }
    MountKeeper keeper() const { return MountKeeper(settings_); }
};

TEST_F(MountKeeperTest, AFolderIsMountedOverItselfAndAFileGetsItsFolderMounted)
{
    std::filesystem::create_directories(folder() / "sub");
    kelvane::test::writeRawFile(folder() / "sub" / "notes.txt", Bytes{'h', 'i'});
    EXPECT_TRUE(servedBy(keeper().ensureServed(folder(), ItemKind::folder), folder()));
    EXPECT_EQ(fs::test::readAll(folder() / "sub" / "notes.txt"), (Bytes{'h', 'i'}));
    // Asked again, the live mount serves: no second mount.
    EXPECT_TRUE(servedBy(keeper().ensureServed(folder(), ItemKind::folder), folder()));
    EXPECT_EQ(kelvanefsMountsIn(root()).size(), 1u);

    const Path other = root() / "other";
    std::filesystem::create_directories(other);
    kelvane::test::writeRawFile(other / "single.bin", Bytes(100, 7));
    EXPECT_TRUE(servedBy(keeper().ensureServed(other / "single.bin", ItemKind::file), other));
}

TEST_F(MountKeeperTest, NestedRegistrationsShareTheMountOfTheOuterFolder)
{
    std::filesystem::create_directories(folder() / "inner" / "deeper");
    kelvane::test::writeRawFile(folder() / "inner" / "deeper" / "a.log", Bytes(10, 'a'));
    ASSERT_TRUE(servedBy(keeper().ensureServed(folder(), ItemKind::folder), folder()));
    EXPECT_TRUE(servedBy(keeper().ensureServed(folder() / "inner", ItemKind::folder), folder()));
    EXPECT_TRUE(servedBy(keeper().ensureServed(folder() / "inner" / "deeper" / "a.log", ItemKind::file), folder()));
    EXPECT_EQ(kelvanefsMountsIn(root()), std::vector<Path>{folder()});
}

TEST_F(MountKeeperTest, AKilledDaemonsDeadMountIsMadeAgainWithNothingLost)
{
    std::filesystem::create_directories(folder() / "inner");
    const Bytes text(200'000, 'k');
    kelvane::test::writeRawFile(folder() / "inner" / "kept.txt", text);
    fs::test::Mount& mount = mountFolder({});  // no auto_unmount: the mount stays dead
    ASSERT_TRUE(mount.kill()) << "the killed daemon never ended";
    ASSERT_EQ(platform::kelvanefsMountState(folder())->health, platform::KelvanefsMountHealth::dead);

    // Asked for a folder inside it: the dead mount above is made again where it was.
    EXPECT_TRUE(servedBy(keeper().ensureServed(folder() / "inner", ItemKind::folder), folder()));
    EXPECT_EQ(platform::kelvanefsMountState(folder())->health, platform::KelvanefsMountHealth::live);
    EXPECT_EQ(fs::test::readAll(folder() / "inner" / "kept.txt"), text);
    EXPECT_EQ(kelvanefsMountsIn(root()), std::vector<Path>{folder()}) << "the dead mount is gone, one live one is there";

    // Asked for the mount point itself, which does not even say it is a folder once dead.
    ASSERT_TRUE(kelvane::test::killKelvanefsDaemon(folder()));
    EXPECT_TRUE(servedBy(keeper().ensureServed(folder(), ItemKind::folder), folder()));
    EXPECT_EQ(fs::test::readAll(folder() / "inner" / "kept.txt"), text);
    EXPECT_EQ(kelvanefsMountsIn(root()), std::vector<Path>{folder()});
}

// A daemon that is stopped answers nothing until it is continued, and a new
// mount cannot help: the keeper says so at once, told by the daemon's process,
// and leaves the mount and its files as they are. The engine refuses the
// files there without asking it to mount, and their rows say why; once the
// daemon is continued it serves again.
TEST_F(MountKeeperTest, AMountWhoseDaemonIsStoppedIsRefusedAtOnceAndLeftAsItIs)
{
    std::filesystem::create_directories(folder() / "inner");
    std::mt19937 rng(5);
    const Bytes text = test::textBytes(rng, 60'000);
    kelvane::test::writeRawFile(folder() / "inner" / "kept.txt", text);
    fs::test::Mount& mount = mountFolder();
    const pid_t daemon = mount.pid();
    // Continued whatever fails, so that nothing waits on it after the test.
    const std::unique_ptr<const pid_t, void (*)(const pid_t*)> continued(&daemon, [](const pid_t* pid) {
        ::kill(*pid, SIGCONT);
    });
    ::kill(daemon, SIGSTOP);
    ASSERT_TRUE(fs::test::waitFor([&] { return processState(daemon) == 'T'; }));

    int asked = 0;
    RuleAsInThePrograms rule([&asked](const Path&) { ++asked; });
    const auto start = std::chrono::steady_clock::now();
    for (const Path& item : {folder(), folder() / "inner"}) {
        const MountOutcome outcome = keeper().ensureServed(item, ItemKind::folder);
        ASSERT_TRUE(refusedAs(outcome, Kind::notAnswering)) << item;
        const auto& refusal = std::get<MountRefusal>(outcome);
        EXPECT_EQ(refusal.folder, folder());
        EXPECT_NE(refusal.text().find("kelvanefs（PID " + std::to_string(daemon) + "）が停止しています"),
                  std::string::npos)
            << refusal.text();
    }
    try {
        engine::FileCompressor{}.compressFile(folder() / "inner" / "kept.txt");
        ADD_FAILURE() << "compressed under a stopped daemon";
    } catch (const engine::FileCompressionError& error) {
        EXPECT_EQ(error.kind(), engine::FileCompressionError::Kind::notServedByMount) << error.what();
    }
    EXPECT_EQ(asked, 0) << "a stopped daemon's mount is not made again";
    long long errors = 0;
    const FileStatusEntry row = ChildInspectionWorker::inspect(folder() / "inner" / "kept.txt", false, errors);
    const auto* unserved = row.as<FileStatusEntry::unserved>();
    ASSERT_NE(unserved, nullptr);
    EXPECT_EQ(unserved->state, platform::MountService::State::notAnswering);
    EXPECT_EQ(unserved->mountPoint, folder());
    EXPECT_LT(std::chrono::steady_clock::now() - start, platform::kMountAnswerBound) << "a look waited for the daemon";
    EXPECT_EQ(kelvanefsMountsIn(root()), std::vector<Path>{folder()}) << "nothing was mounted over it";
    EXPECT_EQ(processState(daemon), 'T');

    ::kill(daemon, SIGCONT);
    EXPECT_TRUE(servedBy(keeper().ensureServed(folder() / "inner", ItemKind::folder), folder()));
    EXPECT_EQ(fs::test::readAll(folder() / "inner" / "kept.txt"), text);
    EXPECT_EQ(kelvane::test::readRawFile(lower("inner/kept.txt")), text) << "the file below was left as it was";
}

// As the programs run: the rule on, and the keeper asked for a file's folder
// before a file is refused. A daemon killed between two actions is made
// again by the next one, and nothing is compressed while no mount serves.
TEST_F(MountKeeperTest, TheNextCompressionAfterADaemonWasKilledMountsAgainFirst)
{
    std::filesystem::create_directories(folder());
    const Bytes text = [] {
        Bytes bytes;
        for (int i = 0; bytes.size() < 300'000; ++i) {
            const std::string line = "line " + std::to_string(i % 977) + " of a log that compresses\n";
            bytes.insert(bytes.end(), line.begin(), line.end());
        }
        return bytes;
    }();
    kelvane::test::writeRawFile(folder() / "first.log", text);
    kelvane::test::writeRawFile(folder() / "second.log", text);
    ASSERT_TRUE(servedBy(keeper().ensureServed(folder(), ItemKind::folder), folder()));

    std::vector<Path> askedFor;
    const MountKeeper programKeeper = keeper();
    const RuleAsInThePrograms rule([&](const Path& asked) {
        askedFor.push_back(asked);
        programKeeper.ensureServed(asked, ItemKind::folder);
    });

    engine::FileCompressor{}.compressFile(folder() / "first.log");
    EXPECT_TRUE(askedFor.empty()) << "a live mount needs no keeper";

    ASSERT_TRUE(kelvane::test::killKelvanefsDaemon(folder()));

    engine::FileCompressor{}.compressFile(folder() / "second.log");
    EXPECT_EQ(askedFor, std::vector<Path>{folder()});
    EXPECT_EQ(platform::kelvanefsMountState(folder())->health, platform::KelvanefsMountHealth::live);
    for (const char* name : {"first.log", "second.log"})
        EXPECT_EQ(fs::test::readAll(folder() / name), text) << name << " through the mount";

    // Where no mount can be made, the file is refused and left as it was.
    kelvane::test::writeRawFile(folder() / "third.log", text);
    ASSERT_TRUE(kelvane::test::killKelvanefsDaemon(folder()));
    settings_.kelvanefs = root() / "no-kelvanefs";
    const MountKeeper failingKeeper = keeper();
    engine::Eligibility::setServeFolder([&](const Path& asked) { failingKeeper.ensureServed(asked, ItemKind::folder); });
    try {
        engine::FileCompressor{}.compressFile(folder() / "third.log");
        ADD_FAILURE() << "compressed where no mount serves";
    } catch (const engine::FileCompressionError& error) {
        EXPECT_EQ(error.kind(), engine::FileCompressionError::Kind::notServedByMount) << error.description();
    }
    settings_.kelvanefs = fs::test::kKelvanefs;
    ASSERT_TRUE(servedBy(keeper().ensureServed(folder(), ItemKind::folder), folder()));
    EXPECT_EQ(fs::test::readAll(folder() / "third.log"), text);
    engine::FileCompressionInspector inspector;
    EXPECT_EQ(inspector.inspect(folder() / "third.log").status.as<engine::FileCompressionStatus::compressed>(), nullptr);
}

// The daemon is killed while the window's bulk run works in its folder: the
// files being worked on finish through the folder below, the next ones get
// the mount made again, and every file reads as it was.
TEST_F(MountKeeperTest, ADaemonKilledDuringABulkRunIsMadeAgainAndNoFileIsLost)
{
    std::filesystem::create_directories(folder());
    std::mt19937 rng(17);
    std::map<Path, Bytes> originals;
    std::vector<DisplayRow> rows;
    for (int i = 0; i < 160; ++i) {
        DisplayRow row;
        row.id = test::rowId("f" + std::to_string(i));
        row.url = folder() / ("f" + std::to_string(i) + ".txt");
        originals[row.url] = test::textBytes(rng, 120'000);
        kelvane::test::writeRawFile(row.url, originals[row.url]);
        row.displayName = row.url.filename().string();
        row.logicalSize = 120'000;
        rows.push_back(row);
    }
    ASSERT_TRUE(servedBy(keeper().ensureServed(folder(), ItemKind::folder), folder()));
    const MountKeeper programKeeper = keeper();
    const RuleAsInThePrograms rule([&](const Path& asked) { programKeeper.ensureServed(asked, ItemKind::folder); });

    const BulkOperationRunner::Run run =
        BulkOperationRunner::startOperation(ActiveOperation::Kind::compress, rows, nullptr, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return run.progress->succeededCount() >= 1 || run.task.isFinished(); }));
    const bool killedDuringTheRun = !run.task.isFinished();
    ASSERT_TRUE(kelvane::test::killKelvanefsDaemon(folder()));
    ASSERT_TRUE(test::waitUntil([&] { return run.task.isFinished(); }, std::chrono::minutes(5)));

    std::string failures;
    for (const auto& failure : run.progress->failures())
        failures += failure.fileName + ": " + failure.reason + "\n";
    EXPECT_TRUE(failures.empty()) << failures;
    EXPECT_EQ(run.progress->succeededCount() + run.progress->skippedCount(), 160);
    if (killedDuringTheRun) {
        EXPECT_EQ(platform::kelvanefsMountState(folder())->health, platform::KelvanefsMountHealth::live)
            << "the files after the kill had the mount made again";
    }
    ASSERT_TRUE(servedBy(keeper().ensureServed(folder(), ItemKind::folder), folder()));
    for (const auto& [path, bytes] : originals)
        EXPECT_EQ(fs::test::readAll(path), bytes) << path << " through the mount";
}

// A daemon that dies while its descriptors stay open elsewhere (a thread of
// it stuck in the kernel, a child that inherited them) leaves a connection
// the kernel never ends: every look at the mount would wait forever, statfs
// included. Here the test holds the device (and first the listening socket
// too, its queue filled). The engine's check and the keeper tell the death without waiting on
// the mount; the keeper cuts the connection, so the program that waited in
// the mount goes on, and makes the mount again with nothing lost.
TEST_F(MountKeeperTest, ADaemonThatDiedWithItsDeviceHeldOpenIsCutOffAndMadeAgain)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "holding a daemon's descriptors and aborting a FUSE connection need root";
    std::string kernelFileSystems;
    std::getline(std::ifstream("/proc/filesystems"), kernelFileSystems, '\0');
    if (kernelFileSystems.find("fusectl") == std::string::npos)
        GTEST_SKIP() << "the kernel has no FUSE control file system";

    std::filesystem::create_directories(folder());
    std::mt19937 rng(29);
    std::map<Path, Bytes> originals;
    for (int i = 0; i < 6; ++i) {
        const Path path = folder() / ("kept" + std::to_string(i) + ".txt");
        originals[path] = test::textBytes(rng, 90'000);
        kelvane::test::writeRawFile(path, originals[path]);
    }
    ASSERT_TRUE(servedBy(keeper().ensureServed(folder(), ItemKind::folder), folder()));
    ASSERT_NO_THROW(engine::FileCompressor{}.compressFile(folder() / "kept0.txt"));

    for (const bool listenerHeld : {true, false}) {
        SCOPED_TRACE(listenerHeld ? "device and listening socket held" : "device held");
        const std::vector<pid_t> daemons = kelvane::test::kelvanefsDaemonsOf(folder());
        ASSERT_EQ(daemons.size(), 1u);
        std::vector<platform::UniqueFd> held;
        held.push_back(duplicateDescriptorOf(daemons[0], "/dev/fuse"));
        if (listenerHeld)
            held.push_back(duplicateDescriptorOf(daemons[0], listenerLink(platform::kelvanefsSocketPath(folder()))));
        for (const auto& fd : held)
            ASSERT_TRUE(fd) << "cannot take the daemon's descriptors: " << std::strerror(errno);
        ASSERT_EQ(::kill(daemons[0], SIGKILL), 0);
        ASSERT_TRUE(test::waitUntil([&] { return processHasEnded(daemons[0]); }));

        // Held, the connection lives on with nobody to answer it: a program
        // looking up a name through the mount waits. A name of its own each
        // turn: the kernel keeps a name found absent, as the last turn's was.
        const Path asked = folder() / ("asked-after-the-death-" + std::to_string(listenerHeld));
        std::atomic<pid_t> lookerThread{0};
        std::atomic<int> lookedUp{-1};
        std::thread looker([&] {
            lookerThread = static_cast<pid_t>(::syscall(SYS_gettid));
            struct stat st {};
            lookedUp = ::stat(asked.c_str(), &st) == 0 ? 0 : errno;
        });
        // Whatever fails below, the held descriptors go before the looker is
        // joined: closing the device's last one ends the connection too.
        struct Release {
            std::vector<platform::UniqueFd>& held;
            std::thread& looker;
            ~Release()
            {
                held.clear();
                looker.join();
            }
        } release{held, looker};
        ASSERT_TRUE(test::waitUntil([&] {
            const pid_t tid = lookerThread.load();
            return tid != 0 && lookedUp.load() == -1 && (fs::test::threadState(tid) == 'S' || fs::test::threadState(tid) == 'D');
        }));

        const auto bounded = [](auto& future) { return future.wait_for(std::chrono::seconds(60)) == std::future_status::ready; };
        auto service = std::async(std::launch::async, [&] { return platform::mountServiceOf(folder() / "kept1.txt").state; });
        if (!bounded(service))
            held.clear();
        ASSERT_EQ(service.get(), platform::MountService::State::dead) << "the engine's check waited on the dead connection";
        // Connections to the held listener stay queued, and the keeper asks
        // more than once: full, its queue says nothing of who listens.
        if (listenerHeld) {
            ASSERT_TRUE(fillListenerQueue(platform::kelvanefsSocketPath(folder())));
        }

        auto outcome = std::async(std::launch::async, [&] { return keeper().ensureServed(folder(), ItemKind::folder); });
        const bool keeperReturned = bounded(outcome);
        if (!keeperReturned)
            held.clear();
        ASSERT_TRUE(keeperReturned) << "the keeper waited on the dead connection";
        EXPECT_TRUE(servedBy(outcome.get(), folder()));
        ASSERT_TRUE(test::waitUntil([&] { return lookedUp.load() != -1; }, std::chrono::seconds(60)))
            << "the lookup that waited in the dead mount never ended";
        EXPECT_EQ(lookedUp.load(), ECONNABORTED) << std::strerror(lookedUp.load());

        struct stat st {};
        EXPECT_NE(::stat(asked.c_str(), &st), 0);
        EXPECT_EQ(errno, ENOENT) << "the new mount answers";
        for (const auto& [path, bytes] : originals)
            EXPECT_EQ(fs::test::readAll(path), bytes) << path;
        EXPECT_EQ(kelvanefsMountsIn(root()), std::vector<Path>{folder()});
    }
}

TEST_F(MountKeeperTest, MissingFoldersAndThePlacesAboveTheHomeAreRefusedAndNothingIsMounted)
{
    const Path moved = root() / "moved";
    std::filesystem::create_directories(moved);
    std::filesystem::rename(moved, root() / "elsewhere");
    EXPECT_TRUE(refusedAs(keeper().ensureServed(moved, ItemKind::folder), Kind::folderMissing));
    EXPECT_TRUE(refusedAs(keeper().ensureServed(moved / "file.txt", ItemKind::file), Kind::folderMissing));
    EXPECT_TRUE(refusedAs(keeper().ensureServed(root() / "home", ItemKind::folder), Kind::homeFolder));
    EXPECT_TRUE(refusedAs(keeper().ensureServed(root(), ItemKind::folder), Kind::homeFolder));
    EXPECT_TRUE(refusedAs(keeper().ensureServed(root() / "home" / "notes.txt", ItemKind::file), Kind::homeFolder))
        << "a file directly in the home folder would need the home mounted";
    EXPECT_TRUE(refusedAs(keeper().ensureServed("/", ItemKind::folder), Kind::rootFolder));
    EXPECT_TRUE(kelvanefsMountsIn(root()).empty());
    EXPECT_FALSE(fs::test::isKelvanefsMountAt("/"));
    // The reason names the place.
    const auto refusal = std::get<MountRefusal>(keeper().ensureServed(moved, ItemKind::folder));
    EXPECT_NE(refusal.text().find(moved.string()), std::string::npos) << refusal.text();
}

TEST_F(MountKeeperTest, ALinkToAFolderIsServedByTheMountOfTheFolderItNames)
{
    const Path link = root() / "link";
    std::filesystem::create_directory_symlink(folder(), link);
    EXPECT_TRUE(servedBy(keeper().ensureServed(link, ItemKind::folder), folder()));
    EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the link itself is left as it was";
    EXPECT_EQ(kelvanefsMountsIn(root()), std::vector<Path>{folder()});
}

TEST_F(MountKeeperTest, AFolderThatIsTheMountPointOfAnotherFileSystemIsMountedOver)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    ASSERT_EQ(::mount("tmpfs", folder().c_str(), "tmpfs", 0, "size=4m"), 0) << std::strerror(errno);
    struct Unmount {
        Path point;
        ~Unmount() { ::umount2(point.c_str(), MNT_DETACH); }
    } tmpfs{folder()};
    kelvane::test::writeRawFile(folder() / "on-tmpfs.txt", Bytes{'t'});
    EXPECT_TRUE(servedBy(keeper().ensureServed(folder(), ItemKind::folder), folder()));
    EXPECT_EQ(fs::test::readAll(folder() / "on-tmpfs.txt"), Bytes{'t'});
    // Lazily: the daemon's own first look at the root may hold a new mount busy for a moment.
    ASSERT_EQ(fs::test::runProgram({"fusermount3", "-u", "-z", folder().string()}), 0);
}

TEST_F(MountKeeperTest, WithoutAUsableFuseNothingIsMountedAndTheReasonIsGiven)
{
    std::filesystem::create_directories(folder());
    settings_.tools.device = root() / "no-such-device";
    EXPECT_TRUE(refusedAs(keeper().ensureServed(folder(), ItemKind::folder), Kind::fuseDeviceMissing));

    settings_.tools.device = "/dev/fuse";
    const Path failing = root() / "fusermount3";
    std::ofstream(failing) << "#!/bin/sh\necho \"fusermount3: not allowed\" >&2\nexit 1\n";
    std::filesystem::permissions(failing, std::filesystem::perms::owner_all);
    settings_.tools.fusermount = failing;
    const MountOutcome outcome = keeper().ensureServed(folder(), ItemKind::folder);
    ASSERT_TRUE(refusedAs(outcome, Kind::fusermountFails));
    EXPECT_NE(std::get<MountRefusal>(outcome).text().find("not allowed"), std::string::npos)
        << "what fusermount3 said is in the reason";

    settings_.tools.fusermount = root() / "missing-fusermount3";
    EXPECT_TRUE(refusedAs(keeper().ensureServed(folder(), ItemKind::folder), Kind::fusermountMissing));
    EXPECT_TRUE(kelvanefsMountsIn(root()).empty());

    // The real program takes the same settings from its environment.
    kelvane::test::ScopedEnvironment device("KELVANE_FUSE_DEVICE", (root() / "no-such-device").string());
    kelvane::test::ScopedEnvironment fusermount("KELVANE_FUSERMOUNT", failing.string());
    const MountKeeperSettings fromEnvironment = MountKeeperSettings::fromEnvironment();
    EXPECT_EQ(fromEnvironment.tools.device, root() / "no-such-device");
    EXPECT_EQ(fromEnvironment.tools.fusermount, failing);
}

TEST_F(MountKeeperTest, KeepersStartingTheSameMountAtOnceMakeOneMount)
{
    std::filesystem::create_directories(folder());
    // kelvanefs refuses a folder mounted already, so extra starts could
    // pass unseen: each start is counted.
    const Path starts = root() / "starts";
    const Path counting = root() / "counting-kelvanefs";
    std::ofstream(counting) << "#!/bin/sh\necho started >> '" << starts.string() << "'\nexec '"
                            << fs::test::kKelvanefs.string() << "' \"$@\"\n";
    std::filesystem::permissions(counting, std::filesystem::perms::owner_all);
    settings_.kelvanefs = counting;
    constexpr int kKeepers = 4;
    std::vector<MountOutcome> outcomes(kKeepers);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kKeepers; ++i)
        threads.emplace_back([&, i] {
            const MountKeeper mine(settings_);
            ++ready;
            while (ready.load() < kKeepers) {
            }
            outcomes[i] = mine.ensureServed(folder(), ItemKind::folder);
        });
    for (auto& thread : threads)
        thread.join();
    for (const auto& outcome : outcomes)
        EXPECT_TRUE(servedBy(outcome, folder()));
    EXPECT_EQ(kelvanefsMountsIn(root()), std::vector<Path>{folder()});
    std::string started;
    std::getline(std::ifstream(starts), started, '\0');
    EXPECT_EQ(started, "started\n") << "one kelvanefs started for the four keepers";
}

TEST_F(MountKeeperTest, AMountIsRemovedOnlyWhenKelvaneMadeItAndNothingInItNeedsIt)
{
    std::string book;
    for (int i = 0; book.size() < 300'000; ++i)
        book += "line " + std::to_string(i % 977) + " of a book that compresses well\n";
    kelvane::test::writeRawFile(folder() / "book.txt", Bytes(book.begin(), book.end()));
    ASSERT_TRUE(servedBy(keeper().ensureServed(folder(), ItemKind::folder), folder()));
    const engine::FileCompressor compressor;
    ASSERT_NO_THROW(compressor.compressFile(folder() / "book.txt"));

    const std::vector<RegisteredPath> nested{{folder() / "sub", ItemKind::folder}};
    std::filesystem::create_directories(folder() / "sub");
    EXPECT_EQ(keeper().releaseIfUnneeded({folder(), ItemKind::folder}, nested), MountRelease::stillRegistered);
    EXPECT_EQ(keeper().releaseIfUnneeded({folder(), ItemKind::folder}, {}), MountRelease::holdsCompressed);
    EXPECT_TRUE(fs::test::isKelvanefsMountAt(folder()));
    EXPECT_EQ(fs::test::readAll(folder() / "book.txt"), Bytes(book.begin(), book.end()));

    ASSERT_NO_THROW(compressor.decompressFile(folder() / "book.txt"));
    EXPECT_EQ(keeper().releaseIfUnneeded({folder(), ItemKind::folder}, {}), MountRelease::removed);
    EXPECT_FALSE(fs::test::isKelvanefsMountAt(folder()));
    EXPECT_EQ(fs::test::readAll(folder() / "book.txt"), Bytes(book.begin(), book.end()));
    EXPECT_EQ(keeper().releaseIfUnneeded({folder(), ItemKind::folder}, {}), MountRelease::notMounted);

    // A mount the user made is the user's.
    mountFolder();
    EXPECT_EQ(keeper().releaseIfUnneeded({folder(), ItemKind::folder}, {}), MountRelease::notOurs);
    EXPECT_TRUE(fs::test::isKelvanefsMountAt(folder()));
}

TEST_F(MountKeeperTest, RegisteringMountsAtOnceAndUnregisteringTheLastItemRemovesTheMount)
{
    const Path single = root() / "single";
    std::filesystem::create_directories(folder() / "inner");
    test::writeFile(single / "only.bin", 10);
    auto container = test::openStore(temp_);
    store::ModelContext& context = container->mainContext();
    // Registered before the window's process starts: mounted at its start.
    auto outer = test::registerItem(context, folder(), "folder");
    context.save();

    RegisteredMounts mounts(*container, keeper());
    const auto servedAt = [&](const Path& item, const Path& point) {
        const auto outcome = mounts.outcome(item);
        return !mounts.isWorking() && outcome && *outcome == MountOutcome(MountServed{point});
    };
    ASSERT_TRUE(test::waitUntil([&] { return servedAt(folder(), folder()); }));

    // Registered while it runs, by whichever sheet: mounted as it is saved.
    auto inner = test::registerItem(context, folder() / "inner", "folder");
    auto file = test::registerItem(context, single / "only.bin", "file");
    context.save();
    ASSERT_TRUE(test::waitUntil([&] { return servedAt(single / "only.bin", single) && servedAt(folder() / "inner", folder()); }));
    EXPECT_EQ(kelvanefsMountsIn(root()), (std::vector<Path>{folder(), single}));

    // The outer mount stays while the inner registration lies in it.
    context.remove(outer);
    context.save();
    ASSERT_TRUE(test::waitUntil([&] { return !mounts.isWorking() && !mounts.outcome(folder()); }));
    EXPECT_TRUE(fs::test::isKelvanefsMountAt(folder()));
    context.remove(inner);
    context.remove(file);
    context.save();
    ASSERT_TRUE(test::waitUntil([&] { return kelvanefsMountsIn(root()).empty(); }, std::chrono::seconds(60)))
        << "no registration needs either mount any more";
}

TEST_F(MountKeeperTest, OnlyAnItemRegisteredWhileTheWindowRunsHasItsRefusalSaid)
{
    auto container = test::openStore(temp_);
    store::ModelContext& context = container->mainContext();
    test::registerItem(context, root() / "home", "folder");  // refused, and registered before the start

    RegisteredMounts mounts(*container, keeper());
    std::vector<std::pair<Path, MountRefusal>> said;
    QObject::connect(&mounts, &RegisteredMounts::newItemRefused,
                     [&](const Path& item, const MountRefusal& refusal) { said.emplace_back(item, refusal); });
    ASSERT_TRUE(test::waitUntil([&] { return !mounts.isWorking() && mounts.outcome(root() / "home"); }));
    EXPECT_TRUE(said.empty()) << "a refusal at start-up is logged, not said";

    std::filesystem::create_directories(folder());
    test::registerItem(context, root(), "folder");
    test::registerItem(context, folder(), "folder");
    ASSERT_TRUE(test::waitUntil([&] { return !mounts.isWorking() && mounts.outcome(root()) && mounts.outcome(folder()); }));
    ASSERT_EQ(said.size(), 1u) << "the folder above the home, not the one served";
    EXPECT_EQ(said[0].first, root());
    EXPECT_EQ(said[0].second.kind, Kind::homeFolder);
    EXPECT_NE(said[0].second.registrationNotice().find("登録しました"), std::string::npos);

    // Asked again at the next change, it is not said again.
    std::filesystem::create_directories(root() / "elsewhere");
    test::registerItem(context, root() / "elsewhere", "folder");
    ASSERT_TRUE(test::waitUntil([&] { return !mounts.isWorking() && mounts.outcome(root() / "elsewhere"); }));
    EXPECT_EQ(said.size(), 1u);
}

}  // namespace
}  // namespace kelvane::operations
