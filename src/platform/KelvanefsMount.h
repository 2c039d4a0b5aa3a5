// SPDX-License-Identifier: MIT
#pragma once

// What the platform knows of `kelvanefs` mounts: the folder a mount covers
// stays reachable to its owner through a Unix socket in the user's runtime
// folder, which hands out a descriptor of the folder below the mount.

#include "platform/MountTable.h"
#include "platform/UniqueFd.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <sys/types.h>
#include <vector>

namespace kelvane::platform {

inline constexpr std::string_view kKelvanefsType = "fuse.kelvanefs";

// $XDG_RUNTIME_DIR/kelvane (else /run/user/<uid>/kelvane, else
// /tmp/kelvane-<uid>): kept at mode 0700.
std::filesystem::path kelvanefsRuntimeFolder();
// The socket of the mount at `mountPoint` in that folder: where a daemon
// started here puts it, and names it as its mount's source.
std::filesystem::path kelvanefsSocketPath(const std::filesystem::path& mountPoint);
// The socket of the kelvanefs mount `entry`, found from the mount itself:
// the source the table shows, where it names a socket (the daemon's runtime
// folder need not be this process's: a mount made from another shell), else
// kelvanefsSocketPath (a mount whose source is its folder).
std::filesystem::path kelvanefsSocketOf(const MountEntry& entry);

// `path` made absolute against the working folder, without "." or ".."
// components or a trailing slash, links not followed: the form mount points
// are compared in.
std::filesystem::path absoluteNormalPath(const std::filesystem::path& path);
// `path` is `folder` or lies below it (both in that form; "/" holds all).
bool isAtOrBelow(const std::filesystem::path& path, const std::filesystem::path& folder);

// The innermost `kelvanefs` mount at or above `path` (an absolute path
// without "." or ".." components), if any.
std::optional<MountEntry> kelvanefsMountOf(const MountTable& table, const std::filesystem::path& path);

// Asks the socket for the folder's descriptor (O_PATH); only a server of
// our own user is believed. An invalid descriptor with errno set otherwise.
UniqueFd receiveFolderDescriptor(const std::filesystem::path& socketPath);
// The descriptor the server on the connected `socket` sends (one byte and
// the descriptor; the byte in `kind` when asked); EPROTO for any other
// answer or none. Allocates nothing: a forked child may call it.
UniqueFd receiveDescriptor(int socket, char* kind = nullptr);

// The byte a mount's socket sends with the folder: who keeps the opens and
// flock locks of the programs that use the mount's files. The daemon, on
// descriptors of its own below, where they show to Kelvane; or the kernel
// (it opens files without asking the daemon), where only a look through
// the mount sees them.
inline constexpr char kDaemonKeepsOpens = 'K';
inline constexpr char kKernelKeepsOpens = 'U';

// The file at `path` opened with `flags` through the kelvanefs mount that
// serves it, as every other program opens it, where that mount's kernel
// keeps the opens and locks (kKernelKeepsOpens) and its daemon is alive:
// the descriptor, invalid with errno set when the open fails (ETIMEDOUT,
// without a request, where the daemon does not answer: see mountServiceOf).
// Nothing where no such mount serves `path` (what programs hold then shows
// below). The open is a request to the daemon: make it in callThroughMount.
std::optional<UniqueFd> openAsProgramsDo(const std::filesystem::path& path, int flags);

// How long Kelvane waits for a kelvanefs daemon, on its socket or for a
// request through its mount, before it takes the mount as not answering.
inline constexpr std::chrono::milliseconds kMountAnswerBound{5000};

// Runs `call`, which makes requests through the kelvanefs mount that covers
// `path`, on another thread, and waits kMountAnswerBound for it at most:
// a request to a daemon that is stopped or stuck waits in the kernel,
// uninterruptibly, until the daemon answers. Whether `call` ended in time.
// One that did not is left to end whenever the daemon answers (so it must
// own what it touches), and the mount does not answer (mountServiceOf) while
// it waits. Where the mount is known not to answer, `call` is not made
// (false); where no kelvanefs mount covers `path`, it is made on this thread.
// `call` must not throw.
bool callThroughMount(const std::filesystem::path& path, std::function<void()> call);

// The path the platform's own calls use for `path`: `path` itself, or, under
// a `kelvanefs` mount, its place below the mount reached through the folder
// descriptor the mount's socket hands out ("/proc/self/fd/N/REL"), so that
// Kelvane works on the raw records exactly as without a mount. Nothing, with
// errno ENOTCONN, when that folder cannot be reached: no call may then act
// on the file through the mount, which hides the records. Costs no lock and
// no system call while no kelvanefs mount has existed; once one has, a path
// none covers costs a look at the table (one poll), so that a mount made
// over it a moment ago is seen.
std::optional<std::filesystem::path> pathForCalls(const std::filesystem::path& path);

// The mount point of the `kelvanefs` mount whose folder the platform's calls
// for `path` go to (see pathForCalls), if any: as cheap as pathForCalls.
std::optional<std::filesystem::path> kelvanefsMountPointOf(const std::filesystem::path& path);

// The socket of that mount, if any (kelvanefsSocketOf): as cheap as pathForCalls.
std::optional<std::filesystem::path> kelvanefsSocketFor(const std::filesystem::path& path);

// Why Kelvane cannot work on `path` (a `kelvanefs` mount covers it and its
// socket does not answer), or nothing. Reads the mount table as it is now:
// the check to make before working on a file.
std::optional<std::string> unreachableMountReason(const std::filesystem::path& path);

// Whether a live `kelvanefs` mount serves `path`, so that every program reads
// a file compressed there as its original bytes. The table is read as it is
// now (one poll when it has not changed); a served path costs a look at the
// daemon's process in /proc, never a request to the mount: the connection of
// a daemon that died with its device still open answers none.
struct MountService {
    enum class State {
        served,        // the daemon answers and Kelvane reaches the folder below
        noMount,       // no kelvanefs mount covers the path
        unreachable,   // a mount covers it, but its socket does not answer
        dead,          // a mount covers it, but its daemon is gone
        notAnswering,  // a mount covers it, its daemon runs but does not
                       // answer: stopped, or it let a request of ours wait
                       // past kMountAnswerBound; nothing is asked of it then
    };
    State state = State::noMount;
    std::filesystem::path mountPoint;  // of the covering mount, if any
    pid_t daemon = 0;                  // notAnswering: the daemon's process
    bool daemonStopped = false;        // notAnswering: by a signal or a debugger
};
MountService mountServiceOf(const std::filesystem::path& path);

// How a `kelvanefs` mount of this user is doing, told by the daemon's socket
// and process (the mount itself only when the socket is missing).
enum class KelvanefsMountHealth {
    live,           // the daemon hands out the folder below through its socket
    dead,           // the daemon is gone or ending; its connection may still be
                    // held open, and then every look at the mount waits forever
    socketMissing,  // the daemon runs, but Kelvane cannot reach the folder
                    // below: no socket, or the daemon does not answer
};

struct KelvanefsMountState {
    MountEntry entry;
    KelvanefsMountHealth health = KelvanefsMountHealth::live;
};

// This user's `kelvanefs` mounts as the table lists them now, each with its
// health (one socket probe each).
std::vector<KelvanefsMountState> kelvanefsMountStates();

// The innermost `kelvanefs` mount at or above `path` and its health, or
// nothing when no such mount covers it. The table is read as it is now.
std::optional<KelvanefsMountState> kelvanefsMountState(const std::filesystem::path& path);

// A mount of this user: the table's "user_id" option names this process's
// effective user.
bool isOwnKelvanefsMount(const MountEntry& entry);

}  // namespace kelvane::platform
