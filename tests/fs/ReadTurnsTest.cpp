// SPDX-License-Identifier: MIT
#include "fs/ReadTurns.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace kelvane::fs {
namespace {

using namespace std::chrono_literals;

// A serving thread: waits for its turn, says so, then waits to be told to
// take a request.
struct Server {
    ReadTurns& turns;
    std::atomic<bool> listening{false};
    std::atomic<bool> take{false};
    std::thread thread;

    explicit Server(ReadTurns& t) : turns(t)
    {
        thread = std::thread([this] {
            turns.await();
            listening = true;
            while (!take)
                std::this_thread::sleep_for(1ms);
            turns.took();
        });
    }
    ~Server()
    {
        take = true;
        if (thread.joinable())
            thread.join();
    }
};

// Lets every parked thread go at the end of a test, so that one whose
// assertion failed ends instead of waiting on a thread parked for good.
struct ReleasedAtEnd {
    ReadTurns& turns;
    ~ReleasedAtEnd() { turns.openToAll(); }
};

bool waitFor(const std::function<bool()>& done)
{
    for (int i = 0; i < 2000; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(1ms);
    }
    return done();
}

TEST(ReadTurnsTest, TwoListenAndTheLastToParkIsCalledOnlyOnceBothHaveTakenARequest)
{
    ReadTurns turns(2);
    Server a(turns), b(turns);
    ASSERT_TRUE(waitFor([&] { return a.listening && b.listening; }));
    Server c(turns);
    ASSERT_TRUE(waitFor([&] { return turns.parked() == 1; }));
    Server d(turns);
    const ReleasedAtEnd release{turns};
    ASSERT_TRUE(waitFor([&] { return turns.parked() == 2; }));

    // One listener taking a request leaves the other: nobody is called.
    a.take = true;
    a.thread.join();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(turns.parked(), 2u);
    EXPECT_FALSE(c.listening || d.listening);
    EXPECT_EQ(turns.listening(), 1u);

    // The last one taking a request calls the thread parked last.
    b.take = true;
    b.thread.join();
    ASSERT_TRUE(waitFor([&] { return d.listening.load(); }));
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(c.listening);
    EXPECT_EQ(turns.listening(), 1u);

    d.take = true;
    d.thread.join();
    ASSERT_TRUE(waitFor([&] { return c.listening.load(); }));
    EXPECT_EQ(turns.parked(), 0u);
}

TEST(ReadTurnsTest, AThreadBackFromServingListensAgainWhileAPlaceIsFree)
{
    ReadTurns turns(2);
    turns.await();
    turns.await();
    turns.took();
    turns.await();  // would park for good if the place were not freed
    EXPECT_EQ(turns.listening(), 2u);
    EXPECT_EQ(turns.parked(), 0u);
}

TEST(ReadTurnsTest, OpeningToAllReleasesEveryParkedThreadAndParksNoneAfter)
{
    ReadTurns turns(1);
    turns.await();
    std::vector<std::unique_ptr<Server>> parked;
    for (int i = 0; i < 3; ++i)
        parked.push_back(std::make_unique<Server>(turns));
    const ReleasedAtEnd release{turns};
    ASSERT_TRUE(waitFor([&] { return turns.parked() == 3; }));
    turns.openToAll();
    for (const auto& server : parked)
        EXPECT_TRUE(waitFor([&] { return server->listening.load(); }));
    Server late(turns);
    EXPECT_TRUE(waitFor([&] { return late.listening.load(); }));
    EXPECT_EQ(turns.parked(), 0u);
}

// The library ends its threads by cancelling them, parked ones included.
TEST(ReadTurnsTest, AThreadCancelledWhileParkedLeavesTheQueue)
{
    ReadTurns turns(1);
    turns.await();
    pthread_t parked{};
    ASSERT_EQ(pthread_create(
                  &parked, nullptr,
                  [](void* t) -> void* {
                      static_cast<ReadTurns*>(t)->await();
                      return nullptr;
                  },
                  &turns),
              0);
    ASSERT_TRUE(waitFor([&] { return turns.parked() == 1; }));
    ASSERT_EQ(pthread_cancel(parked), 0);
    void* result = nullptr;
    ASSERT_EQ(pthread_join(parked, &result), 0);
    EXPECT_EQ(result, PTHREAD_CANCELED);
    EXPECT_EQ(turns.parked(), 0u);

    // The listener's request calls nobody now, and a new thread listens.
    turns.took();
    EXPECT_EQ(turns.listening(), 0u);
    Server next(turns);
    const ReleasedAtEnd release{turns};
    EXPECT_TRUE(waitFor([&] { return next.listening.load(); }));
}

}  // namespace
}  // namespace kelvane::fs
