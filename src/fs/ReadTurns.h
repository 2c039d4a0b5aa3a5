// SPDX-License-Identifier: MIT
#pragma once

#include <semaphore.h>

#include <cstddef>
#include <mutex>
#include <vector>

namespace kelvane::fs {

// How many serving threads wait on the kernel's device for its next
// request: at most `listeners`, and at least one while any thread is idle.
// The others wait here, and of those the one idle the shortest time is
// called first, once every listener has taken a request.
//
// The kernel hands each request to the thread that has waited longest on
// the device. With the whole pool waiting there, each request went to the
// thread asleep longest, whose processor had long gone idle and is the
// slowest to wake on a virtual machine.
class ReadTurns {
public:
    explicit ReadTurns(unsigned listeners);
    ReadTurns(const ReadTurns&) = delete;
    ReadTurns& operator=(const ReadTurns&) = delete;

    // Waits until this thread may wait on the device. A cancellation point:
    // a thread cancelled here leaves the queue.
    void await();
    // This thread has read a request (or failed to): if it was the last
    // listener, the thread idle the shortest time becomes one.
    void took();
    // Every thread waits on the device from now on (it is gone: each must
    // see so and end).
    void openToAll();

    // For tests.
    std::size_t listening() const;
    std::size_t parked() const;

private:
    struct Waiter {
        sem_t called;
        Waiter() { sem_init(&called, 0, 0); }
        ~Waiter() { sem_destroy(&called); }
        Waiter(const Waiter&) = delete;
        Waiter& operator=(const Waiter&) = delete;
    };
    static void leave(void* turnsAndWaiter);
    // One listener fewer; the last one's place goes to a parked thread.
    void stopListeningLocked();
    void callOneLocked();

    const unsigned listeners_;
    mutable std::mutex mutex_;
    unsigned listening_ = 0;
    bool open_ = false;
    std::vector<Waiter*> parked_;  // back: idle the shortest time
};

}  // namespace kelvane::fs
