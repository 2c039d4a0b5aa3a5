// SPDX-License-Identifier: MIT
#include "fs/ReadTurns.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace kelvane::fs {

// Zero listeners is raised to one, so the device never goes without a waiting thread through this
// gate.
ReadTurns::ReadTurns(unsigned listeners) : listeners_(std::max(1u, listeners)) {}

void ReadTurns::await()
{
    // Each thread parks on its own semaphore, made once per thread and reused by every later call;
    // parked_ holds its address only while it waits.
    thread_local Waiter me;
    {
        const std::lock_guard lock(mutex_);
        // Enters at once while open or while fewer than listeners_ listen: with 2 listeners and 2
        // listening, a third caller parks.
        if (open_ || listening_ < listeners_) {
            ++listening_;
            return;
        }
        parked_.push_back(&me);
    }
    std::pair<ReadTurns*, Waiter*> context{this, &me};
    // A cancellation inside sem_wait runs leave, which either takes this waiter out of parked_ or
    // gives back the place counted for it.
    pthread_cleanup_push(&ReadTurns::leave, &context);
    // Retries when a signal interrupts the wait; a post made in the meantime stays counted in the
    // semaphore and ends the next try.
    while (sem_wait(&me.called) != 0 && errno == EINTR) {
    }
    pthread_cleanup_pop(0);
}

void ReadTurns::took()
{
    const std::lock_guard lock(mutex_);
    stopListeningLocked();
}

void ReadTurns::stopListeningLocked()
{
    if (listening_ > 0)
        --listening_;
    if (listening_ == 0 && !open_)
        callOneLocked();
}

void ReadTurns::callOneLocked()
{
    if (parked_.empty())
        return;
    // The back is the thread parked last, so waiters are called in last-in, first-out order.
    Waiter* next = parked_.back();
    parked_.pop_back();
    ++listening_;  // counted for it now: no other is called in its stead
    sem_post(&next->called);
}

void ReadTurns::openToAll()
{
    const std::lock_guard lock(mutex_);
    open_ = true;
    // Woken threads are not counted in listening_, and took() never calls anyone once open_ is
    // set.
    for (Waiter* waiter : parked_)
        sem_post(&waiter->called);
    parked_.clear();
}

std::size_t ReadTurns::listening() const
{
    const std::lock_guard lock(mutex_);
    return listening_;
}

std::size_t ReadTurns::parked() const
{
    const std::lock_guard lock(mutex_);
    return parked_.size();
}

// A thread cancelled while parked leaves the queue; one cancelled just as it
// was called gives its place to the next.
void ReadTurns::leave(void* turnsAndWaiter)
{
    const auto [turns, me] = *static_cast<std::pair<ReadTurns*, Waiter*>*>(turnsAndWaiter);
    const std::lock_guard lock(turns->mutex_);
    if (const auto found = std::find(turns->parked_.begin(), turns->parked_.end(), me); found != turns->parked_.end()) {
        turns->parked_.erase(found);
        return;
    }
    // Not in the queue means callOneLocked already counted it; once open, nothing was counted, so
    // nothing is given back.
    if (!turns->open_)
        turns->stopListeningLocked();
}

}  // namespace kelvane::fs
