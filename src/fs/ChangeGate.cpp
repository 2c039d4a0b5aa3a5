// SPDX-License-Identifier: MIT
#include "fs/ChangeGate.h"

#include <functional>

namespace kelvane::fs {

ChangeGate::Shard& ChangeGate::shardOf(const std::string& path)
{
    // The same path always lands in the same shard, so its in-flight count and its hold are kept
    // under one mutex; different paths may share a shard.
    return shards_[std::hash<std::string>()(path) % shards_.size()];
}

void ChangeGate::arrive(const std::string& path)
{
    Shard& shard = shardOf(path);
    std::unique_lock lock(shard.mutex);
    // Every release in the shard wakes this waiter, so the predicate checks again whether this
    // path in particular is still held.
    shard.released.wait(lock, [&] { return !shard.held.contains(path); });
    ++shard.inFlight[path];
}

void ChangeGate::depart(const std::string& path)
{
    Shard& shard = shardOf(path);
    const std::lock_guard lock(shard.mutex);
    const auto found = shard.inFlight.find(path);
    // A depart with no count is ignored. The entry is erased at zero so that tryHold's contains
    // test sees no change in flight.
    if (found != shard.inFlight.end() && --found->second == 0)
        shard.inFlight.erase(found);
}

ChangeGate::Hold ChangeGate::tryHold(const std::string& path)
{
    Shard& shard = shardOf(path);
    const std::lock_guard lock(shard.mutex);
    // insert also refuses a second hold of a path that is already held.
    if (shard.inFlight.contains(path) || !shard.held.insert(path).second)
        return Hold();
    return Hold(this, path);
}

void ChangeGate::release(const std::string& path)
{
    Shard& shard = shardOf(path);
    {
        const std::lock_guard lock(shard.mutex);
        shard.held.erase(path);
    }
    // notify_all, because waiters for other paths of the shard share this condition variable and
    // each rechecks its own path.
    shard.released.notify_all();
}

std::size_t ChangeGate::inFlight(const std::string& path)
{
    Shard& shard = shardOf(path);
    const std::lock_guard lock(shard.mutex);
    const auto found = shard.inFlight.find(path);
    return found == shard.inFlight.end() ? 0 : found->second;
}

ChangeGate::Hold::~Hold()
{
    if (gate_)
        gate_->release(path_);
}

ChangeGate::Ticket::Ticket(ChangeGate& gate, std::string path) : gate_(&gate), path_(std::move(path))
{
    gate_->arrive(path_);
}

ChangeGate::Ticket::~Ticket()
{
    if (gate_)
        gate_->depart(path_);
}

}  // namespace kelvane::fs
