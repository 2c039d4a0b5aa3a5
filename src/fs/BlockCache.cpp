// SPDX-License-Identifier: MIT
#include "fs/BlockCache.h"

#include "platform/DecmpfsFormat.h"

#include <algorithm>
#include <cerrno>

namespace kelvane::fs {

namespace {

// Jobs beyond this wait for nothing: a reader far ahead of decoding gets
// no benefit from a longer queue, only memory held.
constexpr std::size_t kMaxQueuedJobs = 64;

}  // namespace

class BlockCache::SpareBuffers {
public:
    std::unique_ptr<std::uint8_t[]> take()
    {
        {
            std::lock_guard lock(mutex_);
            if (!buffers_.empty()) {
                auto buffer = std::move(buffers_.back());
                buffers_.pop_back();
                return buffer;
            }
        }
        // Never zeroed: a decode fills what a reader is handed (zeroing cost
        // 4% of a sequential read).
        return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[decmpfs::blockSize]);
    }

    void give(std::unique_ptr<std::uint8_t[]> buffer)
    {
        std::lock_guard lock(mutex_);
        if (buffer && buffers_.size() < kMaxSpareBuffers)
            buffers_.push_back(std::move(buffer));
    }

    std::size_t count() const
    {
        std::lock_guard lock(mutex_);
        return buffers_.size();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<std::uint8_t[]>> buffers_;
};

std::size_t BlockCache::SlotKeyHash::operator()(const SlotKey& key) const noexcept
{
    // Blocks of one file differ in their index alone: it goes in whole.
    std::uint64_t h = key.second;
    for (const std::uint64_t part : {static_cast<std::uint64_t>(key.first.ino), static_cast<std::uint64_t>(key.first.dev),
                                     static_cast<std::uint64_t>(key.first.ctimeSec),
                                     static_cast<std::uint64_t>(key.first.ctimeNsec)})
        h = (h ^ part) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(h ^ (h >> 29));
}

BlockCache::BlockCache(std::size_t capacityBytes, unsigned readAheadThreads)
    : capacity_(capacityBytes), spares_(std::make_shared<SpareBuffers>()), workerCount_(readAheadThreads)
{
}

void BlockCache::startWorkersLocked()
{
    while (workers_.size() < workerCount_) {
        ++awake_;  // until it first finds nothing to do
        workers_.emplace_back([this] { worker(); });
    }
}

BlockCache::~BlockCache()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    for (std::thread& thread : workers_)
        thread.join();
}

BlockCache::Block BlockCache::decodeInto(const SlotKey& key, const std::shared_ptr<const platform::FileHandle>& handle,
                                         std::promise<Block>& promise)
{
    // The buffer goes back to the spares once the last holder of the block
    // lets go, never while a reader still copies from it.
    std::shared_ptr<Bytes> bytes(new Bytes{spares_->take(), 0}, [spares = spares_](Bytes* done) {
        spares->give(std::move(done->bytes));
        delete done;
    });
    const ssize_t got = handle->readBlock(key.second, std::span(bytes->bytes.get(), decmpfs::blockSize));
    const int error = errno;
    Block block;
    if (got >= 0) {
        bytes->length = static_cast<std::size_t>(got);
        block = std::move(bytes);
    }
    promise.set_value(block);

    std::lock_guard lock(mutex_);
    const auto found = slots_.find(key);
    if (found != slots_.end() && !found->second.ready) {
        if (!block) {
            ages_.erase(found->second.age);
            slots_.erase(found);
        } else {
            found->second.ready = true;
            found->second.bytes = decmpfs::blockSize;
            held_ += decmpfs::blockSize;
            evictLocked();
        }
    }
    errno = error;
    return block;
}

BlockCache::Block BlockCache::get(const FileKey& key, const std::shared_ptr<const platform::FileHandle>& handle,
                                  std::uint64_t index)
{
    const SlotKey slotKey{key, index};
    std::promise<Block> promise;
    {
        std::unique_lock lock(mutex_);
        if (const auto found = slots_.find(slotKey); found != slots_.end()) {
            ages_.splice(ages_.begin(), ages_, found->second.age);
            const std::shared_future<Block> pending = found->second.block;
            // A read-ahead job not started yet is decoded here rather than
            // waited for behind the others, which kept readers idle while the
            // threads were busy (mount_bench, 1 reader warm: 0.46-0.53x of
            // bindfs before, 0.52-0.60x after; 1 reader cold 0.41-0.63x, 0.62-0.71x).
            std::shared_ptr<std::promise<Block>> queued = std::move(found->second.queued);
            lock.unlock();
            if (queued)
                decodeInto(slotKey, handle, *queued);
            Block block = pending.get();
            if (!block)
                errno = EIO;
            return block;
        }
        ages_.push_front(slotKey);
        slots_.emplace(slotKey, Slot{promise.get_future().share(), nullptr, 0, false, ages_.begin()});
    }
    return decodeInto(slotKey, handle, promise);
}

void BlockCache::prefetch(const FileKey& key, const std::shared_ptr<const platform::FileHandle>& handle,
                          std::uint64_t first, std::uint64_t count)
{
    if (workerCount_ == 0)
        return;
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        startWorkersLocked();
        bool queued = false;
        for (std::uint64_t index = first; index < first + count; ++index) {
            const SlotKey slotKey{key, index};
            if (slots_.count(slotKey) || jobs_.size() >= kMaxQueuedJobs)
                continue;
            auto promise = std::make_shared<std::promise<Block>>();
            ages_.push_front(slotKey);
            slots_.emplace(slotKey, Slot{promise->get_future().share(), promise, 0, false, ages_.begin()});
            jobs_.push_back([this, slotKey, handle] { runQueued(slotKey, handle); });
            queued = true;
        }
        // An awake thread looks at the jobs before it waits again: it takes
        // these too. A thread woken here wakes the next (worker()).
        wake = queued && awake_ == 0;
    }
    if (wake)
        wake_.notify_one();
}

void BlockCache::runQueued(const SlotKey& key, const std::shared_ptr<const platform::FileHandle>& handle)
{
    std::shared_ptr<std::promise<Block>> queued;
    {
        std::lock_guard lock(mutex_);
        const auto found = slots_.find(key);
        if (found == slots_.end())
            return;
        queued = std::move(found->second.queued);
    }
    if (queued)
        decodeInto(key, handle, *queued);
}

void BlockCache::worker()
{
    for (;;) {
        std::function<void()> job;
        bool wakeAnother = false;
        {
            std::unique_lock lock(mutex_);
            while (!stopping_ && jobs_.empty()) {
                --awake_;
                wake_.wait(lock);
                ++awake_;
            }
            if (stopping_)
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
            wakeAnother = !jobs_.empty() && awake_ < workers_.size();
        }
        if (wakeAnother)
            wake_.notify_one();
        job();
    }
}

void BlockCache::evictLocked()
{
    // Blocks still being decoded hold no bytes yet and stay: a reader waits on them.
    auto oldest = ages_.end();
    while (held_ > capacity_ && oldest != ages_.begin()) {
        --oldest;
        const auto slot = slots_.find(*oldest);
        if (!slot->second.ready)
            continue;
        held_ -= slot->second.bytes;
        oldest = ages_.erase(oldest);
        slots_.erase(slot);
    }
}

std::size_t BlockCache::bytesHeld() const
{
    std::lock_guard lock(mutex_);
    return held_;
}

std::size_t BlockCache::spareBuffers() const { return spares_->count(); }

}  // namespace kelvane::fs
