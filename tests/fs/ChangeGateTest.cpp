// SPDX-License-Identifier: MIT
// Changes and swaps of one path never overlap: a swap is refused while a
// change is in flight, and a change that comes during a swap waits for it.

#include "fs/ChangeGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace kelvane::fs::test {
namespace {

using namespace std::chrono_literals;

TEST(ChangeGateTest, ASwapIsRefusedWhileAChangeIsInFlightAndChangesWaitOutASwap)
{
    ChangeGate gate;
    {
        const ChangeGate::Ticket writing(gate, "dir/file");
        EXPECT_FALSE(gate.tryHold("dir/file")) << "a change in flight";
        EXPECT_TRUE(gate.tryHold("dir/other")) << "another path is free";
        {
            const ChangeGate::Ticket nested(gate, "dir/file");  // a change inside a change never waits
            EXPECT_EQ(gate.inFlight("dir/file"), 2u);
        }
    }
    EXPECT_EQ(gate.inFlight("dir/file"), 0u);

    std::atomic<bool> entered = false;
    std::thread change;
    {
        const ChangeGate::Hold hold = gate.tryHold("dir/file");
        ASSERT_TRUE(hold);
        EXPECT_FALSE(gate.tryHold("dir/file")) << "one swap at a time";
        change = std::thread([&] {
            const ChangeGate::Ticket writing(gate, "dir/file");
            entered = true;
        });
        // The change has not passed while the hold lasts.
        std::this_thread::sleep_for(50ms);
        EXPECT_FALSE(entered.load());
    }
    change.join();
    EXPECT_TRUE(entered.load()) << "let go with the hold";
    EXPECT_EQ(gate.inFlight("dir/file"), 0u);
}

}  // namespace
}  // namespace kelvane::fs::test
