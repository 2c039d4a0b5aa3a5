// SPDX-License-Identifier: MIT
#include "platform/KelvanefsMount.h"

#include "platform/FileSystem.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/time.h>
#include <sys/un.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace kelvane::platform {

namespace {

std::string hex64(std::uint64_t value)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out(16, '0');
    for (std::size_t i = 16; i-- > 0; value >>= 4)
        out[i] = digits[value & 15];
    return out;
}

}  // namespace

bool isAtOrBelow(const std::filesystem::path& path, const std::filesystem::path& folder)
{
    const std::string& text = path.native();
    const std::string& base = folder.native();
    if (base == "/")
        return true;
    return text == base || (text.size() > base.size() && text.compare(0, base.size(), base) == 0 && text[base.size()] == '/');
}

std::filesystem::path kelvanefsRuntimeFolder()
{
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/')
        return std::filesystem::path(runtime) / "kelvane";
    const std::string user = std::to_string(::geteuid());
    const std::filesystem::path perUser = "/run/user/" + user;
    struct stat st {};
    if (::stat(perUser.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid())
        return perUser / "kelvane";
    return "/tmp/kelvane-" + user;
}

std::filesystem::path kelvanefsSocketPath(const std::filesystem::path& mountPoint)
{
    std::uint64_t hash = 0xcbf29ce484222325u;  // 64-bit FNV-1a of the mount point
    for (const char c : mountPoint.native()) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3u;
    }
    return kelvanefsRuntimeFolder() / ("mount-" + hex64(hash) + ".sock");
}

std::filesystem::path kelvanefsSocketOf(const MountEntry& entry)
{
    // "mount-" and 16 hexadecimal digits: the name kelvanefsSocketPath gives.
    const std::filesystem::path source = entry.source;
    const std::string name = source.filename().string();
    const bool named = source.is_absolute() && name.size() == 27 && name.starts_with("mount-") &&
                       name.ends_with(".sock") &&
                       std::all_of(name.begin() + 6, name.begin() + 22, [](char c) {
                           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                       });
    return named ? source : kelvanefsSocketPath(entry.mountPoint);
}

std::optional<MountEntry> kelvanefsMountOf(const MountTable& table, const std::filesystem::path& path)
{
    // The table lists mounts in the order they were made: a later mount at
    // or below an earlier one covers it.
    std::optional<MountEntry> innermost;
    for (const MountEntry& entry : table.entries()) {
        if (!isAtOrBelow(path, entry.mountPoint))
            continue;
        if (innermost && !isAtOrBelow(entry.mountPoint, innermost->mountPoint))
            continue;
        innermost = entry;
    }
    if (innermost && innermost->fsType == kKelvanefsType)
        return innermost;
    return std::nullopt;
}

namespace {

// A process as /proc shows it: ids are reused, start times tell them apart.
struct ProcessMark {
    pid_t pid = 0;
    unsigned long long started = 0;  // in clock ticks after boot
};

enum class ProcessState {
    running,
    stopped,  // by a signal or a debugger: it answers nothing until continued
    ending,   // gone, or going
};

// How the process is. Gone or ending: not there (or another under its id,
// where `process.started` is known), a zombie, or with SIGKILL pending. A
// killed daemon one of whose threads waits in the kernel stays a zombie,
// its descriptors open, for as long as that wait lasts. `started` gets its
// start time when asked and the process is there. Without `lookForKill`
// (half the cost), a process with SIGKILL pending may show as running.
ProcessState processStateOf(const ProcessMark& process, unsigned long long* started = nullptr, bool lookForKill = true)
{
    const pid_t pid = process.pid;
    if (pid <= 0)
        return ProcessState::ending;
    const std::string base = "/proc/" + std::to_string(pid);
    char text[4096];
    const auto readAll = [&](const std::string& path) -> ssize_t {
        UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd)
            return -1;
        const ssize_t got = ::read(fd.get(), text, sizeof text - 1);
        text[got > 0 ? got : 0] = '\0';
        return got;
    };
    if (readAll(base + "/stat") < 0)
        return errno == ENOENT || errno == ESRCH ? ProcessState::ending : ProcessState::running;
    // The state follows the name, which may hold anything but ends at the
    // last ')'; the start time is the 20th field after it.
    const char* close = std::strrchr(text, ')');
    if (!close || close[1] != ' ')
        return ProcessState::running;
    const char state = close[2];
    if (state == 'Z' || state == 'X' || state == 'x')
        return ProcessState::ending;
    const char* field = close + 2;
    for (int skip = 0; skip < 19 && field; ++skip)
        if ((field = std::strchr(field, ' ')))
            ++field;
    const unsigned long long startTime = field ? std::strtoull(field, nullptr, 10) : 0;
    if (process.started != 0 && startTime != process.started)
        return ProcessState::ending;
    if (started)
        *started = startTime;
    // The main thread shows the group's stop ('T') or a debugger's ('t').
    const bool stopped = state == 'T' || state == 't';
    if (stopped || !lookForKill)
        return stopped ? ProcessState::stopped : ProcessState::running;
    if (readAll(base + "/status") < 0)
        return errno == ENOENT || errno == ESRCH ? ProcessState::ending : ProcessState::running;
    for (const char* field : {"\nSigPnd:", "\nShdPnd:"}) {
        const char* at = std::strstr(text, field);
        if (at && (std::strtoull(at + std::strlen(field), nullptr, 16) >> (SIGKILL - 1)) & 1)
            return ProcessState::ending;
    }
    return ProcessState::running;
}

bool processIsEnding(const ProcessMark& process, unsigned long long* started = nullptr)
{
    return processStateOf(process, started) == ProcessState::ending;
}

// What the socket of a mount answered.
struct SocketAnswer {
    UniqueFd folder;        // the folder below, when the daemon answered
    ProcessMark listener;   // the process that listens there, once connected
    char kind = 0;          // who keeps the opens (kDaemonKeepsOpens, kKernelKeepsOpens)
    int error = 0;          // errno when there is no folder
    bool listenerStopped = false;  // not asked: the listener is stopped
    bool timedOut = false;  // a running listener did not answer in time
};

// The process seen listening at each socket file at the last connection to
// it. A dead daemon's listening socket held open elsewhere (by a child, or
// by a thread of it stuck in the kernel) queues every connection and
// accepts none: once its queue is full, a connection waits and fails
// without telling who listens, and the listener seen before tells it.
class Listeners {
public:
    void note(const std::filesystem::path& socketPath, const struct stat& file, const ProcessMark& listener)
    {
        const std::lock_guard lock(mutex_);
        listeners_[socketPath] = Seen{file.st_dev, file.st_ino, listener};
    }

    // The listener last seen at `socketPath` while the file there is still
    // the one it listened at.
    std::optional<ProcessMark> of(const std::filesystem::path& socketPath, const struct stat& file)
    {
        const std::lock_guard lock(mutex_);
        const auto found = listeners_.find(socketPath);
        if (found == listeners_.end() || found->second.device != file.st_dev || found->second.inode != file.st_ino)
            return std::nullopt;
        return found->second.listener;
    }

private:
    struct Seen {
        dev_t device = 0;
        ino_t inode = 0;
        ProcessMark listener;
    };

    std::mutex mutex_;
    std::map<std::filesystem::path, Seen> listeners_;
};

// Never destroyed, as the other records of mounts here.
Listeners& listeners()
{
    static Listeners* const instance = new Listeners;
    return *instance;
}

SocketAnswer askSocket(const std::filesystem::path& socketPath)
{
    SocketAnswer answer;
    const auto failed = [&] {
        answer.error = errno;
        return std::move(answer);
    };
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.native().size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return failed();
    }
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.native().size());
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket)
        return failed();
    // A daemon that takes no connections (stopped) leaves them queued, and
    // once its queue is full a connect waits for room: as long as an answer,
    // and a moment only where the listener was last seen ending.
    struct stat file {};
    const bool fileKnown = ::stat(socketPath.c_str(), &file) == 0;
    const std::optional<ProcessMark> seen = fileKnown ? listeners().of(socketPath, file) : std::nullopt;
    const bool seenEnding = seen && processIsEnding(*seen);
    const timeval limit{kMountAnswerBound.count() / 1000, (kMountAnswerBound.count() % 1000) * 1000};
    const timeval connectLimit = seenEnding ? timeval{0, 500'000} : limit;
    ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &connectLimit, sizeof connectLimit);
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // Full with connections nobody takes: a listener that ended is dead
        // whoever holds its socket, not one that does not answer.
        if (errno == EAGAIN && seenEnding)
            answer.listener = *seen;
        return failed();
    }
    ucred peer{};
    socklen_t peerLength = sizeof peer;
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_PEERCRED, &peer, &peerLength) != 0)
        return failed();
    if (peer.uid != ::geteuid()) {
        errno = EPERM;
        return failed();
    }
    answer.listener.pid = peer.pid;
    const ProcessState listener = processStateOf(answer.listener, &answer.listener.started);
    if (fileKnown)
        listeners().note(socketPath, file, answer.listener);
    if (listener == ProcessState::stopped) {
        answer.listenerStopped = true;
        errno = ETIMEDOUT;
        return failed();
    }
    const bool ending = listener == ProcessState::ending;
    // A daemon that is stuck must not hold every path call of ours: its
    // answer is waited for kMountAnswerBound at most, and for a moment only
    // where the listening process is ending (a daemon that listened before
    // it went into the background answers in microseconds).
    const timeval wait = ending ? timeval{0, 500'000} : limit;
    ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    answer.folder = receiveDescriptor(socket.get(), &answer.kind);
    if (!answer.folder) {
        answer.error = errno;
        answer.timedOut = !ending && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return answer;
}

// The daemons that did not answer, by mount point, so that every later call
// through their mounts fails at once instead of waiting for them again: one
// run learns it once, not once a file.
class Silences {
public:
    struct Silence {
        ProcessMark daemon;  // pid 0: not known
        std::chrono::steady_clock::time_point since;
        int waiting = 0;       // calls through the mount still waiting for it
        bool stopped = false;  // seen stopped: it answers once continued
    };

    void note(const std::filesystem::path& mountPoint, const ProcessMark& daemon, bool stopped, bool waiting)
    {
        const std::lock_guard lock(mutex_);
        Silence& silence = silences_[mountPoint];
        if (silence.daemon.pid != daemon.pid || silence.daemon.started != daemon.started)
            silence = Silence{daemon, {}, 0, false};
        silence.since = std::chrono::steady_clock::now();
        silence.stopped = stopped;
        silence.waiting += waiting ? 1 : 0;
    }

    // A call that waited for the daemon ended: it answered.
    void callEnded(const std::filesystem::path& mountPoint, const ProcessMark& daemon)
    {
        const std::lock_guard lock(mutex_);
        const auto found = silences_.find(mountPoint);
        if (found == silences_.end() || found->second.daemon.pid != daemon.pid)
            return;
        if (--found->second.waiting <= 0)
            silences_.erase(found);
    }

    // The silence of the daemon of `mountPoint` (of `known` where its pid
    // is known), if it still holds: while the daemon is stopped, while a call
    // of ours waits for it, or for kKept after it let one go unanswered.
    std::optional<Silence> of(const std::filesystem::path& mountPoint, const ProcessMark& known)
    {
        const std::lock_guard lock(mutex_);
        const auto found = silences_.find(mountPoint);
        if (found == silences_.end())
            return std::nullopt;
        Silence& silence = found->second;
        const bool sameDaemon =
            known.pid <= 0 || silence.daemon.pid <= 0 ||
            (known.pid == silence.daemon.pid && (known.started == 0 || known.started == silence.daemon.started));
        const ProcessState state =
            silence.daemon.pid > 0 ? processStateOf(silence.daemon) : ProcessState::running;
        bool holds = false;
        if (sameDaemon && state == ProcessState::stopped) {
            silence.stopped = true;
            holds = true;
        } else if (sameDaemon && state == ProcessState::running) {
            holds = silence.waiting > 0 ||
                    (!silence.stopped && std::chrono::steady_clock::now() < silence.since + kKept);
            silence.stopped = false;
        }
        if (holds)
            return silence;
        // Gone, continued, replaced or forgiven; a call still waiting keeps
        // its place so that its end is not counted against another.
        if (silence.waiting <= 0)
            silences_.erase(found);
        return std::nullopt;
    }

private:
    // A daemon that let a request go unanswered may be stuck for good: it
    // is asked again after a while, not at every call.
    static constexpr std::chrono::seconds kKept{30};

    std::mutex mutex_;
    std::map<std::filesystem::path, Silence> silences_;
};

// Never destroyed: a call left waiting in a mount may end after exit begins.
Silences& silences()
{
    static Silences* const instance = new Silences;
    return *instance;
}

// The threads that make calls through mounts for callers that wait for them
// a bounded time. A thread is reused once its call has ended: a new one
// costs its start and a read of the mount table of its own (lockThroughMount
// on a live mount: 85-93 us made in place, 245 us with a new thread a call,
// 100-110 us with these). A thread left waiting in a mount is out of the
// pool until its call ends; every call finds a free thread at once, so none
// waits behind one that is stuck.
class CallThreads;
CallThreads& callThreads();

class CallThreads {
public:
    CallThreads()
    {
        // A forked child has none of these threads (nor the jobs).
        ::pthread_atfork([] { callThreads().mutex_.lock(); }, [] { callThreads().mutex_.unlock(); },
                         [] {
                             CallThreads& self = callThreads();
                             self.jobs_.clear();
                             self.idle_ = 0;
                             self.mutex_.unlock();
                         });
    }

    // False when no thread could be had.
    bool run(std::function<void()> job)
    {
        std::unique_lock lock(mutex_);
        jobs_.push_back(std::move(job));
        if (jobs_.size() <= idle_) {
            lock.unlock();
            work_.notify_one();
            return true;
        }
        try {
            std::thread([this] { serve(); }).detach();
        } catch (const std::system_error&) {
            jobs_.pop_back();
            return false;
        }
        return true;
    }

private:
    void serve()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            const bool given = work_.wait_for(lock, kIdleKept, [this] { return !jobs_.empty(); });
            --idle_;
            if (!given)
                return;
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            job = nullptr;  // what the call held goes now, not at the next one
            lock.lock();
        }
    }

    static constexpr std::chrono::seconds kIdleKept{30};

    std::mutex mutex_;
    std::condition_variable work_;
    std::deque<std::function<void()>> jobs_;
    std::size_t idle_ = 0;  // threads waiting for a job
};

// Never destroyed: its threads may outlive exit's start.
CallThreads& callThreads()
{
    static CallThreads* const instance = new CallThreads;
    return *instance;
}

// Runs `call` on another thread and waits `bound` for it at most: whether it
// ended. A call that did not is left running: `late` is called then, and
// `lateEnded` once the call ends, whenever that is (never before `late`).
bool runBounded(std::function<void()> call, std::chrono::milliseconds bound, const std::function<void()>& late = {},
                std::function<void()> lateEnded = {})
{
    struct Shared {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
        bool late = false;
        std::function<void()> whenLate;
    };
    auto shared = std::make_shared<Shared>();
    shared->whenLate = std::move(lateEnded);
    const bool started = callThreads().run([shared, call] {
        call();
        std::function<void()> then;
        {
            const std::lock_guard lock(shared->mutex);
            shared->done = true;
            if (shared->late)
                then = std::move(shared->whenLate);
        }
        shared->ended.notify_all();
        if (then)
            then();
    });
    if (!started) {
        call();  // no thread to be had: waited for here, as before
        return true;
    }
    std::unique_lock lock(shared->mutex);
    if (shared->ended.wait_for(lock, bound, [&] { return shared->done; }))
        return true;
    if (late)
        late();
    shared->late = true;
    return false;
}

}  // namespace

UniqueFd receiveFolderDescriptor(const std::filesystem::path& socketPath)
{
    SocketAnswer answer = askSocket(socketPath);
    errno = answer.error;
    return std::move(answer.folder);
}

UniqueFd receiveDescriptor(int socket, char* kind)
{
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got;
    do {
        got = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    } while (got < 0 && errno == EINTR);
    if (got < 0)
        return UniqueFd();
    const cmsghdr* header = CMSG_FIRSTHDR(&message);
    if (got != 1 || !header || header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS ||
        header->cmsg_len != CMSG_LEN(sizeof(int))) {
        errno = EPROTO;
        return UniqueFd();
    }
    int fd = -1;
    std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
    if (kind)
        *kind = byte;
    return UniqueFd(fd);
}

namespace {

// The kernel sees a daemon's death once every descriptor of its device is
// closed: every request then fails with ENOTCONN, and one sent as the
// last closes (the device's release may follow the daemon's end by a
// moment) with ECONNABORTED. statfs always makes one;
// a stat may be answered from the attribute cache and succeed on a dead
// mount. While a descriptor stays open, or while the daemon is stopped,
// statfs waits: for kMountAnswerBound here, after which the mount counts as
// not answering until that statfs ends. Nothing when it did not end in time.
std::optional<bool> statfsSaysGone(const std::filesystem::path& mountPoint)
{
    auto gone = std::make_shared<std::atomic<bool>>(false);
    const bool ended = runBounded(
        [gone, mountPoint] {
            struct statfs sf {};
            gone->store(::statfs(mountPoint.c_str(), &sf) != 0 && (errno == ENOTCONN || errno == ECONNABORTED));
        },
        kMountAnswerBound, [&] { silences().note(mountPoint, {}, false, true); },
        [mountPoint] { silences().callEnded(mountPoint, {}); });
    if (!ended)
        return std::nullopt;
    return gone->load();
}

enum class Daemon { serving, silent, notAnswering, gone };

struct DaemonState {
    Daemon daemon = Daemon::silent;
    ProcessMark process;   // notAnswering: the daemon's process, where known
    bool stopped = false;  // notAnswering: the daemon is stopped
};

// How the daemon of the mount at `mountPoint` is, told by its process and its
// socket rather than by a request to the mount, which waits forever on the
// connection of a daemon that died with its device held open, and for as
// long as a stopped daemon stays stopped. `known`: the daemon's process as
// seen before (pid 0: none), enough while it runs and answers.
DaemonState daemonOf(const std::filesystem::path& mountPoint, const std::filesystem::path& socketPath,
                     const ProcessMark& known = {})
{
    if (const auto silence = silences().of(mountPoint, known))
        return {Daemon::notAnswering, silence->daemon, silence->stopped};
    if (known.pid > 0) {
        switch (processStateOf(known)) {
        case ProcessState::running:
            return {Daemon::serving, known, false};
        case ProcessState::stopped:
            silences().note(mountPoint, known, true, false);
            return {Daemon::notAnswering, known, true};
        case ProcessState::ending:
            break;
        }
    }
    SocketAnswer answer = askSocket(socketPath);
    // A daemon that went into the background listened first from the process
    // that started it, which has ended since; a connection made before the
    // daemon listened again carries that process's credentials, and a busy
    // daemon may not answer it within the moment given to an ended listener.
    // Asked once more, the socket tells who listens now.
    if (!answer.folder && answer.listener.pid > 0 && processIsEnding(answer.listener))
        answer = askSocket(socketPath);
    if (answer.folder)
        return {Daemon::serving, answer.listener, false};
    if (answer.listenerStopped || answer.timedOut) {
        silences().note(mountPoint, answer.listener, answer.listenerStopped, false);
        return {Daemon::notAnswering, answer.listener, answer.listenerStopped};
    }
    // Refused: the socket is there but no process holds it any more. A
    // daemon that ends by itself removes its socket after its mount.
    if (answer.error == ECONNREFUSED || (answer.listener.pid > 0 && processIsEnding(answer.listener)))
        return {Daemon::gone, {}, false};
    // The listener's queue stayed full for the whole wait: nobody takes
    // connections there.
    if (answer.error == EAGAIN && answer.listener.pid <= 0)
        return {Daemon::notAnswering, {}, false};
    // No socket at all leaves the mount the only witness.
    if (answer.error == ENOENT) {
        const auto gone = statfsSaysGone(mountPoint);
        if (!gone)
            return {Daemon::notAnswering, {}, false};
        if (*gone)
            return {Daemon::gone, {}, false};
    }
    return {Daemon::silent, {}, false};
}

std::string notAnsweringReason(const std::filesystem::path& mountPoint, const Silences::Silence& silence)
{
    std::string reason = "the kelvanefs mount at " + mountPoint.string() + " does not answer";
    if (silence.daemon.pid > 0)
        reason += " (its daemon, process " + std::to_string(silence.daemon.pid) +
                  (silence.stopped ? ", is stopped)" : ", keeps requests waiting)");
    return reason;
}

class MountResolver;
MountResolver& resolver();

struct Reach {
    std::optional<std::filesystem::path> path;
    std::string reason;  // when there is no path
    std::optional<std::filesystem::path> mountPoint;  // of the kelvanefs mount that covers it
    ProcessMark daemon;  // the process that handed out the mount's folder, once known
    bool kernelKeepsOpens = false;  // as that process said
    std::filesystem::path socket{};  // of the kelvanefs mount that covers it
};

// The kelvanefs mounts of this process's mount table and the folder
// descriptors their sockets handed out (asked for once per mount).
//
// Every platform path call asks here, from every worker at once, so the
// common case (no kelvanefs mount anywhere) is one atomic load: no lock, no
// system call. A thread blocks on /proc/self/mountinfo and reloads the table
// when the kernel says it changed; a mount that appears is seen by path calls
// once that thread has run, and at once by `exactly` (the engine's check
// before it touches a file), which asks the kernel itself.
//
// The kernel keeps one "changed since" mark per open descriptor of the
// table, and a poll that reports the change clears it. So each thread that
// asks `exactly` polls a descriptor of its own: polling a shared one, a
// thread could take the change another needed and go on with the old table
// (a mount just made was missed: two of 120 runs of the two mount tests that
// check it, beside the other mount tests). A thread that sees no change on
// its own descriptor knows the table was read after its last look: every
// read replaces the table under the lock, and the newest read wins.
//
// The table and the descriptors are one snapshot, replaced whole under the
// lock; a reader holds the lock only to take the snapshot, so the workers of
// a bulk run, which all ask here for every call, seldom wait for each other.
// (A lock-free pointer would leave a child forked mid-read with its lock bit
// set; the lock is taken across a fork.)
class MountResolver {
public:
    MountResolver()
    {
        // A forked child has no watcher thread and shares the parent's
        // descriptors (polling or reading them would take the parent's change
        // events): it starts afresh at its first call, and each thread's own
        // descriptor is opened again. The lock keeps the table whole across
        // the fork.
        ::pthread_atfork([] { resolver().mutex_.lock(); }, [] { resolver().mutex_.unlock(); },
                         [] {
                             MountResolver& self = resolver();
                             self.watching_.store(false, std::memory_order_relaxed);
                             self.started_.store(false, std::memory_order_relaxed);
                             self.generation_.fetch_add(1, std::memory_order_relaxed);
                             self.watch_.reset();
                             self.mutex_.unlock();
                         });
    }

    // `exactly`: the table as it is now, not as the watcher last saw it.
    Reach resolve(const std::filesystem::path& path, bool exactly)
    {
        if (!started_.load(std::memory_order_acquire))
            start();
        const bool caughtUp = exactly || !watching_.load(std::memory_order_acquire);
        if (caughtUp)
            catchUp();
        Reach reach = reachNow(path);
        // The table as the watcher last saw it may be behind in two ways
        // that would fail the call. A path no mount covered may have one made
        // over it since, which hides Kelvane's records and temporary files (a
        // daemon killed during a run, and its mount made again while the
        // run's files were at work): once a kelvanefs mount was seen, such a
        // path costs a look at the table (one poll while it has not changed).
        // And a mount that cannot be reached may have gone a moment ago (its
        // daemon ended as it was unmounted), leaving the path in a plain
        // folder. Either is looked up again only if the table changed.
        const bool mayBeBehind =
            (!reach.mountPoint && everMounted_.load(std::memory_order_acquire)) || !reach.path;
        if (!caughtUp && mayBeBehind && catchUp())
            reach = reachNow(path);
        return reach;
    }

private:
    Reach reachNow(const std::filesystem::path& path)
    {
        if (!mounted_.load(std::memory_order_acquire))
            return {path, {}, std::nullopt, {}};
        const std::string text = absoluteNormalPath(path).native();
        if (auto reach = reachThrough(*current(), path, text))
            return std::move(*reach);
        // A mount not asked for its folder yet.
        std::lock_guard lock(mutex_);
        const std::shared_ptr<const Snapshot> known = snapshot_;
        if (auto reach = reachThrough(*known, path, text))
            return std::move(*reach);
        const auto mount = kelvanefsMountOf(known->table, text);
        // A daemon that did not answer is not asked again for every call.
        const std::filesystem::path socket = kelvanefsSocketOf(*mount);
        if (const auto silence = silences().of(mount->mountPoint, {}))
            return {std::nullopt, notAnsweringReason(mount->mountPoint, *silence), mount->mountPoint, {}, false, socket};
        SocketAnswer answer = askSocket(socket);
        if (!answer.folder && (answer.listenerStopped || answer.timedOut)) {
            silences().note(mount->mountPoint, answer.listener, answer.listenerStopped, false);
            return {std::nullopt,
                    notAnsweringReason(mount->mountPoint, {answer.listener, {}, 0, answer.listenerStopped}),
                    mount->mountPoint,
                    {},
                    false,
                    socket};
        }
        if (!answer.folder)
            return {std::nullopt,
                    "the kelvanefs mount at " + mount->mountPoint.string() + " cannot be reached (socket " +
                        socket.string() + ": " + std::strerror(answer.error) + ")",
                    mount->mountPoint,
                    {},
                    false,
                    socket};
        auto next = std::make_shared<Snapshot>(*known);
        next->descriptors.emplace(mount->mountId,
                                  std::make_shared<const Served>(
                                      Served{std::move(answer.folder), answer.listener, answer.kind == kKernelKeepsOpens}));
        snapshot_ = next;
        return *reachThrough(*next, path, text);
    }

    struct Snapshot;

    std::shared_ptr<const Snapshot> current()
    {
        const std::lock_guard lock(mutex_);
        return snapshot_;
    }

    struct Served {
        UniqueFd folder;
        ProcessMark daemon;
        bool kernelKeepsOpens = false;
    };

    struct Snapshot {
        MountTable table;
        std::vector<int> mounts;  // the kelvanefs ones
        std::map<int, std::shared_ptr<const Served>> descriptors;
    };

    // Where calls for `path` (`text`: its absolute normal form) go: `path`
    // itself when no kelvanefs mount covers it, the path below when its
    // mount's folder is known; nothing when the mount's socket must be asked
    // first.
    static std::optional<Reach> reachThrough(const Snapshot& known, const std::filesystem::path& path,
                                             const std::string& text)
    {
        if (known.mounts.empty())
            return Reach{path, {}, std::nullopt, {}};
        const auto mount = kelvanefsMountOf(known.table, text);
        if (!mount)
            return Reach{path, {}, std::nullopt, {}};
        const auto found = known.descriptors.find(mount->mountId);
        if (found == known.descriptors.end())
            return std::nullopt;
        const std::string& point = mount->mountPoint.native();
        std::string_view relative = std::string_view(text).substr(point == "/" ? 1 : point.size());
        while (!relative.empty() && relative.front() == '/')
            relative.remove_prefix(1);
        return Reach{std::filesystem::path(pathBelow(found->second->folder.get(), relative)), {}, mount->mountPoint,
                     found->second->daemon, found->second->kernelKeepsOpens, kelvanefsSocketOf(*mount)};
    }

    void start()
    {
        std::lock_guard lock(mutex_);
        if (started_.load(std::memory_order_relaxed))
            return;
        // Opened before the table is read: a change after the read is an event.
        watch_.reset(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
        reload();
        if (watch_) {
            try {
                std::thread([this, fd = watch_.get()] { watchChanges(fd); }).detach();
                watching_.store(true, std::memory_order_release);
            } catch (const std::system_error&) {
                // No thread: every call looks at the table itself, as `exactly` does.
            }
        }
        started_.store(true, std::memory_order_release);
    }

    void watchChanges(int fd)
    {
        for (;;) {
            int wait = -1;
            {
                std::lock_guard lock(mutex_);
                wait = retiredWait();
            }
            pollfd event{fd, POLLPRI, 0};
            const int ready = ::poll(&event, 1, wait);
            std::lock_guard lock(mutex_);
            if (ready == 0) {
                dropRetired(snapshot_->table);
                continue;
            }
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0 || (event.revents & POLLNVAL)) {
                watching_.store(false, std::memory_order_release);
                return;
            }
            if (event.revents & (POLLPRI | POLLERR))
                reload();
        }
    }

    // Makes the table at least as new as this moment, as seen by this
    // thread's own descriptor: reread when it reports a change, or when the
    // descriptor is new (it reports only what comes after its opening).
    // Whether the table was read again.
    bool catchUp()
    {
        struct OwnCheck {
            UniqueFd fd;
            unsigned generation = 0;
        };
        thread_local OwnCheck own;
        const unsigned generation = generation_.load(std::memory_order_relaxed) + 1;
        if (own.generation != generation || !own.fd) {
            own.fd.reset(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
            own.generation = generation;
            std::lock_guard lock(mutex_);
            reload();
            return true;
        }
        pollfd event{own.fd.get(), POLLPRI, 0};
        if (::poll(&event, 1, 0) > 0 && (event.revents & (POLLPRI | POLLERR))) {
            std::lock_guard lock(mutex_);
            reload();
            return true;
        }
        return false;
    }

    // Called with the lock held.
    void reload()
    {
        // Reading the table through the watched descriptor acknowledges the change.
        if (watch_) {
            char chunk[4096];
            ::lseek(watch_.get(), 0, SEEK_SET);
            while (::read(watch_.get(), chunk, sizeof chunk) > 0) {
            }
        }
        auto next = std::make_shared<Snapshot>();
        next->table = MountTable::read("/proc").value_or(MountTable{});
        for (const MountEntry& entry : next->table.entries())
            if (entry.fsType == kKelvanefsType)
                next->mounts.push_back(entry.mountId);
        // A descriptor serves new paths only while its mount is there; one
        // of a mount that went stays open a while for the paths already
        // handed out (see Retired).
        const auto now = std::chrono::steady_clock::now();
        for (const auto& [mountId, served] : snapshot_->descriptors) {
            if (std::find(next->mounts.begin(), next->mounts.end(), mountId) != next->mounts.end()) {
                next->descriptors.emplace(mountId, served);
                continue;
            }
            for (const MountEntry& entry : snapshot_->table.entries())
                if (entry.mountId == mountId)
                    retired_.push_back(Retired{served, entry.mountPoint, now});
        }
        dropRetired(next->table);
        const bool mounted = !next->mounts.empty();
        snapshot_ = std::move(next);
        mounted_.store(mounted, std::memory_order_release);
        if (mounted)
            everMounted_.store(true, std::memory_order_release);
    }

    // The descriptor of a mount that left the table, kept open for the
    // paths through it that calls on their way still hold: a worker held up
    // while the mount went and was made again (the keeper heals a dead mount
    // that way) would otherwise reach whatever took its number. Kept while a
    // kelvanefs mount is at its place again (the same folder below), else
    // for kRetiredKept, so that a drive the folder was on can be unmounted.
    struct Retired {
        std::shared_ptr<const Served> served;
        std::filesystem::path mountPoint;
        std::chrono::steady_clock::time_point since;
    };
    static constexpr std::chrono::seconds kRetiredKept{30};
    static constexpr std::size_t kRetiredPerMountPoint = 8;

    static bool mountedAgain(const MountTable& table, const Retired& retired)
    {
        const auto mount = kelvanefsMountOf(table, retired.mountPoint);
        return mount && mount->mountPoint == retired.mountPoint;
    }

    // Called with the lock held; `table` is the newest.
    void dropRetired(const MountTable& table)
    {
        const auto now = std::chrono::steady_clock::now();
        std::map<std::filesystem::path, std::size_t> newer;  // per place, from the newest back
        for (auto it = retired_.end(); it != retired_.begin();) {
            --it;
            const std::size_t count = newer[it->mountPoint]++;
            const bool keep = mountedAgain(table, *it) ? count < kRetiredPerMountPoint : now < it->since + kRetiredKept;
            if (!keep)
                it = retired_.erase(it);
        }
    }

    // How long the watcher may wait before a retired descriptor is due, in
    // milliseconds (-1: none waits for the clock). Called with the lock held.
    int retiredWait() const
    {
        std::optional<std::chrono::steady_clock::time_point> due;
        for (const Retired& retired : retired_)
            if (!mountedAgain(snapshot_->table, retired) && (!due || retired.since + kRetiredKept < *due))
                due = retired.since + kRetiredKept;
        if (!due)
            return -1;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*due - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<std::int64_t>(left.count() + 1, 0));
    }

    std::atomic<bool> started_{false};
    std::atomic<bool> watching_{false};  // a thread reloads the table on every change
    std::atomic<bool> mounted_{false};   // the table holds a kelvanefs mount
    std::atomic<bool> everMounted_{false};  // it has held one since the process started
    std::atomic<unsigned> generation_{0};  // a fork makes every thread's own descriptor stale
    std::mutex mutex_;
    std::shared_ptr<const Snapshot> snapshot_ = std::make_shared<const Snapshot>();  // under the lock
    UniqueFd watch_;  // the watcher thread's
    std::vector<Retired> retired_;  // under the lock, oldest first
};

// Never destroyed: the watcher thread may run until the process ends.
MountResolver& resolver()
{
    static MountResolver* const instance = new MountResolver;
    return *instance;
}

}  // namespace

std::optional<std::filesystem::path> pathForCalls(const std::filesystem::path& path)
{
    Reach reach = resolver().resolve(path, false);
    if (!reach.path)
        errno = ENOTCONN;
    return reach.path;
}

std::optional<std::filesystem::path> kelvanefsMountPointOf(const std::filesystem::path& path)
{
    return resolver().resolve(path, false).mountPoint;
}

std::optional<std::filesystem::path> kelvanefsSocketFor(const std::filesystem::path& path)
{
    Reach reach = resolver().resolve(path, false);
    if (!reach.mountPoint)
        return std::nullopt;
    return std::move(reach.socket);
}

std::optional<std::string> unreachableMountReason(const std::filesystem::path& path)
{
    Reach reach = resolver().resolve(path, true);
    if (reach.path)
        return std::nullopt;
    return reach.reason;
}

MountService mountServiceOf(const std::filesystem::path& path)
{
    const Reach reach = resolver().resolve(path, true);
    if (!reach.mountPoint)
        return {MountService::State::noMount, {}};
    // The folder below stays reachable through a descriptor handed out
    // before the daemon died or stopped: its process tells whether it still
    // serves.
    const DaemonState daemon = reach.path ? daemonOf(*reach.mountPoint, reach.socket, reach.daemon)
                                          : daemonOf(*reach.mountPoint, reach.socket);
    switch (daemon.daemon) {
    case Daemon::serving:
        // Asked for its folder a moment ago and answering now.
        if (!reach.path)
            return {MountService::State::unreachable, *reach.mountPoint};
        return {MountService::State::served, *reach.mountPoint};
    case Daemon::silent:
        return {MountService::State::unreachable, *reach.mountPoint};
    case Daemon::notAnswering:
        return {MountService::State::notAnswering, *reach.mountPoint, daemon.process.pid, daemon.stopped};
    case Daemon::gone:
        return {MountService::State::dead, *reach.mountPoint};
    }
    return {MountService::State::dead, *reach.mountPoint};
}

std::optional<UniqueFd> openAsProgramsDo(const std::filesystem::path& path, int flags)
{
    const Reach reach = resolver().resolve(path, true);
    if (!reach.path || !reach.mountPoint || !reach.kernelKeepsOpens)
        return std::nullopt;
    switch (daemonOf(*reach.mountPoint, reach.socket, reach.daemon).daemon) {
    case Daemon::serving:
        return UniqueFd(::open(path.c_str(), flags | O_CLOEXEC));
    case Daemon::notAnswering: {
        // What programs hold there cannot be seen now: not "nothing".
        UniqueFd none;
        errno = ETIMEDOUT;
        return none;
    }
    case Daemon::silent:
    case Daemon::gone:
        break;
    }
    // A dead daemon's connection may never answer: never through it.
    return std::nullopt;
}

bool callThroughMount(const std::filesystem::path& path, std::function<void()> call)
{
    const Reach reach = resolver().resolve(path, false);
    if (!reach.mountPoint) {
        call();
        return true;
    }
    const std::filesystem::path mountPoint = *reach.mountPoint;
    const ProcessMark daemon = reach.daemon;
    if (silences().of(mountPoint, daemon))
        return false;
    if (daemon.pid > 0 && processStateOf(daemon, nullptr, false) == ProcessState::stopped) {
        silences().note(mountPoint, daemon, true, false);
        return false;
    }
    return runBounded(
        std::move(call), kMountAnswerBound, [&] { silences().note(mountPoint, daemon, false, true); },
        [mountPoint, daemon] { silences().callEnded(mountPoint, daemon); });
}

std::filesystem::path absoluteNormalPath(const std::filesystem::path& path)
{
    std::error_code code;
    std::string text =
        (path.is_absolute() ? path : std::filesystem::current_path(code) / path).lexically_normal().native();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

namespace {

KelvanefsMountHealth healthOf(const MountEntry& entry)
{
    switch (daemonOf(entry.mountPoint, kelvanefsSocketOf(entry)).daemon) {
    case Daemon::serving:
        return KelvanefsMountHealth::live;
    case Daemon::silent:
    case Daemon::notAnswering:
        return KelvanefsMountHealth::socketMissing;
    case Daemon::gone:
        return KelvanefsMountHealth::dead;
    }
    return KelvanefsMountHealth::dead;
}

}  // namespace

bool isOwnKelvanefsMount(const MountEntry& entry)
{
    if (entry.fsType != kKelvanefsType)
        return false;
    const auto owner = entry.optionValue("user_id");
    return owner && *owner == std::to_string(::geteuid());
}

std::vector<KelvanefsMountState> kelvanefsMountStates()
{
    std::vector<KelvanefsMountState> states;
    const MountTable table = MountTable::read("/proc").value_or(MountTable{});
    for (const MountEntry& entry : table.entries())
        if (isOwnKelvanefsMount(entry))
            states.push_back(KelvanefsMountState{entry, healthOf(entry)});
    return states;
}

std::optional<KelvanefsMountState> kelvanefsMountState(const std::filesystem::path& path)
{
    const MountTable table = MountTable::read("/proc").value_or(MountTable{});
    const auto mount = kelvanefsMountOf(table, absoluteNormalPath(path));
    if (!mount)
        return std::nullopt;
    return KelvanefsMountState{*mount, healthOf(*mount)};
}

}  // namespace kelvane::platform
