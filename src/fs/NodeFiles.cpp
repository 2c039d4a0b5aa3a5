// SPDX-License-Identifier: MIT
#include "fs/NodeFiles.h"

namespace kelvane::fs {

// Returns null both when nothing is kept and when the kept file's key differs from `now`; in the
// second case the stale reader is also taken out, so the caller opens the file anew and keeps it
// again.
std::shared_ptr<OpenFile> NodeFiles::reader(Id id, const BlockCache::FileKey& now)
{
    std::shared_ptr<OpenFile> dropped;  // closed outside the lock
    std::lock_guard lock(mutex_);
    const auto found = readers_.find(id);
    if (found == readers_.end())
        return nullptr;
    if (found->second.file->key != now) {
        // Another file at the name, or this one changed: opened anew.
        dropped = takeReaderLocked(found);
        return nullptr;
    }
    // Splicing moves the node without invalidating the list iterator stored in Kept, marking this
    // reader most recently read.
    recent_.splice(recent_.begin(), recent_, found->second.recent);
    return found->second.file;
}

void NodeFiles::keepReader(Id id, std::shared_ptr<OpenFile> file)
{
    std::shared_ptr<OpenFile> dropped;  // closed outside the lock
    std::lock_guard lock(mutex_);
    if (const auto found = readers_.find(id); found != readers_.end()) {
        // A reader already kept for the id is replaced in place; the old file goes to `dropped`
        // and closes after the lock is released.
        dropped = std::exchange(found->second.file, std::move(file));
        recent_.splice(recent_.begin(), recent_, found->second.recent);
        return;
    }
    // Full: the list's back is evicted. With capacity 2, A then B kept, keeping C drops A.
    if (readers_.size() >= capacity_ && !recent_.empty())
        dropped = takeReaderLocked(readers_.find(recent_.back()));
    recent_.push_front(id);
    readers_.emplace(id, Kept{std::move(file), recent_.begin()});
}

std::shared_ptr<OpenFile> NodeFiles::orphan(Id id) const
{
    std::lock_guard lock(mutex_);
    const auto found = orphans_.find(id);
    return found == orphans_.end() ? nullptr : found->second;
}

void NodeFiles::keepOrphan(Id id, std::shared_ptr<OpenFile> file)
{
    // Declared before the lock, so the replaced file is destroyed after unlocking.
    std::shared_ptr<OpenFile> dropped;
    std::lock_guard lock(mutex_);
    dropped = std::exchange(orphans_[id], std::move(file));
}

std::shared_ptr<WriteBehind> NodeFiles::writeBehind(Id id)
{
    std::lock_guard lock(mutex_);
    // operator[] inserts an empty entry on first use; later calls return that same object until
    // forget.
    std::shared_ptr<WriteBehind>& kept = writeBehinds_[id];
    if (!kept)
        kept = std::make_shared<WriteBehind>();
    return kept;
}

std::shared_ptr<OpenFile> NodeFiles::takeReaderLocked(std::unordered_map<Id, Kept>::iterator found)
{
    std::shared_ptr<OpenFile> file = std::move(found->second.file);
    recent_.erase(found->second.recent);
    readers_.erase(found);
    return file;
}

void NodeFiles::forget(Id id)
{
    // Declared before the lock so both files close only after it is released.
    std::shared_ptr<OpenFile> reader, orphan;
    std::lock_guard lock(mutex_);
    writeBehinds_.erase(id);
    if (const auto found = readers_.find(id); found != readers_.end())
        reader = takeReaderLocked(found);
    if (const auto found = orphans_.find(id); found != orphans_.end()) {
        orphan = std::move(found->second);
        orphans_.erase(found);
    }
}

}  // namespace kelvane::fs
