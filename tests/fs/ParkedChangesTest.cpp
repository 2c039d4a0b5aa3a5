// SPDX-License-Identifier: MIT
// A change parked while Kelvane holds its file's lock is made again once the
// lock is let go, or answered at its deadline: never lost, never left waiting.

#include "fs/ParkedChanges.h"

#include "platform/UniqueFd.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <thread>

namespace kelvane::fs::test {
namespace {

using namespace std::chrono_literals;

// Polls `condition` every millisecond for up to 30 seconds. The condition is checked before the
// clock, so one that already holds returns true at once, even after a long stall.
bool eventually(const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(ParkedChangesTest, AParkedChangeIsMadeOnceTheLockGoesOrAnsweredAtItsDeadline)
{
    kelvane::test::TempDir dir;
    std::ofstream(dir.path() / "held.txt") << "x";
    std::ofstream(dir.path() / "late.txt") << "y";
    const platform::UniqueFd folder(::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    platform::UniqueFd held(::open((dir.path() / "held.txt").c_str(), O_RDONLY | O_CLOEXEC));
    platform::UniqueFd late(::open((dir.path() / "late.txt").c_str(), O_RDONLY | O_CLOEXEC));
    // Each file is locked through the test's own descriptor, so a change parked on it finds its
    // lock held. LOCK_NB makes a lock that cannot be taken fail the assertion instead of hanging
    // the test.
    ASSERT_EQ(::flock(held.get(), LOCK_EX | LOCK_NB), 0);
    ASSERT_EQ(::flock(late.get(), LOCK_EX | LOCK_NB), 0);

    ParkedChanges parked(folder.get());
    std::atomic<int> heldTries = 0, lateTries = 0;
    std::atomic<bool> heldDone = false, lateLast = false;
    // This change's deadline is 60 seconds away, so only releasing the lock can start it. It must
    // be tried once, and not as the last try.
    parked.park("held.txt", std::chrono::steady_clock::now() + 60s, [&](bool last) {
        ++heldTries;
        EXPECT_FALSE(last);
        heldDone = true;
        return true;
    });
    // The callback returns `last`, so it reports success only on the deadline call. A single try
    // shows it was not attempted while the lock stayed held.
    parked.park("late.txt", std::chrono::steady_clock::now() + 100ms, [&](bool last) {
        ++lateTries;
        lateLast = last;
        return last;
    });
    // The 50 ms pause gives the parked changes time to be tried early if held locks were ignored.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(heldTries.load(), 0) << "not tried while the lock is held";
    // Closing the descriptor releases its flock, which is the only thing that can let the held
    // change through before its deadline.
    held.reset();
    ASSERT_TRUE(eventually([&] { return heldDone.load(); }));
    EXPECT_EQ(heldTries.load(), 1);
    // The lock on late.txt is never released, so only its 100 ms deadline can bring this answer.
    ASSERT_TRUE(eventually([&] { return lateLast.load(); })) << "answered at its deadline, lock or not";
    EXPECT_EQ(lateTries.load(), 1);

    // One still parked when the daemon ends is answered then.
    std::atomic<bool> answered = false;
    // The descriptor is still open, so late.txt stays locked and the re-parked change can neither
    // run nor reach its 60-second deadline before finish().
    ASSERT_TRUE(late);
    parked.park("late.txt", std::chrono::steady_clock::now() + 60s, [&](bool last) {
        answered = last;
        return last;
    });
    // `answered` is checked right after finish() returns, with no waiting, so finish() must have
    // run the remaining callback with last set to true before it returned.
    parked.finish();
    EXPECT_TRUE(answered.load());
}

}  // namespace
}  // namespace kelvane::fs::test
