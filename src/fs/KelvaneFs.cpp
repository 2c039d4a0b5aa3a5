// SPDX-License-Identifier: MIT
#include "fs/KelvaneFs.h"

#include "fs/CallerIdentity.h"
#include "fs/KernelChannel.h"
#include "fs/ServeLog.h"

#include "platform/FuseConnection.h"
#include "platform/KelvanefsMount.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sched.h>
#include <csignal>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvane::fs {

namespace {

// Looks at `path` (a name in this daemon's own mount) from a child process
// that holds none of the daemon's descriptors, and waits for it.
//
// Looked at from a thread of the daemon, the request would come back to the
// daemon, and once a serving thread has taken it the looking thread waits
// for the answer uninterruptibly. Killed then (a crash, the OOM killer), the
// daemon could never end: its device stays open while that thread waits,
// and only its closing cuts the connection that would end the wait. The
// mount would hang every program that looks at it instead of answering
// "Transport endpoint is not connected" until made again. The child holds no
// descriptor of the device: a killed daemon's device closes, and the child's
// look fails and it ends.
//
// The child shares the daemon's memory and runs while this thread waits, as
// a spawned program's would before it starts, which is cheaper than a copy
// of the address space (fork). It makes system calls alone, on a stack of
// its own, with every signal blocked. The look takes 0.3-0.5 ms this way
// against 0.1-0.25 ms from a thread: a non-lazy unmount at once after the
// mount showed may find it busy (Kelvane unmounts lazily).
void lookFromAChild(const std::filesystem::path& path)
{
    struct Look {
        std::string name;
        static int run(void* self)
        {
            if (::syscall(SYS_close_range, 0u, ~0u, 0u) != 0)  // a kernel before 5.9
                for (long fd = 0; fd < 4096; ++fd)
                    ::syscall(SYS_close, fd);
            struct stat st {};
            ::syscall(SYS_newfstatat, AT_FDCWD, static_cast<Look*>(self)->name.c_str(), &st, 0);
            ::syscall(SYS_exit_group, 0);
            return 0;
        }
    } look{path.string()};
    constexpr std::size_t kStackBytes = 64 << 10;
    const std::unique_ptr<std::uint8_t[]> stack(new std::uint8_t[kStackBytes]);
    sigset_t all, before;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    // No signal at its end: the daemon's other threads are not disturbed.
    const pid_t child = ::clone(&Look::run, stack.get() + kStackBytes, CLONE_VM | CLONE_VFORK, &look);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (child < 0) {
        // No process to spare: looked at here, as the wait for the answer
        // is then the only way to know the kernel has the root.
        struct stat st {};
        (void)::stat(look.name.c_str(), &st);
        return;
    }
    while (::waitpid(child, nullptr, __WALL) < 0 && errno == EINTR) {
    }
}

using Id = NodeTable::Id;

FolderView& view(fuse_req_t req) { return static_cast<KelvaneFs*>(fuse_req_userdata(req))->view(); }
OpenFile* openFile(fuse_file_info* fi) { return reinterpret_cast<OpenFile*>(fi->fh); }

// The open file a request on `ino` is about: the kernel's handle, or, for a
// file the kernel opened without asking (handle 0), the one kept for the
// node once its name went (`kept` holds it), else none: served by name.
OpenFile* fileOf(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi, std::shared_ptr<OpenFile>& kept)
{
    if (fi && fi->fh)
        return openFile(fi);
    kept = view(req).orphan(ino);
    return kept.get();
}
FolderView::OpenFolder* openFolder(fuse_file_info* fi) { return reinterpret_cast<FolderView::OpenFolder*>(fi->fh); }

// Serves a change with `attempt(last)`, which answers the request and
// returns true, or returns false unanswered while Kelvane works on the file
// (FolderView::kKelvaneWorks) unless `last`: the change is then parked off
// this serving thread and made again once Kelvane let go of the file.
// Everything the attempt uses must be its own copy, or live until the
// request is answered.
void serveChange(fuse_req_t req, const std::optional<std::string>& relative, ParkedChanges::Retry attempt)
{
    if (attempt(false))
        return;
    auto& fileSystem = *static_cast<KelvaneFs*>(fuse_req_userdata(req));
    fileSystem.parked().park(relative.value_or(std::string()),
                             std::chrono::steady_clock::now() + fileSystem.view().options().waitForKelvane,
                             std::move(attempt));
}

// The errno to answer for `error` on the last attempt, or -1 to park.
int answerOrPark(int error, bool last)
{
    if (error != FolderView::kKelvaneWorks)
        return error;
    return last ? EBUSY : -1;
}

fuse_entry_param toEntry(const FolderView::Entry& entry)
{
    fuse_entry_param out{};
    out.ino = entry.id;
    out.attr = entry.attr;
    out.attr_timeout = entry.attrTimeout;
    out.entry_timeout = entry.entryTimeout;
    return out;
}

void replyEntry(fuse_req_t req, int error, const FolderView::Entry& entry)
{
    if (error)
        return (void)fuse_reply_err(req, error);
    const fuse_entry_param out = toEntry(entry);
    fuse_reply_entry(req, &out);
}

void replyAttributes(fuse_req_t req, int error, const struct stat& st, double timeout)
{
    if (error)
        fuse_reply_err(req, error);
    else
        fuse_reply_attr(req, &st, timeout);
}

// Whether the node `id` of `name` in `folder` and the file now at that name
// below are both regular files: a node keeps its kind in the kernel.
bool staysRegularFile(KelvaneFs& fileSystem, Id id, Id folder, const std::string& name)
{
    NodeTable& nodes = fileSystem.view().nodes();
    const auto probe = nodes.probe(id);
    const auto relative = nodes.childPath(folder, name);
    struct stat below {};
    return probe && S_ISREG(probe->view.mode) && relative &&
           ::fstatat(fileSystem.view().folderFd(), relative->c_str(), &below, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(below.st_mode);
}

// Tells the kernel to drop what it keeps of a change below.
//
// Dropping a name waits for its folder's lock, which every lookup in that
// folder holds until the daemon answers it: a daemon killed with its watch
// thread in that wait and a lookup pending never ends (the thread keeps the
// device open, so the kernel never aborts the connection). So a name is
// dropped only where the kernel may hold it: Kelvane's swaps, which leave
// every name in place, drop none.
void tellKernel(KelvaneFs& fileSystem, FolderWatch::Change change, Id folder, const std::string& name)
{
    fuse_session* session = fileSystem.session();
    NodeTable& nodes = fileSystem.view().nodes();
    const auto dropName = [&](Id parent, const std::string& entry) {
        fuse_lowlevel_notify_inval_entry(session, parent, entry.c_str(), entry.size());
    };
    switch (change) {
    case FolderWatch::Change::swapped:
        // Nodes are bound to names, so the node stays right: only what the
        // kernel keeps of the file goes (a lookup answered meanwhile with
        // the old file's attributes is older than this, and dropped).
        if (const auto node = nodes.find(folder, name); node && staysRegularFile(fileSystem, *node, folder, name)) {
            fileSystem.dropNode(*node, 0, 0);
            fileSystem.dropNode(folder, 0, 0);
            break;
        }
        [[fallthrough]];
    case FolderWatch::Change::names: {
        const auto node = nodes.find(folder, name);
        // A name that comes drops the absence the kernel keeps. A name of
        // the temporary form is never kept absent (FolderView::lookUp), so
        // one the kernel holds no node of needs no dropping: it is hidden
        // once marked, and its rename or removal is heard later.
        if (node || !(name.size() > 6 && name.ends_with(".kvtmp")))
            dropName(folder, name);
        fileSystem.dropNode(folder, 0, 0);  // its times and its cached listing
        // Another file at the name is served under the same node: its
        // cached contents (a link's target too) go with its attributes.
        if (node)
            fileSystem.dropNode(*node, 0, 0);
        break;
    }
    case FolderWatch::Change::attributes:
    case FolderWatch::Change::contents:
        // Attributes alone: a read that finds the modification time or the
        // size changed drops the cached contents itself (auto_inval_data).
        if (const auto node = name.empty() ? std::optional(folder) : nodes.find(folder, name))
            fileSystem.dropNode(*node, -1, 0);
        break;
    case FolderWatch::Change::everything:
        fileSystem.dropNode(NodeTable::rootId, 0, 0);
        for (const NodeTable::Named& node : nodes.named()) {
            dropName(node.parent, node.name);
            fileSystem.dropNode(node.id, 0, 0);
        }
        break;
    }
}

void init(void* data, fuse_conn_info* conn)
{
    // Once mounted (and, in the background, after the fork that leaves the
    // terminal): the mount does not wait for it.
    auto& fileSystem = *static_cast<KelvaneFs*>(data);
    fileSystem.setFoldersOpenUnasked(conn->capable & FUSE_CAP_NO_OPENDIR_SUPPORT);
    fileSystem.view().startSweep();
    fileSystem.view().setDropPages([&fileSystem](std::uint64_t node, const WriteBehind::Range& range) {
        fileSystem.dropNode(node, static_cast<off_t>(range.offset), static_cast<off_t>(range.length));
    });
    fileSystem.view().setDropContents([&fileSystem](Id node) { fileSystem.dropNode(node, 0, 0); });
    // Files opened without asking (see open): the kernel keeps flock locks
    // itself, which it does not release at the last close when the daemon
    // keeps them, and truncates at an open with a size change of its own,
    // which an atomic truncating open would skip.
    const bool unasked = fileSystem.view().options().filesOpenUnasked && (conn->capable & FUSE_CAP_NO_OPEN_SUPPORT);
    fileSystem.view().setFilesOpenUnasked(unasked);
    fileSystem.tellOpensKeeper(unasked ? platform::kKernelKeepsOpens : platform::kDaemonKeepsOpens);
    fileSystem.view().startWatching([&fileSystem](FolderWatch::Change change, Id folder, const std::string& name) {
        tellKernel(fileSystem, change, folder, name);
    });
    fileSystem.learnRoot();
    // Large requests: fewer round trips per MiB read or written.
    conn->max_write = 1u << 20;
    conn->max_readahead = std::max(conn->max_readahead, 1u << 20);
    // The kernel keeps the access lists itself (dropped as it drops the
    // attributes), so `ls -l` does not ask for them per file, and checks
    // permissions with them and the modes it keeps; and it keeps the
    // targets of links (dropped with the contents when the watch says so).
    for (const unsigned capability : {FUSE_CAP_SPLICE_WRITE, FUSE_CAP_SPLICE_MOVE, FUSE_CAP_FLOCK_LOCKS,
                                      FUSE_CAP_ATOMIC_O_TRUNC, FUSE_CAP_READDIRPLUS, FUSE_CAP_READDIRPLUS_AUTO,
                                      FUSE_CAP_POSIX_ACL, FUSE_CAP_CACHE_SYMLINKS})
        if (conn->capable & capability)
            conn->want |= capability;
    if (unasked)
        conn->want &= ~(FUSE_CAP_FLOCK_LOCKS | FUSE_CAP_ATOMIC_O_TRUNC);
}

void lookup(fuse_req_t req, fuse_ino_t parent, const char* name)
{
    FolderView::Entry entry;
    const int error = view(req).lookUp(parent, name, entry);
    if (error == ENOENT && entry.entryTimeout > 0) {
        // Node 0: the kernel keeps the absence (a program's search path, a
        // build's probes for files that are not there ask once).
        fuse_entry_param absent{};
        absent.entry_timeout = entry.entryTimeout;
        return (void)fuse_reply_entry(req, &absent);
    }
    replyEntry(req, error, entry);
}

void forget(fuse_req_t req, fuse_ino_t ino, uint64_t count)
{
    view(req).forget(ino, count);
    fuse_reply_none(req);
}

void forgetMulti(fuse_req_t req, size_t count, fuse_forget_data* forgets)
{
    for (size_t i = 0; i < count; ++i)
        view(req).forget(forgets[i].ino, forgets[i].nlookup);
    fuse_reply_none(req);
}

void getattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi)
{
    struct stat st;
    double timeout = 0;
    std::shared_ptr<OpenFile> kept;
    const int error = view(req).attributes(ino, fileOf(req, ino, fi, kept), st, timeout);
    replyAttributes(req, error, st, timeout);
}

// The caller's supplementary groups; none when they cannot be learnt.
std::vector<gid_t> groupsOf(fuse_req_t req)
{
    std::vector<gid_t> groups(64);
    int count = fuse_req_getgroups(req, static_cast<int>(groups.size()), groups.data());
    if (count > static_cast<int>(groups.size())) {
        groups.resize(static_cast<std::size_t>(count));
        count = fuse_req_getgroups(req, count, groups.data());
    }
    groups.resize(count > 0 ? std::min(groups.size(), static_cast<std::size_t>(count)) : 0);
    return groups;
}

// Whether the caller may keep the set-group-ID bit of a file of `group`
// that its group may not run: root, or one of the group.
std::function<bool(gid_t)> keepsGroupBit(fuse_req_t req)
{
    return [req](gid_t group) {
        const fuse_ctx* caller = fuse_req_ctx(req);
        if (caller->uid == 0 || caller->gid == group)
            return true;
        const std::vector<gid_t> groups = groupsOf(req);
        return std::find(groups.begin(), groups.end(), group) != groups.end();
    };
}

// Whom the entries a request creates belong to: its caller where the daemon
// runs as root (with allow_other, anyone's), else the daemon's own user.
std::optional<Caller> creatorOf(fuse_req_t req)
{
    static const bool root = ::geteuid() == 0;
    if (!root)
        return std::nullopt;
    const fuse_ctx* caller = fuse_req_ctx(req);
    return Caller{caller->uid, caller->gid, groupsOf(req)};
}

// Clears the bits a change by this caller must clear (KernelChannel), and
// has the kernel ask for the file's attributes again if any went.
void clearSetIds(fuse_req_t req, fuse_ino_t ino, OpenFile* file)
{
    auto& fileSystem = *static_cast<KelvaneFs*>(fuse_req_userdata(req));
    if (fileSystem.view().clearSetIds(ino, file, keepsGroupBit(req)) && fileSystem.session())
        fileSystem.dropNode(ino, -1, 0);
}

void setattr(fuse_req_t req, fuse_ino_t ino, struct stat* attr, int toSet, fuse_file_info* fi)
{
    FolderView::AttributeChange change;
    change.mode = toSet & FUSE_SET_ATTR_MODE;
    change.uid = toSet & FUSE_SET_ATTR_UID;
    change.gid = toSet & FUSE_SET_ATTR_GID;
    change.size = toSet & FUSE_SET_ATTR_SIZE;
    change.atime = toSet & FUSE_SET_ATTR_ATIME;
    change.atimeNow = toSet & FUSE_SET_ATTR_ATIME_NOW;
    change.mtime = toSet & FUSE_SET_ATTR_MTIME;
    change.mtimeNow = toSet & FUSE_SET_ATTR_MTIME_NOW;
    change.clearSetIds = KernelChannel::requestClearsSetIds();
    change.keepsGroupBit = keepsGroupBit(req);
    change.values = *attr;
    std::optional<fuse_file_info> info = fi ? std::optional(*fi) : std::nullopt;
    serveChange(req, view(req).nodes().path(ino), [req, ino, info, change](bool last) mutable {
        struct stat st;
        double timeout = 0;
        int error = 0;
        {
            std::shared_ptr<OpenFile> kept;
            const ChangeGate::Ticket changing = view(req).changeOf(ino);
            error = view(req).setAttributes(ino, fileOf(req, ino, info ? &*info : nullptr, kept), change, st, timeout);
        }
        if ((error = answerOrPark(error, last)) < 0)
            return false;
        replyAttributes(req, error, st, timeout);
        return true;
    });
}

void readlink(fuse_req_t req, fuse_ino_t ino)
{
    std::string target;
    if (const int error = view(req).readLink(ino, target))
        return (void)fuse_reply_err(req, error);
    fuse_reply_readlink(req, target.c_str());
}

void mknod(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode, dev_t rdev)
{
    FolderView::Entry entry;
    const CallerScope creator(creatorOf(req));
    replyEntry(req, view(req).makeNode(parent, name, mode, rdev, entry), entry);
}

void mkdir(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode)
{
    FolderView::Entry entry;
    const CallerScope creator(creatorOf(req));
    replyEntry(req, view(req).makeFolder(parent, name, mode, entry), entry);
}

void symlink(fuse_req_t req, const char* link, fuse_ino_t parent, const char* name)
{
    FolderView::Entry entry;
    const CallerScope creator(creatorOf(req));
    replyEntry(req, view(req).makeSymlink(link, parent, name, entry), entry);
}

void link(fuse_req_t req, fuse_ino_t ino, fuse_ino_t newParent, const char* newName)
{
    FolderView::Entry entry;
    int error = 0;
    {
        const ChangeGate::Ticket changing = view(req).changeOf(ino);
        error = view(req).link(ino, newParent, newName, entry);
    }
    // Each name is a node of its own to the kernel, which keeps the link
    // count it last heard for the old one: told to ask again, before the
    // caller hears of the link (after it, its next stat came first).
    if (auto* fileSystem = static_cast<KelvaneFs*>(fuse_req_userdata(req)); error == 0 && fileSystem->session())
        fileSystem->dropNode(ino, -1, 0);
    replyEntry(req, error, entry);
}

void unlink(fuse_req_t req, fuse_ino_t parent, const char* name)
{
    int error = 0;
    {
        const ChangeGate::Ticket changing = view(req).changeOf(parent, name);
        error = view(req).remove(parent, name, false);
    }
    fuse_reply_err(req, error);
}

void rmdir(fuse_req_t req, fuse_ino_t parent, const char* name)
{
    fuse_reply_err(req, view(req).remove(parent, name, true));
}

void rename(fuse_req_t req, fuse_ino_t parent, const char* name, fuse_ino_t newParent, const char* newName,
            unsigned int flags)
{
    int error = 0;
    {
        const ChangeGate::Ticket moving = view(req).changeOf(parent, name);
        const ChangeGate::Ticket replacing = view(req).changeOf(newParent, newName);
        error = view(req).rename(parent, name, newParent, newName, flags);
    }
    fuse_reply_err(req, error);
}

// Hands the open file to the kernel with the view's answer; a caller
// interrupted meanwhile never gets it.
void fileOpened(fuse_file_info* fi, std::unique_ptr<OpenFile>& file, const FolderView::OpenAnswer& answer)
{
    if (file)
        file->view->keptByKernel(*file);
    fi->keep_cache = answer.keepCache;
    fi->noflush = answer.noFlush;
    fi->fh = reinterpret_cast<std::uint64_t>(file.release());
}

// While every folder is watched the kernel opens files without asking: it
// sends no open and no release for any file again (two round trips less per
// file read; a warm tar of a tree of 50,000 files spent half its time in
// them) and keeps each file's pages across opens, which the watch keeps
// true. Each read, write and sync then comes by node (FolderView::nodeReader).
// Kelvane finds a file in use through the mount, where the kernel counts
// writers and keeps flock locks.
void open(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi)
{
    if (view(req).filesOpenUnasked() && view(req).watched())
        return (void)fuse_reply_err(req, ENOSYS);
    const bool clears = KernelChannel::requestClearsSetIds();
    serveChange(req, view(req).nodes().path(ino), [req, ino, info = *fi, clears](bool last) mutable {
        std::unique_ptr<OpenFile> file;
        FolderView::OpenAnswer answer;
        {
            // A handle for writing is counted before a swap may look for it.
            const bool changes = (info.flags & O_ACCMODE) != O_RDONLY || (info.flags & O_TRUNC);
            const ChangeGate::Ticket changing = changes ? view(req).changeOf(ino) : ChangeGate::Ticket();
            const int error = answerOrPark(view(req).open(ino, info.flags, file, answer), last);
            if (error < 0)
                return false;
            if (error)
                return (void)fuse_reply_err(req, error), true;
            if (clears)
                clearSetIds(req, ino, file.get());
            fileOpened(&info, file, answer);
        }
        if (fuse_reply_open(req, &info) == -ENOENT)
            delete openFile(&info);
        return true;
    });
}

void create(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode, fuse_file_info* fi)
{
    const bool clears = KernelChannel::requestClearsSetIds();
    serveChange(req, view(req).nodes().childPath(parent, name),
                [req, parent, name = std::string(name), mode, info = *fi, clears](bool last) mutable {
        std::unique_ptr<OpenFile> file;
        FolderView::Entry entry;
        FolderView::OpenAnswer answer;
        {
            const ChangeGate::Ticket changing = view(req).changeOf(parent, name);
            const CallerScope creator(creatorOf(req));
            const int error = answerOrPark(view(req).create(parent, name, mode, info.flags, file, entry, answer), last);
            if (error < 0)
                return false;
            if (error)
                return (void)fuse_reply_err(req, error), true;
            if (clears && view(req).clearSetIds(entry.id, file.get(), keepsGroupBit(req)))
                view(req).attributes(entry.id, file.get(), entry.attr, entry.attrTimeout);
            // Once files open unasked the kernel sends a release for a created file
            // only until some open was answered ENOSYS, and none after, and which
            // case a create falls in cannot be told here: a handle kept could stay
            // open below for good, and Kelvane would find the file in use. Served by
            // node like the rest.
            if (view(req).filesOpenUnasked())
                file.reset();
            fileOpened(&info, file, answer);
        }
        const fuse_entry_param out = toEntry(entry);
        if (fuse_reply_create(req, &out, &info) == -ENOENT)
            delete openFile(&info);
        return true;
    });
}

void read(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info* fi)
{
    // Held to the end of the reply: its blocks or descriptor are replied.
    std::shared_ptr<OpenFile> byNode;
    if (!fi->fh) {
        int error = 0;
        if (!(byNode = view(req).nodeReader(ino, error)))
            return (void)fuse_reply_err(req, error);
    }
    const FolderView::ReadAnswer answer = view(req).read(byNode ? *byNode : *openFile(fi), size, offset);
    if (answer.error)
        return (void)fuse_reply_err(req, answer.error);
    if (answer.bytesFd < 0)
        return (void)fuse_reply_iov(req, answer.pieces.data(), static_cast<int>(answer.pieces.size()));
    fuse_bufvec buffer = FUSE_BUFVEC_INIT(size);
    buffer.buf[0].flags = static_cast<fuse_buf_flags>(FUSE_BUF_IS_FD | FUSE_BUF_FD_SEEK);
    buffer.buf[0].fd = answer.bytesFd;
    buffer.buf[0].pos = offset;
    fuse_reply_data(req, &buffer, FUSE_BUF_SPLICE_MOVE);
}

// The file a change of `ino` goes to: the kernel's handle, or one opened
// for this change alone (`byNode` holds it).
int writerOf(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi, std::shared_ptr<OpenFile>& byNode, OpenFile*& file)
{
    file = openFile(fi);
    if (file)
        return 0;
    const int error = view(req).nodeWriter(ino, fi->flags, byNode);
    file = byNode.get();
    return error;
}

// Makes `change` on the file a change of node `ino` goes to, inside the
// change's ticket, and clears the set-ID bits after it where `clears`:
// 0, an errno, or FolderView::kKelvaneWorks.
template <class Change>
int changeFileOf(fuse_req_t req, fuse_ino_t ino, fuse_file_info& info, bool clears, Change change)
{
    const ChangeGate::Ticket changing = view(req).changeOf(ino);
    std::shared_ptr<OpenFile> byNode;
    OpenFile* file = nullptr;
    int error = writerOf(req, ino, &info, byNode, file);
    if (error == 0)
        error = change(*file);
    if (error == 0 && clears)
        clearSetIds(req, ino, file);
    return error;
}

void write(fuse_req_t req, fuse_ino_t ino, const char* data, size_t size, off_t offset, fuse_file_info* fi)
{
    const bool clears = KernelChannel::requestClearsSetIds();
    auto attempt = [req, ino, size, offset, info = *fi, clears](const char* bytes, bool last) mutable {
        std::size_t written = 0;
        int error = changeFileOf(req, ino, info, clears,
                                 [&](OpenFile& file) { return view(req).write(file, bytes, size, offset, written); });
        if ((error = answerOrPark(error, last)) < 0)
            return false;
        if (error)
            return (void)fuse_reply_err(req, error), true;
        fuse_reply_write(req, written);
        return true;
    };
    if (attempt(data, false))
        return;
    // Parked: the request's buffer is the serving thread's to reuse.
    auto copy = std::make_shared<const std::vector<char>>(data, data + size);
    serveChange(req, view(req).nodes().path(ino),
                [attempt, copy](bool last) mutable { return attempt(copy->data(), last); });
}

// A file opened without asking has nothing to hand on at its closes: told
// so, the kernel sends no flush again.
void flush(fuse_req_t req, fuse_ino_t, fuse_file_info* fi)
{
    fuse_reply_err(req, fi->fh ? view(req).flush(*openFile(fi)) : ENOSYS);
}

void release(fuse_req_t req, fuse_ino_t, fuse_file_info* fi)
{
    delete openFile(fi);
    fuse_reply_err(req, 0);
}

void fsync(fuse_req_t req, fuse_ino_t ino, int dataOnly, fuse_file_info* fi)
{
    if (!fi->fh)
        return (void)fuse_reply_err(req, view(req).fsyncNode(ino, dataOnly != 0));
    fuse_reply_err(req, view(req).fsync(*openFile(fi), dataOnly != 0));
}

void fallocate(fuse_req_t req, fuse_ino_t ino, int mode, off_t offset, off_t length, fuse_file_info* fi)
{
    serveChange(req, view(req).nodes().path(ino), [req, ino, mode, offset, length, info = *fi](bool last) mutable {
        // The kernel sends no flag with an allocation: a caller other than root
        // is taken for one without the right to keep the bits.
        const bool clears = KernelChannel::daemonClearsSetIds() && fuse_req_ctx(req)->uid != 0;
        int error = changeFileOf(req, ino, info, clears,
                                 [&](OpenFile& file) { return view(req).fallocate(file, mode, offset, length); });
        if ((error = answerOrPark(error, last)) < 0)
            return false;
        fuse_reply_err(req, error);
        return true;
    });
}

// Asked only while the daemon keeps flock locks (files opened as asked).
void flock(fuse_req_t req, fuse_ino_t, fuse_file_info* fi, int operation)
{
    fuse_reply_err(req, fi->fh ? view(req).flock(*openFile(fi), operation) : ENOSYS);
}

// While every folder is watched the kernel opens folders without asking
// (it keeps their listings then, as the watch lets it): two round trips less
// per folder walked. Each listing request then opens the folder for itself.
void opendir(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi)
{
    if (static_cast<KelvaneFs*>(fuse_req_userdata(req))->foldersOpenUnasked() && view(req).watched())
        return (void)fuse_reply_err(req, ENOSYS);
    std::unique_ptr<FolderView::OpenFolder> folder;
    if (const int error = view(req).openFolder(ino, folder))
        return (void)fuse_reply_err(req, error);
    fi->fh = reinterpret_cast<std::uint64_t>(folder.release());
    if (fuse_reply_open(req, fi) == -ENOENT)
        delete openFolder(fi);
}

// The folder open for this request: the kernel's, or one of its own when
// the kernel opened the folder without asking (`own` then holds it).
int folderFor(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi, std::unique_ptr<FolderView::OpenFolder>& own,
              FolderView::OpenFolder*& folder)
{
    folder = fi ? openFolder(fi) : nullptr;
    if (folder)
        return 0;
    const int error = view(req).openFolder(ino, own);
    folder = own.get();
    return error;
}

void readFolder(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info* fi, bool plus)
{
    const FolderView::EntrySize sizeOf = [&](const char* name) {
        return plus ? fuse_add_direntry_plus(req, nullptr, 0, name, nullptr, 0)
                    : fuse_add_direntry(req, nullptr, 0, name, nullptr, 0);
    };
    std::vector<FolderView::ListedEntry> listed;
    // The view lets go of the folder's lock before the reply: the reply lets
    // the caller close the folder, and its handle (lock included) may go at
    // once. Unlocking after the reply crashed the daemon in glibc's mutex
    // checks during parallel cold `ls -lR`.
    std::unique_ptr<FolderView::OpenFolder> own;
    FolderView::OpenFolder* folder = nullptr;
    if (const int error = folderFor(req, ino, fi, own, folder))
        return (void)fuse_reply_err(req, error);
    if (const int error = view(req).list(ino, *folder, offset, size, plus, sizeOf, listed))
        return (void)fuse_reply_err(req, error);
    std::vector<char> buffer(size);
    std::size_t used = 0;
    for (const FolderView::ListedEntry& entry : listed) {
        if (!entry.shown)
            continue;
        if (plus) {
            const fuse_entry_param out = toEntry(entry.entry);
            used += fuse_add_direntry_plus(req, buffer.data() + used, size - used, entry.name.c_str(), &out, entry.next);
        } else {
            used += fuse_add_direntry(req, buffer.data() + used, size - used, entry.name.c_str(), &entry.entry.attr,
                                      entry.next);
        }
    }
    fuse_reply_buf(req, buffer.data(), used);
}

void readdir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info* fi)
{
    readFolder(req, ino, size, offset, fi, false);
}

void readdirplus(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info* fi)
{
    readFolder(req, ino, size, offset, fi, true);
}

void releasedir(fuse_req_t req, fuse_ino_t, fuse_file_info* fi)
{
    delete openFolder(fi);
    fuse_reply_err(req, 0);
}

void fsyncdir(fuse_req_t req, fuse_ino_t ino, int dataOnly, fuse_file_info* fi)
{
    std::unique_ptr<FolderView::OpenFolder> own;
    FolderView::OpenFolder* folder = nullptr;
    if (const int error = folderFor(req, ino, fi, own, folder))
        return (void)fuse_reply_err(req, error);
    fuse_reply_err(req, view(req).fsyncFolder(*folder, dataOnly != 0));
}

void statfs(fuse_req_t req, fuse_ino_t)
{
    struct statvfs st;
    if (const int error = view(req).statfs(st))
        return (void)fuse_reply_err(req, error);
    fuse_reply_statfs(req, &st);
}

void access(fuse_req_t req, fuse_ino_t ino, int mask) { fuse_reply_err(req, view(req).access(ino, mask)); }

// A zero `size` asks for the length alone.
template <class Get>
void replySized(fuse_req_t req, size_t size, Get get)
{
    std::vector<char> value(size);
    const ssize_t length = get(size ? value.data() : nullptr, size);
    if (length < 0)
        return (void)fuse_reply_err(req, errno);
    if (size == 0)
        return (void)fuse_reply_xattr(req, static_cast<size_t>(length));
    fuse_reply_buf(req, value.data(), static_cast<size_t>(length));
}

void getxattr(fuse_req_t req, fuse_ino_t ino, const char* name, size_t size)
{
    replySized(req, size, [&](char* value, size_t capacity) { return view(req).getAttribute(ino, name, value, capacity); });
}

void listxattr(fuse_req_t req, fuse_ino_t ino, size_t size)
{
    replySized(req, size, [&](char* list, size_t capacity) { return view(req).listAttributes(ino, list, capacity); });
}

void setxattr(fuse_req_t req, fuse_ino_t ino, const char* name, const char* value, size_t size, int flags)
{
    int error = 0;
    {
        const ChangeGate::Ticket changing = view(req).changeOf(ino);
        error = view(req).setAttribute(ino, name, value, size, flags);
    }
    fuse_reply_err(req, error);
}

void removexattr(fuse_req_t req, fuse_ino_t ino, const char* name)
{
    int error = 0;
    {
        const ChangeGate::Ticket changing = view(req).changeOf(ino);
        error = view(req).removeAttribute(ino, name);
    }
    fuse_reply_err(req, error);
}

using Kind = RequestTimes::Kind;

// `op` timed into the file system's request times. The file system is taken
// before the call: the reply frees the request.
template <Kind kind, auto op>
struct Timed;
template <Kind kind, class... Args, void (*op)(fuse_req_t, Args...)>
struct Timed<kind, op> {
    static void call(fuse_req_t req, Args... args)
    {
        RequestTimes* times = static_cast<KelvaneFs*>(fuse_req_userdata(req))->requestTimes();
        const auto start = std::chrono::steady_clock::now();
        op(req, args...);
        times->add(kind, std::chrono::steady_clock::now() - start);
    }
};

fuse_lowlevel_ops makeOperations(bool timed)
{
    fuse_lowlevel_ops ops{};
    ops.init = init;
#define KELVANEFS_OP(name, function, kind) ops.name = timed ? Timed<Kind::kind, function>::call : function
    KELVANEFS_OP(lookup, lookup, lookup);
    KELVANEFS_OP(forget, forget, forget);
    KELVANEFS_OP(forget_multi, forgetMulti, forget);
    KELVANEFS_OP(getattr, getattr, getattr);
    KELVANEFS_OP(setattr, setattr, setattr);
    KELVANEFS_OP(readlink, readlink, readlink);
    KELVANEFS_OP(mknod, mknod, mknod);
    KELVANEFS_OP(mkdir, mkdir, mkdir);
    KELVANEFS_OP(symlink, symlink, symlink);
    KELVANEFS_OP(link, link, link);
    KELVANEFS_OP(unlink, unlink, unlink);
    KELVANEFS_OP(rmdir, rmdir, rmdir);
    KELVANEFS_OP(rename, rename, rename);
    KELVANEFS_OP(open, open, open);
    KELVANEFS_OP(create, create, create);
    KELVANEFS_OP(read, read, read);
    KELVANEFS_OP(write, write, write);
    KELVANEFS_OP(flush, flush, flush);
    KELVANEFS_OP(release, release, release);
    KELVANEFS_OP(fsync, fsync, fsync);
    KELVANEFS_OP(fallocate, fallocate, fallocate);
    KELVANEFS_OP(flock, flock, flock);
    KELVANEFS_OP(opendir, opendir, opendir);
    KELVANEFS_OP(readdir, readdir, readdir);
    KELVANEFS_OP(readdirplus, readdirplus, readdirplus);
    KELVANEFS_OP(releasedir, releasedir, releasedir);
    KELVANEFS_OP(fsyncdir, fsyncdir, fsyncdir);
    KELVANEFS_OP(statfs, statfs, statfs);
    KELVANEFS_OP(access, access, access);
    KELVANEFS_OP(getxattr, getxattr, getxattr);
    KELVANEFS_OP(listxattr, listxattr, listxattr);
    KELVANEFS_OP(setxattr, setxattr, setxattr);
    KELVANEFS_OP(removexattr, removexattr, removexattr);
#undef KELVANEFS_OP
    return ops;
}

}  // namespace

KelvaneFs::KelvaneFs(platform::UniqueFd folder, const ServeOptions& options) : view_(std::move(folder), options) {}

KelvaneFs::~KelvaneFs()
{
    // Its look has its answer by now, or failed once the connection went.
    if (rootLearner_.joinable())
        rootLearner_.join();
}

void KelvaneFs::dropNode(Id node, off_t offset, off_t length)
{
    if (node == NodeTable::rootId) {
        const std::lock_guard lock(rootMutex_);
        if (!rootKnown_) {
            rootDropHeld_ = true;
            return;
        }
    }
    fuse_lowlevel_notify_inval_inode(session_, node, offset, length);
}

void KelvaneFs::learnRoot()
{
    const auto known = [this] {
        bool held = false;
        {
            const std::lock_guard lock(rootMutex_);
            rootKnown_ = true;
            held = std::exchange(rootDropHeld_, false);
        }
        // Everything: the held drop may have been for the root's listing.
        if (held)
            fuse_lowlevel_notify_inval_inode(session_, NodeTable::rootId, 0, 0);
    };
    if (mountPoint_.empty())
        return known();
    // Not on the caller's thread: the kernel sends the request once the
    // daemon has answered its first one, which is being served now. The
    // answer is the kernel's to keep, as no drop of the root can come
    // between (an answer to another program's request may, which does as
    // well). A look that fails (the mount already gone) ends the wait too.
    rootLearner_ = std::thread([this, known] {
        lookFromAChild(mountPoint_);
        known();
        widenKernelReadAhead();
    });
}

void KelvaneFs::widenKernelReadAhead() const
{
    // After the kernel had the answer to its first request (the look above
    // was answered after it), which would clamp a setting made before.
    const unsigned kib = view_.options().kernelReadAheadKib;
    if (kib == 0 || ::geteuid() != 0)
        return;
    const auto table = platform::MountTable::read("/proc");
    const auto entry = table ? platform::kelvanefsMountOf(*table, mountPoint_) : std::nullopt;
    if (!entry || entry->mountPoint != mountPoint_)
        return;  // unmounted meanwhile
    if (const auto failure = platform::setFuseReadAhead(*entry, kib))
        serveLog("the kernel reads ahead 128 KiB through the mount: %s", failure->c_str());
}

const fuse_lowlevel_ops& KelvaneFs::operations() const
{
    static const fuse_lowlevel_ops plain = makeOperations(false);
    static const fuse_lowlevel_ops timed = makeOperations(true);
    return requestTimes_ ? timed : plain;
}

}  // namespace kelvane::fs
