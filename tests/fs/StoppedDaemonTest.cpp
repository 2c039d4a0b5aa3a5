// SPDX-License-Identifier: MIT
// A daemon that is stopped (kill -STOP, a debugger) answers no request to its
// mount and no connection to its socket until it is continued, and a request
// made to it waits in the kernel, uninterruptibly, until then. Kelvane tells
// such a daemon by its process, learns it once, and never waits for it longer
// than the bound.

#include "fs/MountFixture.h"

#include "engine/FileCompressionError.h"
#include "engine/FileCompressor.h"
#include "platform/FileFlags.h"
#include "platform/KelvanefsMount.h"

#include <atomic>
#include <memory>

namespace kelvane::fs::test {
namespace {

using Clock = std::chrono::steady_clock;
using State = platform::MountService::State;

class StoppedDaemonTest : public MountTest {
protected:
    void TearDown() override
    {
        // Whatever failed, nothing may be left waiting on a stopped daemon.
        if (mount() && mount()->pid() > 0)
            ::kill(mount()->pid(), SIGCONT);
        MountTest::TearDown();
    }

    static char processState(pid_t pid)
    {
        std::string stat;
        std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/stat"), stat);
        const auto close = stat.rfind(')');
        return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
    }

    // Stops the daemon and waits until the kernel shows it stopped.
    ::testing::AssertionResult stopDaemon()
    {
        const pid_t pid = mount()->pid();
        ::kill(pid, SIGSTOP);
        if (waitFor([&] { return processState(pid) == 'T'; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the daemon did not stop: state " << processState(pid);
    }

    void continueDaemon() { ::kill(mount()->pid(), SIGCONT); }
};

// Stopped before Kelvane first asked its socket for the folder below: every
// look at the mount says so at once, with the daemon's process, and none
// queues one more connection on the socket that nobody takes (a full queue
// would hold the next connect).
TEST_F(StoppedDaemonTest, EveryLookAtAMountWhoseDaemonIsStoppedAnswersAtOnceAndSaysWhy)
{
    const Bytes original(20000, 'k');
    kelvane::test::writeRawFile(at("a.txt"), original);
    Mount& mount = mountFolder();
    ASSERT_TRUE(stopDaemon());

    const auto start = Clock::now();
    for (int i = 0; i < 40; ++i) {
        const platform::MountService service = platform::mountServiceOf(at("file" + std::to_string(i)));
        ASSERT_EQ(service.state, State::notAnswering) << "look " << i;
        EXPECT_EQ(service.mountPoint, folder());
        EXPECT_EQ(service.daemon, mount.pid());
        EXPECT_TRUE(service.daemonStopped);
        errno = 0;
        EXPECT_EQ(platform::pathForCalls(at("a.txt")), std::nullopt);
        EXPECT_EQ(errno, ENOTCONN);
    }
    const auto reason = platform::unreachableMountReason(at("a.txt"));
    ASSERT_TRUE(reason);
    EXPECT_NE(reason->find("process " + std::to_string(mount.pid()) + ", is stopped"), std::string::npos) << *reason;
    bool called = false;
    EXPECT_FALSE(platform::callThroughMount(at("a.txt"), [&called] { called = true; }));
    EXPECT_FALSE(called) << "nothing is asked of a daemon known to be stopped";
    EXPECT_LT(Clock::now() - start, platform::kMountAnswerBound) << "a look waited for the daemon";

    // Compressing there is refused, and the file stays as it was.
    EXPECT_THROW(engine::FileCompressor{}.compressFile(at("a.txt")), engine::FileCompressionError);
    EXPECT_TRUE(kelvane::test::readRawFile(lower("a.txt")) == original);

    // Continued, it serves again at the next look.
    continueDaemon();
    EXPECT_EQ(platform::mountServiceOf(at("a.txt")).state, State::served);
    const auto below = platform::pathForCalls(at("a.txt"));
    ASSERT_TRUE(below);
    EXPECT_TRUE(kelvane::test::readRawFile(*below) == original);
    EXPECT_TRUE(platform::callThroughMount(at("a.txt"), [&called] { called = true; }));
    EXPECT_TRUE(called);
    EXPECT_TRUE(readAll(at("a.txt")) == original);
}

// Stopped after Kelvane looked (the race no look before a call can close): the
// call is left waiting after the bound, the mount counts as not answering
// meanwhile, so the next call is not even made, and once the daemon answers
// the waiting call ends and the mount serves again.
TEST_F(StoppedDaemonTest, ACallLeftWaitingByADaemonStoppedMeanwhileCostsTheBoundOnce)
{
    kelvane::test::writeRawFile(at("a.txt"), Bytes(1000, 'a'));
    Mount& mount = mountFolder();
    ASSERT_EQ(platform::mountServiceOf(at("a.txt")).state, State::served);

    const pid_t daemon = mount.pid();
    auto ended = std::make_shared<std::atomic<bool>>(false);
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    const Path never = at("never-looked-up");
    const auto start = Clock::now();
    const bool answered = platform::callThroughMount(at("a.txt"), [=] {
        ::kill(daemon, SIGSTOP);
        stopped->store(waitFor([&] { return processState(daemon) == 'T'; }));
        struct stat st {};
        ::lstat(never.c_str(), &st);  // a name the kernel must ask the daemon for
        ended->store(true);
    });
    const auto waited = Clock::now() - start;
    ASSERT_TRUE(stopped->load()) << "the daemon did not stop";
    EXPECT_FALSE(answered);
    EXPECT_FALSE(ended->load()) << "the request was answered by a stopped daemon";
    EXPECT_GE(waited, platform::kMountAnswerBound);
    EXPECT_LT(waited, platform::kMountAnswerBound + std::chrono::seconds(20));

    const platform::MountService service = platform::mountServiceOf(at("a.txt"));
    EXPECT_EQ(service.state, State::notAnswering);
    EXPECT_EQ(service.daemon, daemon);
    const auto again = Clock::now();
    bool called = false;
    EXPECT_FALSE(platform::callThroughMount(at("a.txt"), [&called] { called = true; }));
    EXPECT_FALSE(called);
    EXPECT_LT(Clock::now() - again, platform::kMountAnswerBound);

    continueDaemon();
    ASSERT_TRUE(waitFor([&] { return ended->load(); })) << "the waiting call never ended";
    EXPECT_TRUE(waitFor([&] { return platform::mountServiceOf(at("a.txt")).state == State::served; }));
    EXPECT_TRUE(platform::callThroughMount(at("a.txt"), [&called] { called = true; }));
    EXPECT_TRUE(called);
}

}  // namespace
}  // namespace kelvane::fs::test
