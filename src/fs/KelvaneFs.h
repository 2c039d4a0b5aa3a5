// SPDX-License-Identifier: MIT
#pragma once

#define FUSE_USE_VERSION 312
#include <fuse_lowlevel.h>

#include "fs/FolderView.h"
#include "fs/ParkedChanges.h"
#include "fs/RequestTimes.h"
#include "platform/UniqueFd.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kelvane::fs {

// The file system `kelvanefs` mounts: the kernel's requests, each handed to
// the view of the folder below (FolderView) and its answer replied.
class KelvaneFs {
public:
    KelvaneFs(platform::UniqueFd folder, const ServeOptions& options);
    ~KelvaneFs();
    KelvaneFs(const KelvaneFs&) = delete;
    KelvaneFs& operator=(const KelvaneFs&) = delete;

    // Timed into requestTimes() when the file system keeps them.
    const fuse_lowlevel_ops& operations() const;

    int folderFd() const { return view_.folderFd(); }
    FolderView& view() { return view_; }
    // The changes that wait for Kelvane's work on their files. Finished
    // (each answered) before the session goes.
    ParkedChanges& parked() { return parked_; }
    // The session that serves the mount, for telling the kernel of changes.
    void setSession(fuse_session* session) { session_ = session; }
    fuse_session* session() const { return session_; }
    // Tells the kernel to drop what it keeps of `node`: its attributes, and
    // its cached contents from `offset` on for `length` bytes (0: to the
    // end; an offset of -1 drops the attributes alone).
    //
    // The kernel starts the mount's root with attributes of its own making
    // (owner root, no permission bits) and throws away the answer to an
    // attribute request when the node was dropped while it waited: a program
    // other than root that came first was then refused the root (EACCES)
    // whenever something changed in the folder below at that moment. So
    // drops of the root wait until the kernel holds the root's attributes
    // (see learnRoot); one that came meanwhile is told then.
    void dropNode(NodeTable::Id node, off_t offset, off_t length);
    // Where the mount is (the folder it covers), before it serves.
    void setMountPoint(std::filesystem::path point) { mountPoint_ = std::move(point); }
    // Once the mount serves: looks at its root through the mount from a
    // thread of its own, and lets drops of the root through once the kernel
    // has the answer (at once when no mount point was set); then widens the
    // kernel's read-ahead through the mount (ServeOptions::kernelReadAheadKib).
    void learnRoot();

    // Whether the kernel can open folders without asking the daemon.
    void setFoldersOpenUnasked(bool can) { foldersOpenUnasked_ = can; }
    bool foldersOpenUnasked() const { return foldersOpenUnasked_; }

    // Told, once the kernel's first request settled it, who keeps the opens
    // of the mount's files (platform::kDaemonKeepsOpens or kKernelKeepsOpens).
    void setTellOpensKeeper(std::function<void(char)> tell) { tellOpensKeeper_ = std::move(tell); }
    void tellOpensKeeper(char kind) const
    {
        if (tellOpensKeeper_)
            tellOpensKeeper_(kind);
    }

    // Starts keeping the request times (before the session is made).
    void keepRequestTimes() { requestTimes_ = std::make_unique<RequestTimes>(); }
    RequestTimes* requestTimes() const { return requestTimes_.get(); }

private:
    void widenKernelReadAhead() const;
    FolderView view_;
    ParkedChanges parked_{view_.folderFd()};
    std::unique_ptr<RequestTimes> requestTimes_;
    fuse_session* session_ = nullptr;
    bool foldersOpenUnasked_ = false;
    std::function<void(char)> tellOpensKeeper_;
    std::filesystem::path mountPoint_;
    std::mutex rootMutex_;
    bool rootKnown_ = false;
    bool rootDropHeld_ = false;
    std::thread rootLearner_;
};

}  // namespace kelvane::fs
