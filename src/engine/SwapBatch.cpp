// SPDX-License-Identifier: MIT
#include "engine/SwapBatch.h"

#include "engine/ReplacementSteps.h"
#include "platform/FileSystem.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <deque>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace kelvane::engine {

namespace {

// The threads that commit groups behind their batches, shared by every batch
// of the process. A run's batches used to start and join three threads each:
// a thread's start and end write the process's memory map (its stack, its
// guard page), and every page fault of the encoding workers waited for that.
// A thread left idle for `idleLifetime` ends, so an idle process keeps none.
class CommitThreads {
public:
    static CommitThreads& shared()
    {
        // Never destroyed: a thread may still be parked in it when the process exits.
        static CommitThreads* const threads = new CommitThreads;
        return *threads;
    }

    // Runs `job` on an idle thread, or on one started for it. False when no
    // thread is to be had: `job` has not run and is dropped.
    bool run(std::function<void()> job)
    {
        const std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        if (idle_ >= jobs_.size()) {
            wake_.notify_one();
            return true;
        }
        try {
            std::thread([this] { serve(); }).detach();
            ++idle_;
            ++threads_;
        } catch (const std::system_error&) {
            // Fewer threads: the job waits for a busy one, if there is any.
            if (threads_ == 0) {
                jobs_.pop_back();
                return false;
            }
        }
        return true;
    }

private:
    static constexpr std::chrono::seconds idleLifetime{30};

    void serve()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (!wake_.wait_for(lock, idleLifetime, [&] { return !jobs_.empty(); })) {
                --idle_;
                --threads_;
                return;
            }
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            --idle_;
            lock.unlock();
            job();
            job = nullptr;  // what it holds goes before the thread counts itself idle
            lock.lock();
            ++idle_;
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::size_t idle_ = 0;     // started and not running a job
    std::size_t threads_ = 0;  // started and not ended
};

}  // namespace

// The groups of one batch committing behind its filling thread, on the
// shared threads.
class SwapBatch::Behind {
public:
    // Returns once everything handed over has committed.
    ~Behind()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return waiting_.empty() && committing_ == 0; });
    }

    // Hands `group` over; waits while `behindDepth` groups are already
    // handed over and not yet committed.
    void hand(std::vector<Queued> group)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return waiting_.size() + committing_ < behindDepth; });
        const std::exception_ptr thrown = std::exchange(heard_, nullptr);
        waiting_.push_back(std::move(group));
        lock.unlock();
        // No thread to be had: committed here, as slowly and as safely.
        if (!CommitThreads::shared().run([this] { commitNext(); }))
            commitNext();
        if (thrown)
            std::rethrow_exception(thrown);
    }

    // Returns once everything handed over has committed.
    void drain()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return waiting_.empty() && committing_ == 0; });
        if (heard_)
            std::rethrow_exception(std::exchange(heard_, nullptr));
    }

    bool idle() const
    {
        const std::lock_guard lock(mutex_);
        return waiting_.empty() && committing_ == 0;
    }

private:
    // Commits the oldest group handed over.
    void commitNext()
    {
        std::unique_lock lock(mutex_);
        std::vector<Queued> group = std::move(waiting_.front());
        waiting_.pop_front();
        ++committing_;
        lock.unlock();
        std::exception_ptr thrown;
        try {
            commitGroup(std::move(group));
        } catch (...) {
            thrown = std::current_exception();
        }
        lock.lock();
        if (thrown && !heard_)
            heard_ = thrown;
        --committing_;
        // Under the lock: once it is released the batch may be gone.
        changed_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<Queued>> waiting_;
    std::size_t committing_ = 0;
    std::exception_ptr heard_;  // a `done` threw here: thrown again on the filling thread
};

SwapBatch::SwapBatch(Limits limits, Committing committing) : limits_(limits)
{
    if (committing == Committing::behind)
        behind_ = std::make_unique<Behind>();
}

SwapBatch::~SwapBatch()
{
    try {
        commit();
    } catch (...) {
        // A `done` that throws loses nothing on disk; the destructor must not throw.
    }
}

bool SwapBatch::empty() const { return queue_.empty() && (!behind_ || behind_->idle()); }

void SwapBatch::add(PreparedSwap swap, Done done)
{
    if (queue_.empty())
        oldest_ = std::chrono::steady_clock::now();
    bytes_ += swap.size();
    queue_.push_back(Queued{std::move(swap), std::move(done)});
    if (queue_.size() >= limits_.files || bytes_ >= limits_.bytes ||
        std::chrono::steady_clock::now() - oldest_ >= limits_.age || (limits_.whenIdle && behind_ && behind_->idle()))
        handOver();
}

void SwapBatch::commit()
{
    handOver();
    if (behind_)
        behind_->drain();
}

void SwapBatch::handOver()
{
    if (queue_.empty())
        return;
    std::vector<Queued> group = std::move(queue_);
    queue_.clear();
    bytes_ = 0;
    if (behind_)
        behind_->hand(std::move(group));
    else
        commitGroup(std::move(group));
}

void SwapBatch::commitGroup(std::vector<Queued> queued)
{
    std::vector<std::optional<Outcome>> failed(queued.size());
    const auto fail = [&](std::size_t i) { failed[i] = Outcome{std::nullopt, std::current_exception()}; };

    // Every replacement durable before any rename. The writes of all of
    // them start first, so the flushes that follow share the disk's work and
    // its journal commits; each file's own flush reports its own failure, and
    // no other program's unwritten data is waited for.
    for (Queued& entry : queued)
        platform::startWriteback(entry.swap.temporary_.descriptor());
    for (std::size_t i = 0; i < queued.size(); ++i) {
        try {
            replacement::flushReplacement(queued[i].swap.temporary_);
        } catch (...) {
            fail(i);
        }
    }

    std::set<std::filesystem::path> folders;
    for (std::size_t i = 0; i < queued.size(); ++i) {
        if (failed[i])
            continue;
        PreparedSwap& swap = queued[i].swap;
        try {
            replacement::renameOver(swap.temporary_, swap.url_, swap.snapshot_, swap.compressed_);
            folders.insert(folderOf(swap.url_));
        } catch (...) {
            fail(i);
        }
    }
    for (const auto& folder : folders)
        replacement::flushFolder(folder);

    // Every file hears of its commit, even when an earlier one's `done`
    // throws; the first throw goes on afterwards.
    std::exception_ptr thrown;
    for (std::size_t i = 0; i < queued.size(); ++i) {
        Outcome outcome;
        {
            // Gone (lock, temporary file, folder time) before anyone hears of it.
            PreparedSwap swap = std::move(queued[i].swap);
            if (failed[i]) {
                outcome = std::move(*failed[i]);
            } else {
                swap.temporary_.markSwapped();
                const std::int64_t after =
                    swap.compressed_ ? replacement::physicalSizeAfterSwap(swap.url_) : swap.written_;
                outcome.result = CompressionResult{swap.url_, swap.snapshot_.size, after, swap.algorithm_};
            }
        }
        try {
            queued[i].done(std::move(outcome));
        } catch (...) {
            if (!thrown)
                thrown = std::current_exception();
        }
    }
    if (thrown)
        std::rethrow_exception(thrown);
}

}  // namespace kelvane::engine
