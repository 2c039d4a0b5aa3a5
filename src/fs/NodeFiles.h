// SPDX-License-Identifier: MIT
#pragma once

#include "fs/BlockCache.h"
#include "fs/NodeTable.h"
#include "fs/OpenFile.h"

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace kelvane::fs {

// The files served by node once the kernel opens files without asking the
// daemon (then no open and no release ever reaches it, and every read,
// write and sync comes with handle 0):
// - readers: the file a node names, open for reading, kept for the node's
//   next reads while it is still the file at the name (the same inode,
//   changed at the same time): a compressed file's decoding is set up once,
//   not at every request. A few only, the least recently read going first.
// - write-behind: where a node's run of writes stands (see WriteBehind).
// - orphans: the file a node named when its name went through the mount
//   (unlinked, renamed over) while the kernel still knew the node: a program
//   that opened it may go on reading, writing and syncing it, as it could
//   below. Kept until the kernel forgets the node.
// Thread-safe.
class NodeFiles {
public:
    using Id = NodeTable::Id;

    explicit NodeFiles(std::size_t readers) : capacity_(readers) {}

    // The reader kept for `id` if it holds the inode `now` names, else nothing.
    std::shared_ptr<OpenFile> reader(Id id, const BlockCache::FileKey& now);
    void keepReader(Id id, std::shared_ptr<OpenFile> file);

    std::shared_ptr<OpenFile> orphan(Id id) const;
    void keepOrphan(Id id, std::shared_ptr<OpenFile> file);

    // The run of writes of `id` so far, for writers opened per change.
    std::shared_ptr<WriteBehind> writeBehind(Id id);

    // The kernel forgot `id`: its files go.
    void forget(Id id);

private:
    struct Kept {
        std::shared_ptr<OpenFile> file;
        std::list<Id>::iterator recent;
    };

    // Takes the reader `found` out (its file returned, to be closed outside the lock).
    std::shared_ptr<OpenFile> takeReaderLocked(std::unordered_map<Id, Kept>::iterator found);

    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::unordered_map<Id, Kept> readers_;
    std::list<Id> recent_;  // most recently read first
    std::unordered_map<Id, std::shared_ptr<OpenFile>> orphans_;
    std::unordered_map<Id, std::shared_ptr<WriteBehind>> writeBehinds_;
};

}  // namespace kelvane::fs
