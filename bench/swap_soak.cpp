// SPDX-License-Identifier: MIT
// A long run of the file exerciser through a kelvanefs mount while the
// engine compresses and decompresses the same file beside it as fast as it
// can: a 4 MiB file per seed, the operations split evenly over the seeds.
// Prints per seed and in total the operations done, the failures (the
// exerciser stops a seed at its first wrong byte, wrong size, failed call
// or SIGBUS, and prints what it was doing) and the swaps made; exits 1
// when a seed failed. Ctrl-C ends the run early with the totals so far.
//
//   swap_soak [--ops N] [--seeds a,b,c] [--reopen K] [--away MS] [--no-swaps] FOLDER
//   --ops     random operations in all (default 1000000)
//   --seeds   the seeds, one run each (default 1,2,3,4,5)
//   --reopen  close and open the file again after K operations (default 20)
//   --away    after each close stay away up to MS milliseconds (default 60):
//             the engine never swaps a file held open for writing, so
//             with --away 0 hardly any swap is made
//   --no-swaps  the exerciser alone through the mount, as a baseline
//   FOLDER    made if missing; kelvanefs is mounted on FOLDER/mount, which
//             is emptied first. $KELVANEFS names another kelvanefs program.

#include "engine/FileCompressionError.h"
#include "fs/TextLines.h"
#include "platform/MountTable.h"
#include "support/exerciser/FileExerciser.h"
#include "support/exerciser/SwapLoop.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kelvane::test::FileExerciser;
using kelvane::test::SwapLoop;

constexpr const char* kUsage = "swap_soak [--ops N] [--seeds a,b,c] [--reopen K] [--away MS] [--no-swaps] FOLDER";

std::atomic<bool> interrupted{false};

void onInterrupt(int) { interrupted = true; }

int run(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool kelvanefsAt(const stdfs::path& point)
{
    const auto table = kelvane::platform::MountTable::read("/proc");
    if (!table)
        return false;
    for (const auto& entry : table->entries())
        if (entry.mountPoint == point && entry.fsType == "fuse.kelvanefs")
            return true;
    return false;
}

// The build's kelvanefs, or the one $KELVANEFS names.
stdfs::path kelvanefsProgram()
{
    if (const char* named = std::getenv("KELVANEFS"); named && *named)
        return named;
    return stdfs::canonical("/proc/self/exe").parent_path().parent_path() / "kelvanefs";
}

// kelvanefs in the foreground, as a child: it ends when unmounted.
class Mount {
public:
    explicit Mount(stdfs::path point) : point_(std::move(point)) {}
    ~Mount() { stop(); }

    bool start()
    {
        const std::string program = kelvanefsProgram().string();
        std::vector<std::string> arguments = {program, "-f", "-o", "auto_unmount", point_.string()};
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            std::fprintf(stderr, "cannot start %s\n", program.c_str());
            return false;
        }
        const auto end = Clock::now() + std::chrono::seconds(30);
        while (!kelvanefsAt(point_)) {
            int status = 0;
            if (Clock::now() > end || ::waitpid(pid_, &status, WNOHANG) == pid_) {
                std::fprintf(stderr, "no kelvanefs mount appeared at %s\n", point_.c_str());
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    void stop()
    {
        if (kelvanefsAt(point_) && run({"fusermount3", "-u", point_.string()}) != 0)
            run({"fusermount3", "-u", "-z", point_.string()});
        if (pid_ > 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }

private:
    stdfs::path point_;
    pid_t pid_ = -1;
};

bool writeFile(const stdfs::path& path, const std::vector<std::uint8_t>& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::size_t put = 0;
    while (put < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + put, bytes.size() - put);
        if (n <= 0)
            break;
        put += static_cast<std::size_t>(n);
    }
    return ::close(fd) == 0 && put == bytes.size();
}

struct Arguments {
    std::uint64_t operations = 1'000'000;
    std::vector<std::uint64_t> seeds = {1, 2, 3, 4, 5};
    int reopenEvery = 20;
    int awayMs = 60;  // a swap of the 4 MiB file takes some 10 to 60 ms
    bool swaps = true;
    stdfs::path folder;
};

bool parseNumber(const char* text, std::uint64_t& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(text, &end, 10);
    return errno == 0 && end != text && *end == '\0';
}

// Parses the arguments; false (with the reason printed) when they are wrong.
bool parse(int argc, char** argv, Arguments& arguments, bool& help)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::uint64_t number = 0;
        if (arg == "-h" || arg == "--help") {
            help = true;
            return true;
        }
        if (arg == "--no-swaps") {
            arguments.swaps = false;
            continue;
        }
        if (arg == "--ops" || arg == "--seeds" || arg == "--reopen" || arg == "--away") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", arg.c_str());
                return false;
            }
            const std::string value = argv[++i];
            if (arg == "--seeds") {
                arguments.seeds.clear();
                for (std::size_t start = 0; start <= value.size();) {
                    const std::size_t comma = std::min(value.find(',', start), value.size());
                    if (!parseNumber(value.substr(start, comma - start).c_str(), number)) {
                        std::fprintf(stderr, "--seeds takes numbers separated by commas: %s\n", value.c_str());
                        return false;
                    }
                    arguments.seeds.push_back(number);
                    start = comma + 1;
                }
                continue;
            }
            if (!parseNumber(value.c_str(), number) || (arg != "--away" && number == 0)) {
                std::fprintf(stderr, "%s takes a number%s: %s\n", arg.c_str(), arg == "--away" ? "" : " above 0",
                             value.c_str());
                return false;
            }
            if (arg == "--ops")
                arguments.operations = number;
            else if (arg == "--reopen")
                arguments.reopenEvery = static_cast<int>(number);
            else
                arguments.awayMs = static_cast<int>(number);
            continue;
        }
        // A folder beginning with '-' is a mistyped option: never filled.
        if (arg.starts_with('-') || !arguments.folder.empty()) {
            std::fprintf(stderr, "unexpected argument: %s\n", arg.c_str());
            return false;
        }
        arguments.folder = arg;
    }
    if (arguments.folder.empty()) {
        std::fprintf(stderr, "no FOLDER given\n");
        return false;
    }
    return true;
}

struct SeedOutcome {
    FileExerciser::Report report;
    std::uint64_t compressions = 0, decompressions = 0, unexpected = 0;
    double seconds = 0;
};

SeedOutcome soak(const stdfs::path& file, std::uint64_t seed, std::uint64_t operations, const Arguments& arguments)
{
    const std::vector<std::uint8_t> initial = kelvane::fs::test::compressibleLines(4u << 20, static_cast<unsigned>(seed));
    SeedOutcome outcome;
    if (!writeFile(file, initial)) {
        std::printf("seed %llu: cannot write %s: %s\n", static_cast<unsigned long long>(seed), file.c_str(),
                    std::strerror(errno));
        outcome.report.seed = seed;
        outcome.report.failure = FileExerciser::Failure{seed, {}, "the file could not be made", {}};
        return outcome;
    }
    FileExerciser::Options options;
    options.seed = seed;
    options.operations = operations;
    options.reopenEvery = arguments.reopenEvery;
    options.awayAfterClose = std::chrono::milliseconds(arguments.awayMs);
    options.maxSize = 6u << 20;
    options.maxLength = 64u << 10;
    options.stop = &interrupted;
    const auto start = Clock::now();
    std::optional<SwapLoop> swapping;
    if (arguments.swaps)
        swapping.emplace(file, SwapLoop::Mode::compressAndDecompress);
    const auto swapsSoFar = [&] { return swapping ? swapping->swaps() : 0; };
    auto lastNote = start;
    options.beforeEach = [&](const FileExerciser::Operation& op) {
        if (Clock::now() - lastNote < std::chrono::seconds(30))
            return;
        lastNote = Clock::now();
        std::printf("  seed %llu: %llu operations, %llu swaps so far\n", static_cast<unsigned long long>(seed),
                    static_cast<unsigned long long>(op.index), static_cast<unsigned long long>(swapsSoFar()));
    };
    FileExerciser exerciser(file, initial, options);
    outcome.report = exerciser.run();
    if (swapping) {
        swapping->stop();
        outcome.compressions = swapping->compressions();
        outcome.decompressions = swapping->decompressions();
        outcome.unexpected = swapping->unexpected().size();
    }
    outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("seed %llu: %llu operations in %.1f s, %s; swaps: %s\n", static_cast<unsigned long long>(seed),
                static_cast<unsigned long long>(outcome.report.operations), outcome.seconds,
                outcome.report.failure ? "1 failure" : "0 failures",
                swapping ? swapping->summary().c_str() : "none (--no-swaps)");
    std::printf("  %s\n", outcome.report.summary().c_str());
    if (outcome.report.failure)
        std::printf("%s", outcome.report.failure->description().c_str());
    return outcome;
}

}  // namespace

int main(int argc, char* argv[])
{
    Arguments arguments;
    bool help = false;
    if (!parse(argc, argv, arguments, help) || help) {
        std::fprintf(help ? stdout : stderr, "usage: %s\n", kUsage);
        return help ? 0 : 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);

    const stdfs::path point = stdfs::absolute(arguments.folder) / "mount";
    if (kelvanefsAt(point))
        run({"fusermount3", "-u", point.string()});
    std::error_code error;
    stdfs::remove_all(point, error);
    stdfs::create_directories(point, error);
    if (error) {
        std::fprintf(stderr, "cannot make %s: %s\n", point.c_str(), error.message().c_str());
        return 1;
    }
    Mount mount(point);
    if (!mount.start())
        return 1;

    const std::uint64_t perSeed = std::max<std::uint64_t>(1, arguments.operations / arguments.seeds.size());
    std::printf("swap_soak: %llu operations per seed over %zu seeds, reopen every %d, away up to %d ms, %s, on %s\n",
                static_cast<unsigned long long>(perSeed), arguments.seeds.size(), arguments.reopenEvery, arguments.awayMs,
                arguments.swaps ? "the engine swapping" : "no swaps", point.c_str());
    std::uint64_t operations = 0, failures = 0, compressions = 0, decompressions = 0, unexpected = 0;
    double seconds = 0;
    for (const std::uint64_t seed : arguments.seeds) {
        if (interrupted)
            break;
        const SeedOutcome outcome = soak(point / ("soak-" + std::to_string(seed) + ".txt"), seed, perSeed, arguments);
        operations += outcome.report.operations;
        failures += outcome.report.failure ? 1 : 0;
        compressions += outcome.compressions;
        decompressions += outcome.decompressions;
        unexpected += outcome.unexpected;
        seconds += outcome.seconds;
    }
    std::printf("total: %llu operations in %.1f s, %llu seeds failed, %llu swaps (%llu compressions, %llu "
                "decompressions), %llu engine failures other than refusals%s\n",
                static_cast<unsigned long long>(operations), seconds, static_cast<unsigned long long>(failures),
                static_cast<unsigned long long>(compressions + decompressions),
                static_cast<unsigned long long>(compressions), static_cast<unsigned long long>(decompressions),
                static_cast<unsigned long long>(unexpected), interrupted ? " (interrupted)" : "");
    mount.stop();
    return failures == 0 && unexpected == 0 ? 0 : 1;
}
