// SPDX-License-Identifier: MIT
// Under a mount the daemon checks and renames each of Kelvane's swaps while
// it holds back the file's changes: no change through the mount goes to a
// replaced file, and a Kelvane or a daemon that stops or dies midway leaves
// every file whole.

#include "fs/FolderView.h"
#include "fs/MountFixture.h"
#include "fs/TextLines.h"

#include "engine/Eligibility.h"
#include "engine/FileCompressionError.h"
#include "engine/FileCompressor.h"
#include "engine/StepObserver.h"
#include "platform/FileFlags.h"
#include "platform/KelvanefsSwap.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>

namespace kelvane::fs::test {
namespace {

using Error = engine::FileCompressionError;
using Verdict = platform::SwapVerdict;

// The step observer of this process, for one scope.
class StepAction {
public:
    // The observer installed here captures nothing and calls whatever the static slot holds at
    // each step. So only one action is in force per process at a time, and a second StepAction
    // would replace the first one's action.
    explicit StepAction(std::function<void(std::string_view)> action)
    {
        slot() = std::move(action);
        engine::setStepObserver([](std::string_view step) { slot()(step); });
    }
    ~StepAction()
    {
        // The observer is cleared before the slot is emptied. A step reported between the two
        // calls therefore never reaches an empty std::function, which would throw
        // std::bad_function_call.
        engine::setStepObserver(nullptr);
        slot() = nullptr;
    }
    StepAction(const StepAction&) = delete;
    StepAction& operator=(const StepAction&) = delete;

private:
    // This is a function-local static, made on first use and shared by every StepAction.
    static std::function<void(std::string_view)>& slot()
    {
        static std::function<void(std::string_view)> action;
        return action;
    }
};

// Returns the FileCompressionError that the run threw, or nullopt when the run finished.
// Exceptions of any other type pass through to the caller.
std::optional<Error> failureOf(const std::function<void()>& run)
{
    try {
        run();
    } catch (const Error& error) {
        return error;
    }
    return std::nullopt;
}

// True only when lstat of the path below the mount succeeds and the file carries UF_COMPRESSED. A
// missing file counts as not compressed.
bool compressedBelow(const Path& lower)
{
    platform::FileStat st;
    return platform::lstat(lower, st) == 0 && (st.flags & platform::UF_COMPRESSED);
}

// --- the daemon's side, without the kernel -------------------------------------

class DaemonSwapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The view serves the temporary folder through an O_PATH directory descriptor, with
        // default serve options.
        view_ = std::make_unique<FolderView>(
            platform::UniqueFd(::open(dir_.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)), ServeOptions{});
    }

    // The request Kelvane makes for `name`, with `replacement` beside it.
    platform::SwapRequest requestFor(const std::string& name, const Bytes& replacement)
    {
        // Writes the replacement as name + ".kvtmp", then records the original's identity, size
        // and both times, plus the replacement's identity. The daemon compares these against what
        // it finds when it swaps. Each call rewrites the replacement and reads fresh stats, so an
        // earlier case's leftovers never carry over.
        kelvane::test::writeRawFile(dir_ / (name + ".kvtmp"), replacement);
        platform::FileStat file, made;
        EXPECT_EQ(platform::lstat(dir_ / name, file), 0);
        EXPECT_EQ(platform::lstat(dir_ / (name + ".kvtmp"), made), 0);
        platform::SwapRequest request;
        request.file = name;
        request.replacement = name + ".kvtmp";
        request.dev = file.dev;
        request.ino = file.ino;
        request.size = file.size;
        request.mtime = file.mtime;
        request.ctime = file.ctime;
        request.replacementDev = made.dev;
        request.replacementIno = made.ino;
        return request;
    }

    // Looks the name up under the root to get its node id. The test that uses this forgets the
    // node once at its end, matching this one lookup.
    NodeTable::Id lookUp(const std::string& name)
    {
        FolderView::Entry entry;
        EXPECT_EQ(view_->lookUp(NodeTable::rootId, name, entry), 0) << name;
        return entry.id;
    }

    kelvane::test::TempDir dir_;
    std::unique_ptr<FolderView> view_;
};

TEST_F(DaemonSwapTest, TheDaemonRenamesOnlyTheFileItWasToldOfWithNoChangeInFlight)
{
    const Bytes before = randomRecords(2000, 1), after = randomRecords(2000, 2);
    kelvane::test::writeRawFile(dir_ / "f.txt", before);
    const NodeTable::Id node = lookUp("f.txt");

    {  // a write in flight through the node: refused, nothing renamed
        // Holding a change ticket for the node stands for a write in flight. The swap must answer
        // changed and leave the old bytes in place.
        const ChangeGate::Ticket writing = view_->changeOf(node);
        EXPECT_EQ(view_->swap(requestFor("f.txt", after)).verdict, Verdict::changed);
        EXPECT_EQ(kelvane::test::readRawFile(dir_ / "f.txt"), before);
    }
    {  // a change no program can put back: the change time
        // The request is built before chmod, so its recorded ctime is older than the file's. Mode
        // and mtime can be set back, but ctime cannot, so the daemon sees a change.
        platform::SwapRequest request = requestFor("f.txt", after);
        ASSERT_EQ(::chmod((dir_ / "f.txt").c_str(), 0640), 0);
        EXPECT_EQ(view_->swap(request).verdict, Verdict::changed);
    }
    {  // another file at the replacement's name
        platform::SwapRequest request = requestFor("f.txt", after);
        kelvane::test::writeRawFile(dir_ / "other", after);
        // A different inode now sits at the replacement's name, no longer the dev and ino the
        // request recorded, so the swap answers conflict.
        std::filesystem::rename(dir_ / "other", dir_ / "f.txt.kvtmp");
        EXPECT_EQ(view_->swap(request).verdict, Verdict::conflict);
        EXPECT_EQ(kelvane::test::readRawFile(dir_ / "f.txt"), before);
    }
    {  // a handle the kernel keeps open for writing (files opened as asked)
        std::unique_ptr<OpenFile> file;
        FolderView::OpenAnswer answer;
        ASSERT_EQ(view_->open(node, O_RDWR, file, answer), 0);
        // An O_RDWR handle marked as kept by the kernel makes the swap answer inUse. Resetting the
        // handle afterwards lets the final swap go through.
        view_->keptByKernel(*file);
        EXPECT_EQ(view_->swap(requestFor("f.txt", after)).verdict, Verdict::inUse);
        file.reset();
    }
    EXPECT_EQ(kelvane::test::readRawFile(dir_ / "f.txt"), before);
    // This fresh request carries the ctime that chmod changed, so it matches the file as it now
    // stands and the rename happens.
    EXPECT_EQ(view_->swap(requestFor("f.txt", after)).verdict, Verdict::swapped);
    EXPECT_EQ(kelvane::test::readRawFile(dir_ / "f.txt"), after);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "f.txt.kvtmp"));
    view_->forget(node, 1);
}

TEST_F(DaemonSwapTest, RequestsThatWouldLeaveTheServedFolderOrDoNotParseAreRefused)
{
    platform::SwapRequest good;
    good.file = "a/b.txt";
    good.replacement = "a/b.txt.kvtmp";
    good.mtime = {5, 6};
    const std::vector<std::uint8_t> bytes = good.encode();
    // Drops the first five bytes of what encode produces, since decode is given only the rest. An
    // encoded message of N bytes leaves a body of N - 5 bytes.
    const auto body = [](const std::vector<std::uint8_t>& message) { return std::vector(message.begin() + 5, message.end()); };
    const auto decoded = platform::SwapRequest::decode(body(bytes).data(), body(bytes).size());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->file, "a/b.txt");
    EXPECT_EQ(decoded->mtime.tv_nsec, 6);
    // Each pair breaks the good request in a single way: a parent step, an absolute path, a dotted
    // escape, a replacement in another directory, a doubled slash, an empty file name, or a
    // replacement equal to the file. Decode must refuse every one.
    for (const auto& [file, replacement] : std::vector<std::pair<std::string, std::string>>{
             {"../b.txt", "../b.txt.kvtmp"}, {"/etc/passwd", "/etc/passwd.kvtmp"}, {"a/../../b", "a/../../b.kvtmp"},
             {"a/b.txt", "c/b.txt.kvtmp"}, {"a//b.txt", "a//b.kvtmp"}, {"", "x"}, {"a/b.txt", "a/b.txt"}}) {
        platform::SwapRequest bad = good;
        bad.file = file;
        bad.replacement = replacement;
        const auto message = body(bad.encode());
        EXPECT_FALSE(platform::SwapRequest::decode(message.data(), message.size())) << file << " " << replacement;
    }
    // A body one byte short must not decode.
    auto cut = body(bytes);
    cut.pop_back();
    EXPECT_FALSE(platform::SwapRequest::decode(cut.data(), cut.size()));
}

// --- through a real mount --------------------------------------------------------

class SwapThroughMountTest : public MountTest {
protected:
    void TearDown() override
    {
        // A test may leave the daemon stopped with SIGSTOP. It is resumed here so it can answer
        // while the mount is torn down, and the mount rule is switched back off for later tests.
        if (mount() && mount()->pid() > 0)
            ::kill(mount()->pid(), SIGCONT);
        engine::Eligibility::enforceMountRule(false);
        MountTest::TearDown();
    }
};

TEST_F(SwapThroughMountTest, AWriteWithItsTimePutBackDuringACompressionIsKept)
{
    const Bytes original = randomRecords(60000, 3);
    kelvane::test::writeRawFile(at("log.txt"), original);
    mountFolder();
    // The times are taken before compressing so the write below can put atime and mtime back
    // exactly.
    struct stat times {};
    ASSERT_EQ(::stat(at("log.txt").c_str(), &times), 0);
    {
        // At the "set flags" step, six bytes go in at offset 1234 through the mount, then atime
        // and mtime are restored. Only the change time is left to reveal the write.
        StepAction writeBehindItsBack([&](std::string_view step) {
            if (step != "set flags")
                return;
            platform::UniqueFd fd(::open(at("log.txt").c_str(), O_WRONLY | O_CLOEXEC));
            ASSERT_EQ(::pwrite(fd.get(), "RECORD", 6, 1234), 6);
            fd.reset();
            const timespec back[2] = {times.st_atim, times.st_mtim};
            ASSERT_EQ(::utimensat(AT_FDCWD, at("log.txt").c_str(), back, 0), 0);
        });
        EXPECT_EQ(failureOf([&] { engine::FileCompressor{}.compressFile(at("log.txt")); }),
                  Error(Error::fileChangedDuringOperation{at("log.txt")}));
    }
    // The expected bytes are the original with "RECORD" over bytes 1234 to 1239.
    Bytes expected = original;
    std::copy_n("RECORD", 6, expected.begin() + 1234);
    EXPECT_EQ(readAll(at("log.txt")), expected);
    // With no observer in force, a second run compresses the file and keeps the write.
    engine::FileCompressor{}.compressFile(at("log.txt"));
    EXPECT_TRUE(compressedBelow(lower("log.txt")));
    EXPECT_EQ(readAll(at("log.txt")), expected);
}

TEST_F(SwapThroughMountTest, AFileOpenedForWritingDuringACompressionIsNotSwappedWhenTheDaemonKeepsOpens)
{
    const Bytes original = randomRecords(60000, 4);
    kelvane::test::writeRawFile(at("db.txt"), original);
    // With open_asked, the daemon keeps track of opens the kernel holds, so the writer opened
    // below counts as in use.
    mountFolder({"auto_unmount", "open_asked"});
    platform::UniqueFd writer;
    {
        StepAction openBehindItsBack([&](std::string_view step) {
            // The !writer guard opens the writer only once, even if the step is reported again.
            if (step == "set flags" && !writer)
                writer.reset(::open(at("db.txt").c_str(), O_WRONLY | O_CLOEXEC));
        });
        EXPECT_EQ(failureOf([&] { engine::FileCompressor{}.compressFile(at("db.txt")); }),
                  Error(Error::fileInUse{at("db.txt")}));
    }
    ASSERT_TRUE(writer);
    // The writer opened during the failed compression must still work, here putting "LATER" at
    // offset 100.
    ASSERT_EQ(::pwrite(writer.get(), "LATER", 5, 100), 5) << "the program writes on after Kelvane gave up";
    writer.reset();
    Bytes expected = original;
    std::copy_n("LATER", 5, expected.begin() + 100);
    EXPECT_FALSE(compressedBelow(lower("db.txt")));
    EXPECT_EQ(readAll(at("db.txt")), expected);
    EXPECT_EQ(kelvane::test::readRawFile(lower("db.txt")), expected);
}

// Kelvane looks for writers of a file with a read lease held for a moment;
// a program's truncation through the mount meanwhile waits for it instead
// of failing with EAGAIN.
TEST_F(SwapThroughMountTest, AChangeWaitsOutKelvanesLookForWritersBelow)
{
    const Bytes original = randomRecords(20000, 8);
    kelvane::test::writeRawFile(at("leased.txt"), original);
    mountFolder();
    // The file is opened below the mount, not through it, and a read lease is taken on it,
    // standing in for Kelvane's look for writers.
    platform::UniqueFd looking(::open(lower("leased.txt").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::fcntl(looking.get(), F_SETSIG, SIGURG), 0);  // the break is told with a signal nobody minds
    ASSERT_EQ(::fcntl(looking.get(), F_SETLEASE, F_RDLCK), 0) << std::strerror(errno);
    // result starts at -2 so that a truncate that never ran cannot pass for one that did.
    std::atomic<pid_t> cutter = 0;
    std::atomic<int> result = -2, error = 0;
    std::thread cut([&] {
        cutter = static_cast<pid_t>(::syscall(SYS_gettid));
        result = ::truncate(at("leased.txt").c_str(), 1000);
        error = errno;
    });
    // The lease is released only once the truncating thread reports state 'S', that is, once it
    // sleeps on the lease rather than before reaching it.
    ASSERT_TRUE(waitFor([&] { return cutter.load() != 0 && threadState(cutter.load()) == 'S'; }));
    ASSERT_EQ(::fcntl(looking.get(), F_SETLEASE, F_UNLCK), 0);
    cut.join();
    EXPECT_EQ(result.load(), 0) << std::strerror(error.load());
    // A truncate to 1000 bytes keeps exactly the first 1000 original bytes.
    EXPECT_EQ(readAll(at("leased.txt")), Bytes(original.begin(), original.begin() + 1000));
}

TEST_F(SwapThroughMountTest, KelvaneKilledAfterAskingLeavesAWholeFileThatTakesTheNextWrite)
{
    const Bytes original = randomRecords(80000, 5);
    kelvane::test::writeRawFile(at("k.txt"), original);
    mountFolder();
    // The child kills itself with SIGKILL at the step where the daemon has been asked to swap. It
    // exits with 3 only if that step never came, which the parent's check then fails.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        engine::setStepObserver([](std::string_view step) {
            if (step == "swap asked of the daemon")
                ::kill(::getpid(), SIGKILL);
        });
        try {
            engine::FileCompressor{}.compressFile(at("k.txt"));
        } catch (...) {
        }
        ::_exit(3);  // the step never came
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    // Killed midway, the file must still read as the original through the mount.
    EXPECT_EQ(readAll(at("k.txt")), original);
    {
        platform::UniqueFd fd(::open(at("k.txt").c_str(), O_WRONLY | O_CLOEXEC));
        // Writes "AFTER" at offset 70000 of the 80000-byte file, checked both through the mount
        // and below it.
        ASSERT_EQ(::pwrite(fd.get(), "AFTER", 5, 70000), 5);
    }
    Bytes expected = original;
    std::copy_n("AFTER", 5, expected.begin() + 70000);
    EXPECT_EQ(readAll(at("k.txt")), expected);
    EXPECT_EQ(kelvane::test::readRawFile(lower("k.txt")), expected);
    // And Kelvane compresses it again, with the write.
    engine::FileCompressor{}.compressFile(at("k.txt"));
    EXPECT_TRUE(compressedBelow(lower("k.txt")));
    EXPECT_EQ(readAll(at("k.txt")), expected);
}

// Kelvane killed after each step of a compression and of a decompression of
// a file under a mount, the swap's request to the daemon among them: the file
// reads as it was, takes a program's write through the mount, and the next
// run converts it with that write kept.
TEST_F(SwapThroughMountTest, KelvaneKilledAtEveryStepUnderAMountLosesNothing)
{
    mountFolder();
    // For decompression, each file is compressed whole first, so the kill falls inside its
    // decompression.
    for (const bool decompress : {false, true}) {
        SCOPED_TRACE(decompress ? "decompressing" : "compressing");
        bool finished = false, askedSeen = false;
        int kills = 0;
        // Each round kills the child at its stopAt-th step. The loop ends on the first round whose
        // child reaches the end, or at stopAt 199.
        for (int stopAt = 1; !finished && stopAt < 200; ++stopAt) {
            SCOPED_TRACE("killed at step " + std::to_string(stopAt));
            const std::string name = std::string(decompress ? "d" : "c") + std::to_string(stopAt) + ".txt";
            // Each round uses its own file name and a seed taken from stopAt, so no round reads
            // another's contents.
            Bytes expected = randomRecords(30000, static_cast<unsigned>(stopAt));
            kelvane::test::writeRawFile(at(name), expected);
            if (decompress)
                engine::FileCompressor{}.compressFile(at(name));
            int steps[2];
            ASSERT_EQ(::pipe(steps), 0);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                // The observer captures nothing, so it reaches stopAt and the pipe through these
                // statics. Each forked child has its own copy.
                static int seen = 0, last = 0, told = -1;
                last = stopAt;
                told = steps[1];
                engine::setStepObserver([](std::string_view step) {
                    // The pipe is told before the kill check, so a kill at the swap-request step
                    // itself is still reported.
                    if (step == "swap asked of the daemon")
                        (void)!::write(told, "a", 1);
                    if (++seen == last)
                        ::kill(::getpid(), SIGKILL);
                });
                try {
                    if (decompress)
                        engine::FileCompressor{}.decompressFile(at(name));
                    else
                        engine::FileCompressor{}.compressFile(at(name));
                } catch (...) {
                    ::_exit(2);
                }
                ::_exit(0);
            }
            ::close(steps[1]);
            char byte = 0;
            // The parent closed its own write end, so read returns 1 only if the child wrote, and
            // 0 once the child's end closes at its death.
            askedSeen = askedSeen || ::read(steps[0], &byte, 1) == 1;
            ::close(steps[0]);
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            // A normal exit means the child ran out of steps before stopAt. Status 2 would mean
            // the run threw.
            if (WIFEXITED(status)) {
                EXPECT_EQ(WEXITSTATUS(status), 0);
                finished = true;
            } else {
                ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
                ++kills;
            }
            // Whether the child was killed or finished, the file reads as it was before the run.
            EXPECT_EQ(readAll(at(name)), expected);
            {
                platform::UniqueFd fd(::open(at(name).c_str(), O_WRONLY | O_CLOEXEC));
                ASSERT_EQ(::pwrite(fd.get(), "AFTER", 5, 20000), 5);
            }
            std::copy_n("AFTER", 5, expected.begin() + 20000);
            EXPECT_EQ(readAll(at(name)), expected);
            // After every round the file must compress with the write kept and leave no ".kvtmp"
            // below.
            engine::FileCompressor{}.compressFile(at(name));
            EXPECT_TRUE(compressedBelow(lower(name)));
            EXPECT_EQ(readAll(at(name)), expected);
            EXPECT_FALSE(std::filesystem::exists(lower(name + ".kvtmp")));
        }
        EXPECT_TRUE(finished) << "never ran to the end";
        EXPECT_TRUE(askedSeen) << "the daemon was never asked";
        // At least eight rounds must have ended in a kill for the loop to have covered the steps.
        EXPECT_GE(kills, 8);
    }
}

TEST_F(SwapThroughMountTest, AStoppedDaemonCostsASwapItsBoundAndAKilledOneLeavesTheFileWhole)
{
    const Bytes original = randomRecords(50000, 6);
    kelvane::test::writeRawFile(at("s.txt"), original);
    Mount& first = mountFolder();
    // The kernel asks the daemon at the first close of a file whether it
    // wants to hear of closes at all (it does not): asked here, so that only
    // the swap waits on the stopped daemon below.
    platform::UniqueFd(::open(at("s.txt").c_str(), O_RDONLY | O_CLOEXEC)).reset();
    // Stops the daemon at the "set flags" step, so that the swap that follows waits on it.
    const auto stopAtTheSwap = [&](std::string_view step) {
        if (step == "set flags")
            ::kill(first.pid(), SIGSTOP);
    };

    // Stopped: the swap is given up after the bound, the file left as it was.
    {
        StepAction stop(stopAtTheSwap);
        const auto started = std::chrono::steady_clock::now();
        // Measured so that giving up is shown to come near the bound. The check allows up to three
        // times kSwapAnswerBound.
        const auto failure = failureOf([&] { engine::FileCompressor{}.compressFile(at("s.txt")); });
        const auto took = std::chrono::steady_clock::now() - started;
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), Error::Kind::ioError) << failure->description();
        EXPECT_NE(failure->description().find("kelvanefs did not answer the swap"), std::string::npos)
            << failure->description();
        EXPECT_LT(took, platform::kSwapAnswerBound * 3);
    }
    EXPECT_FALSE(compressedBelow(lower("s.txt")));
    EXPECT_EQ(kelvane::test::readRawFile(lower("s.txt")), original);
    // The daemon is resumed, and reads through the mount must again give the original.
    ASSERT_EQ(::kill(first.pid(), SIGCONT), 0);
    EXPECT_EQ(readAll(at("s.txt")), original);

    // Killed while Kelvane waits for it: a compression is given up (no live
    // mount serves the file any more), the file whole and plain.
    engine::Eligibility::enforceMountRule(true);
    // Holds the compressing thread's id, set at "set flags" just after the daemon is stopped.
    std::atomic<pid_t> waiting = 0;
    std::optional<Error> failure;
    std::thread compressing([&] {
        StepAction stop([&](std::string_view step) {
            stopAtTheSwap(step);
            if (step == "set flags")
                waiting = static_cast<pid_t>(::syscall(SYS_gettid));
        });
        failure = failureOf([&] { engine::FileCompressor{}.compressFile(at("s.txt")); });
    });
    // The daemon is killed only once the compressing thread reports state 'S', so it is waiting on
    // the stopped daemon when the mount dies.
    ASSERT_TRUE(waitFor([&] { return waiting.load() != 0 && threadState(waiting.load()) == 'S'; }));
    EXPECT_TRUE(first.kill());
    compressing.join();
    ASSERT_TRUE(failure);
    // With the mount rule enforced, losing the mount yields notServedByMount. Nothing below is
    // compressed, and no replacement is left beside the file.
    EXPECT_EQ(failure->kind(), Error::Kind::notServedByMount) << failure->description();
    EXPECT_FALSE(compressedBelow(lower("s.txt")));
    EXPECT_EQ(kelvane::test::readRawFile(lower("s.txt")), original);
    EXPECT_FALSE(std::filesystem::exists(lower("s.txt.kvtmp")));
}

}  // namespace
}  // namespace kelvane::fs::test
