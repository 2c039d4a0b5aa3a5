// SPDX-License-Identifier: MIT
// Figures of the operations layer, printed (not a test):
//  1. loading and inspecting a generated folder of 100,000 files, against
//     `du -s` on the same tree in the same run (goal: at most 2.0 times);
//  2. DerivedAggregates::compute over the 100,000 rows (goal: under 100 ms);
//  3. bulk compression of the corpus copied 4 times, 8 workers
//     against 1 (goal: at least 7 times faster on 8 cores);
//  4. a bulk compression of 1,000 files started from the window model with
//     the progress sheet live, against the same run without a window (goal:
//     the window costs at most 5 % of the throughput);
//  5. ("system" only) a tree of 30,000+ real files copied from the system's
//     folders (documentation, manual pages, Python's library, translations:
//     three in four of them compressed already and not shrinking), three
//     times: the headless run over it registered as a folder, its wall time
//     against its CPU time (goal: at most 1.25 times), and the window's bulk
//     run with 1 and 8 workers (goals: 8 workers keep 6 cores busy and are 6
//     times faster than 1).
// Usage: operations_bench [work folder] [load | bulk | window | system]
//   (default folder $TMPDIR/kelvane-operations-bench, else /tmp/...; the
//   generated trees are kept there and reused by later runs; "load" stops
//   after 1, "bulk" runs only 3, three times, "window" runs only 4, "system"
//   only 5)
// The engine refuses to compress where no kelvanefs mount serves a file; the
// benchmark measures the engine, not the mount, and turns that rule off.

#include "BenchCorpus.h"
#include "BenchStatistics.h"
#include "BenchUsage.h"

#include "codec/LzfseEncoder.h"
#include "operations/bulk/BulkOperationRunner.h"
#include "operations/bulk/HeadlessAutoRecompressRunner.h"
#include "operations/mounts/MountKeeper.h"
#include "engine/Eligibility.h"
#include "operations/rows/DerivedAggregates.h"
#include "operations/rows/FileStatusCache.h"
#include "operations/windows/MainWindowModel.h"
#include "discovery/SecurityScopedBookmark.h"
#include "store/ModelContainer.h"
#include "store/RegisteredItem.h"
#include "platform/DecmpfsFormat.h"
#include "ui/sheets/OperationProgressSheet.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace kelvane;
using SteadyClock = std::chrono::steady_clock;
using kelvane::bench::median;

namespace {

constexpr std::uint32_t kSeed = 20240611;
constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 1000;
// What 8 workers should reach against 1 in the bulk compression, printed by
// both runs that measure it.
constexpr double kBulkSpeedupGoal = 6.0;

double secondsSince(SteadyClock::time_point start)
{
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

void writeFile(const fs::path& path, std::size_t size, std::uint8_t fill)
{
    std::ofstream out(path, std::ios::binary);
    std::string block(std::min<std::size_t>(size, 65536), static_cast<char>(fill));
    for (std::size_t left = size; left > 0;) {
        const std::size_t n = std::min(left, block.size());
        out.write(block.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
}

void generateTree(const fs::path& tree)
{
    const fs::path marker = tree / (".generated-" + std::to_string(kSeed));
    if (fs::exists(marker))
        return;
    fs::remove_all(tree);
    std::printf("generating %d files (seed %u)...\n", kFolders * kFilesPerFolder, kSeed);
    std::fflush(stdout);
    std::mt19937 rng(kSeed);
    std::uniform_int_distribution<int> bucket(0, 99);
    const auto start = SteadyClock::now();
    for (int d = 0; d < kFolders; ++d) {
        const fs::path folder = tree / ("dir" + std::to_string(d));
        fs::create_directories(folder);
        for (int f = 0; f < kFilesPerFolder; ++f) {
            const int b = bucket(rng);
            const std::size_t size = b < 80 ? 100 + rng() % 3900 : (b < 99 ? 4096 + rng() % 28672 : 32768 + rng() % 229376);
            static const char* extensions[] = {".txt", ".json", ".swift", ".jpg", ".bin", ".log", ".dylib", ""};
            writeFile(folder / ("f" + std::to_string(f) + extensions[rng() % 8]), size,
                      static_cast<std::uint8_t>('a' + rng() % 26));
        }
    }
    std::ofstream(marker) << "seed " << kSeed << "\n";
    std::printf("generated in %.1f s\n", secondsSince(start));
}

double timeDu(const fs::path& tree)
{
    const std::string command = "du -s '" + tree.string() + "' > /dev/null";
    const auto start = SteadyClock::now();
    if (std::system(command.c_str()) != 0)
        std::printf("du failed\n");
    return secondsSince(start);
}

// Runs the event loop until `done`, blocking between events as the
// application's own loop does. processEvents with a time limit never blocks:
// looping on it spun the main thread (100,000 polls per load), taking a core
// from the workers being measured.
bool waitFor(const std::function<bool()>& done)
{
    QTimer tick;
    tick.start(20);  // wakes the loop to look at `done` even when nothing else does
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return true;
}

void copyCorpus(const fs::path& to, std::vector<operations::DisplayRow>& rows)
{
    fs::remove_all(to);
    rows.clear();
    for (int copy = 0; copy < 4; ++copy) {
        const fs::path folder = to / ("copy" + std::to_string(copy));
        fs::create_directories(folder);
        for (const fs::path& source : kelvane::bench::corpusFiles()) {
            const fs::path target = folder / source.filename();
            fs::copy_file(source, target);
            fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
            operations::DisplayRow row;
            row.id = operations::RowId::child({}, target);
            row.displayName = target.filename().string();
            row.url = target;
            row.logicalSize = fs::file_size(target);
            rows.push_back(row);
        }
    }
    // The copies reach the disk now, so that no run pays for writing them back.
    ::sync();
    // Largest first, as a user's selection sorted by size would hand them over.
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return *a.logicalSize > *b.logicalSize; });
}

double processCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// CPU seconds the process used during the last compressDirect: beside the
// wall time it tells the workers' own cost from a machine too busy to run
// them all at once.
double lastRunCpuSeconds = 0;

// Where the workers' time went in the last compressDirect, summed over them
// (from /proc/thread-self/schedstat): running, waiting for a core (other
// processes on the machine), and blocked (locks, I/O, fsync).
struct WorkerTime {
    double running = 0, waitingForCore = 0, blocked = 0;
    // The run's length had no other process wanted the cores: each file's own
    // time (running + blocked, measured in this run, so contention between
    // the workers stays in), handed out in order to the first free worker.
    double ownLength = 0;
};
WorkerTime lastRunWorkerTime;

// The end of the last compressDirect, in seconds from its start: when the
// first worker found no file left (from then on fewer workers than cores are
// busy), when the last did, and when every commit had returned.
struct RunTail {
    double firstOutOfFiles = 0, lastOutOfFiles = 0, end = 0;
};
RunTail lastRunTail;

// The page faults of the last compressDirect: the process's, and the
// workers' own in every file but their first, summed: a worker that reuses
// its memory makes none once it has its buffers.
struct RunFaults {
    long process = 0, steadyWorkers = 0;
};
RunFaults lastRunFaults;

long pageFaults(int who)
{
    rusage usage{};
    ::getrusage(who, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// Read twice for every file: the thread keeps the file open, so the
// benchmark's own look costs one read, not an open and a close.
std::pair<double, double> threadSchedstat()
{
    struct Own {
        int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
        ~Own() { ::close(fd); }
    };
    thread_local const Own own;
    char text[128];
    const ssize_t got = ::pread(own.fd, text, sizeof text - 1, 0);
    text[std::max<ssize_t>(got, 0)] = '\0';
    char* end = nullptr;
    const unsigned long long running = std::strtoull(text, &end, 10);
    const unsigned long long waiting = std::strtoull(end, nullptr, 10);
    return {static_cast<double>(running) / 1e9, static_cast<double>(waiting) / 1e9};
}

// Every file through the runner's per-file worker on `workers` threads.
double compressDirect(const std::vector<operations::DisplayRow>& rows, int workers)
{
    std::atomic<std::size_t> next{0};
    const double cpuStart = processCpuSeconds();
    const long faultsStart = pageFaults(RUSAGE_SELF);
    std::atomic<long> steadyFaults{0};
    const auto start = SteadyClock::now();
    std::vector<std::thread> threads;
    std::vector<WorkerTime> times(static_cast<std::size_t>(workers));
    std::vector<double> ownTimes(rows.size());
    std::vector<double> outOfFiles(static_cast<std::size_t>(workers));
    for (int i = 0; i < workers; ++i) {
        threads.emplace_back([&, i] {
            const auto begin = threadSchedstat();
            const auto began = SteadyClock::now();
            // As the runner's workers do: one batch of commits per worker.
            engine::SwapBatch batch(operations::BulkOperationRunner::batchLimits, engine::SwapBatch::Committing::behind);
            long afterFirstFile = -1;
            for (std::size_t index; (index = next.fetch_add(1)) < rows.size();) {
                const auto fileBegin = threadSchedstat();
                const auto fileBegan = SteadyClock::now();
                operations::BulkOperationRunner::processFile(rows[index], operations::ActiveOperation::Kind::compress,
                                                             batch, [](operations::BulkOperationRunner::FileOutcome) {});
                ownTimes[index] = secondsSince(fileBegan) - (threadSchedstat().second - fileBegin.second);
                if (afterFirstFile < 0)
                    afterFirstFile = pageFaults(RUSAGE_THREAD);
            }
            outOfFiles[static_cast<std::size_t>(i)] = secondsSince(start);
            if (afterFirstFile >= 0)
                steadyFaults += pageFaults(RUSAGE_THREAD) - afterFirstFile;
            batch.commit();
            const auto end = threadSchedstat();
            WorkerTime& t = times[static_cast<std::size_t>(i)];
            t.running = end.first - begin.first;
            t.waitingForCore = end.second - begin.second;
            t.blocked = secondsSince(began) - t.running - t.waitingForCore;
        });
    }
    for (auto& t : threads)
        t.join();
    lastRunCpuSeconds = processCpuSeconds() - cpuStart;
    lastRunFaults = {pageFaults(RUSAGE_SELF) - faultsStart, steadyFaults.load()};
    lastRunTail = {*std::min_element(outOfFiles.begin(), outOfFiles.end()),
                   *std::max_element(outOfFiles.begin(), outOfFiles.end()), secondsSince(start)};
    lastRunWorkerTime = {};
    for (const WorkerTime& t : times) {
        lastRunWorkerTime.running += t.running;
        lastRunWorkerTime.waitingForCore += t.waitingForCore;
        lastRunWorkerTime.blocked += t.blocked;
    }
    std::vector<double> freeAt(static_cast<std::size_t>(workers), 0.0);
    for (const double own : ownTimes)
        *std::min_element(freeAt.begin(), freeAt.end()) += own;
    lastRunWorkerTime.ownLength = *std::max_element(freeAt.begin(), freeAt.end());
    if (std::getenv("KELVANE_BENCH_FILES")) {
        for (std::size_t i = 0; i < rows.size(); ++i)
            std::printf("  %s/%s %.1f ms\n", rows[i].url.parent_path().filename().c_str(), rows[i].displayName.c_str(),
                        ownTimes[i] * 1000);
    }
    return secondsSince(start);
}

// The same files encoded in memory by the raw encoder, in 64 KiB chunks as
// the engine hands them over: how much more work 8 threads do than 1 in the
// same time on this machine, with no file system, store or runner around
// the codec. What the workers can reach at best; on the 8-core machines
// here it read 5.5-7.4x, and a plain cipher loop (openssl speed -multi 8,
// aes-128-ctr) 6.7-6.8x: the cores do not each keep their one-thread speed
// when all of them run.
double encoderScaling()
{
    std::vector<std::vector<std::uint8_t>> files;
    for (const fs::path& path : kelvane::bench::corpusFiles())
        files.push_back(kelvane::bench::readWholeFile(path));
    const auto encodeAll = [&] {
        std::vector<std::uint8_t> out(codec::lzfseEncodeBound(decmpfs::blockSize));
        for (const auto& file : files)
            for (std::size_t at = 0; at < file.size(); at += decmpfs::blockSize) {
                const std::size_t length = std::min<std::size_t>(decmpfs::blockSize, file.size() - at);
                codec::lzfseEncode(std::span(file.data() + at, length), out);
            }
    };
    const auto timed = [&](int threads) {
        const auto start = SteadyClock::now();
        std::vector<std::thread> running;
        for (int i = 0; i < threads; ++i)
            running.emplace_back(encodeAll);
        for (auto& thread : running)
            thread.join();
        return secondsSince(start);
    };
    const double one = timed(1);
    return 8 * one / timed(8);
}

double loadAverage()
{
    double load[1] = {0};
    return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

// 3. alone: 1 worker against 8, three times in turn, with the CPU time of each.
void timeBulkScaling(const fs::path& base)
{
    std::vector<operations::DisplayRow> rows;
    for (int round = 0; round < 3; ++round) {
        copyCorpus(base / "bulk", rows);
        const double one = compressDirect(rows, 1);
        const double oneCpu = lastRunCpuSeconds;
        const WorkerTime oneTime = lastRunWorkerTime;
        const RunFaults oneFaults = lastRunFaults;
        copyCorpus(base / "bulk", rows);
        const double eight = compressDirect(rows, 8);
        const double eightCpu = lastRunCpuSeconds;
        const WorkerTime eightTime = lastRunWorkerTime;
        const RunTail eightTail = lastRunTail;
        const RunFaults eightFaults = lastRunFaults;
        std::printf("bulk %zu files: 1 worker %.2f s (cpu %.2f s; running %.2f, waiting for a core %.2f, blocked "
                    "%.2f), 8 workers %.2f s (cpu %.2f s, %.1f cores busy; summed over workers running %.2f, waiting "
                    "for a core %.2f, blocked %.2f), speed-up %.2fx (goal >= %.0fx); without the waits for a core "
                    "%.2fx\n",
                    rows.size(), one, oneCpu, oneTime.running, oneTime.waitingForCore, oneTime.blocked, eight,
                    eightCpu, eightCpu / eight, eightTime.running, eightTime.waitingForCore, eightTime.blocked,
                    one / eight, kBulkSpeedupGoal, oneTime.ownLength / eightTime.ownLength);
        std::printf("  8 workers' tail: the first out of files at %.3f s, the last at %.3f s, every commit returned at "
                    "%.3f s; load %.1f\n",
                    eightTail.firstOutOfFiles, eightTail.lastOutOfFiles, eightTail.end, loadAverage());
        std::printf("  page faults: 1 worker %ld (after its first file %ld), 8 workers %ld (after their first files "
                    "%ld)\n",
                    oneFaults.process, oneFaults.steadyWorkers, eightFaults.process, eightFaults.steadyWorkers);
        std::printf("  the raw encoder on the same files in memory: 8 threads do %.2fx the work of 1 in the same time\n",
                    encoderScaling());
        std::fflush(stdout);
    }
    fs::remove_all(base / "bulk");
}

// 1,000 text files of 20 to 200 KB, the same bytes at every call.
std::vector<operations::DisplayRow> writeTextFiles(const fs::path& folder)
{
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::mt19937 rng(kSeed);
    static const char* words[] = {"alpha ", "kelvane ", "archive ", "folder ", "status ", "row ", "\n", "the "};
    std::vector<operations::DisplayRow> rows;
    for (int i = 0; i < 1000; ++i) {
        const fs::path path = folder / ("t" + std::to_string(i) + ".txt");
        const std::size_t size = 20000 + rng() % 180000;
        std::string text;
        text.reserve(size + 16);
        while (text.size() < size)
            text += words[rng() % std::size(words)];
        std::ofstream(path, std::ios::binary) << text;
        operations::DisplayRow row;
        row.id = operations::RowId::child({}, path);
        row.displayName = path.filename().string();
        row.url = path;
        row.logicalSize = text.size();
        rows.push_back(row);
    }
    ::sync();
    return rows;
}

double mainThreadCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// 4. The same 1,000-file run, with and without the progress sheet on screen
// (offscreen), alternately, 5 times each; the medians are compared. Besides
// the wall time (noisy on a shared machine) the main thread's own CPU time is
// compared: the sheet's work is all there, and it is what could hold up the
// recording of the workers' results.
void timeWindowCost(const fs::path& base, operations::MainWindowModel& model)
{
    QWidget window;
    window.resize(1000, 700);
    window.show();
    bool withSheet = false;
    QObject::connect(&model, &operations::MainWindowModel::operationProgressChanged, &window, [&] {
        if (!withSheet || !model.operationProgress())
            return;
        auto* sheet = new ui::OperationProgressSheet(model.operationProgress(), true, &window);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->setWindowModality(Qt::WindowModal);
        sheet->open();
    });
    std::vector<double> plain;
    std::vector<double> live;
    std::vector<double> plainCpu;
    std::vector<double> liveCpu;
    std::uint64_t bytes = 0;
    int refreshes = 0;
    for (int round = 0; round < 10; ++round) {
        withSheet = round % 2 == 1;
        const std::vector<operations::DisplayRow> rows = writeTextFiles(base / "window");
        bytes = 0;
        for (const auto& row : rows)
            bytes += *row.logicalSize;
        const auto start = SteadyClock::now();
        const double cpu = mainThreadCpuSeconds();
        model.startOperation(operations::ActiveOperation::Kind::compress, rows);
        const auto progress = model.operationProgress();
        waitFor([&] { return progress->isFinished(); });
        (withSheet ? live : plain).push_back(secondsSince(start));
        (withSheet ? liveCpu : plainCpu).push_back(mainThreadCpuSeconds() - cpu);
        if (auto* sheet = window.findChild<ui::OperationProgressSheet*>()) {
            refreshes = sheet->refreshCount();
            sheet->dismiss();
            delete sheet;
        }
        model.setOperationProgress(nullptr);
    }
    const double mb = static_cast<double>(bytes) / 1e6;
    const double a = median(plain);
    const double b = median(live);
    const double cpuA = median(plainCpu);
    const double cpuB = median(liveCpu);
    std::printf("bulk compression of 1000 files (%.1f MB) from the window model: without a window %.2f s (%.1f MB/s), "
                "with the progress sheet live %.2f s (%.1f MB/s, %d redraws); the window costs %.1f %% of the "
                "throughput (goal <= 5 %%); main thread CPU %.3f s without, %.3f s with the sheet: the sheet's own "
                "work is %.1f %% of the run\n",
                mb, a, mb / a, b, mb / b, refreshes, (1.0 - a / b) * 100.0, cpuA, cpuB, (cpuB - cpuA) / b * 100.0);
    fs::remove_all(base / "window");
}


// 5. The system tree.
constexpr std::size_t kSystemTreeGoal = 30000;
const char* const kSystemSources[] = {"/usr/share/doc", "/usr/share/man", "/usr/lib/python3.11", "/usr/share/locale",
                                      "/usr/share/i18n", "/usr/share/perl"};

// The regular files of the system's folders, copied once under `tree` with
// their times (the headless run leaves files changed in the last 30 minutes
// alone), until there are kSystemTreeGoal of them; kept for later runs.
void makeSystemTree(const fs::path& tree)
{
    const fs::path marker = tree / ".complete";
    if (fs::exists(marker))
        return;
    fs::remove_all(tree);
    fs::create_directories(tree);
    std::size_t files = 0;
    for (const char* source : kSystemSources) {
        if (files >= kSystemTreeGoal || !fs::is_directory(source))
            continue;
        const fs::path target = tree / fs::path(source).relative_path();
        fs::create_directories(target.parent_path());
        const std::string command = "cp -a --no-preserve=ownership '" + std::string(source) + "' '" +
                                    target.parent_path().string() + "/'";
        if (std::system(command.c_str()) != 0)
            std::printf("copying %s failed in part\n", source);
        for (const auto& entry : fs::recursive_directory_iterator(target))
            files += entry.is_regular_file() && !entry.is_symlink() ? 1 : 0;
    }
    // Links would lead the runs out of the tree.
    const std::string dropLinks = "find '" + tree.string() + "' -type l -delete";
    if (std::system(dropLinks.c_str()) != 0)
        std::printf("removing links failed\n");
    std::ofstream(marker) << files << "\n";
}

struct TreeFigures {
    std::size_t files = 0;
    std::uint64_t bytes = 0;
};

TreeFigures treeFigures(const fs::path& tree)
{
    TreeFigures figures;
    for (const auto& entry : fs::recursive_directory_iterator(tree)) {
        if (!entry.is_regular_file() || entry.path().filename() == ".complete")
            continue;
        ++figures.files;
        figures.bytes += entry.file_size();
    }
    return figures;
}

// A fresh uncompressed copy of the tree, on the disk before the run begins.
void copyTree(const fs::path& from, const fs::path& to)
{
    fs::remove_all(to);
    const std::string command = "cp -a '" + from.string() + "' '" + to.string() + "'";
    if (std::system(command.c_str()) != 0)
        std::printf("copying the tree failed\n");
    ::sync();
}

std::vector<operations::DisplayRow> rowsOf(const fs::path& tree)
{
    std::vector<operations::DisplayRow> rows;
    for (const auto& entry : fs::recursive_directory_iterator(tree)) {
        if (!entry.is_regular_file() || entry.is_symlink() || entry.path().filename() == ".complete")
            continue;
        operations::DisplayRow row;
        row.id = operations::RowId::child({}, entry.path());
        row.displayName = entry.path().filename().string();
        row.url = entry.path();
        row.logicalSize = entry.file_size();
        rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return *a.logicalSize > *b.logicalSize; });
    return rows;
}

std::string fileSystemType(const fs::path& path)
{
    struct statfs info {};
    if (::statfs(path.c_str(), &info) != 0)
        return "unknown";
    switch (static_cast<unsigned long>(info.f_type)) {
        case 0xEF53: return "ext4";
        case 0x58465342: return "xfs";
        case 0x9123683E: return "btrfs";
        case 0x01021994: return "tmpfs";
        default: return "other";
    }
}

// The headless run over `tree` registered as a folder: wall and CPU seconds.
std::pair<double, double> timeHeadless(const fs::path& tree, const fs::path& home)
{
    const fs::path storeFile = home / "headless.sqlite";
    fs::remove(storeFile);
    auto container = store::ModelContainer::open({storeFile});
    auto item = std::make_shared<store::RegisteredItem>(store::Uuid::random(),
                                                        discovery::SecurityScopedBookmark::createBookmark(tree),
                                                        "folder", true, std::chrono::system_clock::now(), "system");
    container->mainContext().insert(item);
    container->mainContext().save();
    std::FILE* out = std::tmpfile();
    const double cpuStart = processCpuSeconds();
    const auto start = SteadyClock::now();
    // As with the mount rule: the run is told the folder is served, so no
    // kelvanefs mount is made for it.
    const auto served = [](const fs::path& item, discovery::ItemKind) -> operations::MountOutcome {
        return operations::MountServed{item};
    };
    operations::HeadlessAutoRecompressRunner(container, out, out, served).run();
    const double wall = secondsSince(start);
    const double cpu = processCpuSeconds() - cpuStart;
    // Its own summary, last of what it wrote: what it did, to be seen beside the times.
    std::rewind(out);
    std::string line, last;
    for (char buffer[4096]; std::fgets(buffer, sizeof buffer, out);) {
        line += buffer;
        if (line.ends_with('\n')) {
            last = line;
            line.clear();
        }
    }
    std::printf("  %s", last.c_str());
    std::fclose(out);
    return {wall, cpu};
}

void timeSystemTree(const fs::path& base, const fs::path& home)
{
    const fs::path tree = base / "system-tree";
    const fs::path work = base / "system-work";
    makeSystemTree(tree);
    const TreeFigures figures = treeFigures(tree);
    std::printf("system tree: %zu files, %.1f MB, on %s (%s); the mount rule is off\n", figures.files,
                static_cast<double>(figures.bytes) / 1e6, fileSystemType(base).c_str(), tree.c_str());
    std::fflush(stdout);
    for (int round = 0; round < 3; ++round) {
        copyTree(tree, work);
        const double loadBefore = loadAverage();
        const auto [wall, cpu] = timeHeadless(work, home);
        std::printf("headless run: wall %.2f s, cpu %.2f s, wall/cpu %.2f (goal <= 1.25); load %.1f\n", wall, cpu,
                    wall / cpu, loadBefore);
        std::fflush(stdout);

        copyTree(tree, work);
        std::vector<operations::DisplayRow> rows = rowsOf(work);
        const double oneLoad = loadAverage();
        const double one = compressDirect(rows, 1);
        const double oneCpu = lastRunCpuSeconds;
        const WorkerTime oneTime = lastRunWorkerTime;
        copyTree(tree, work);
        rows = rowsOf(work);
        const double eightLoad = loadAverage();
        const double eight = compressDirect(rows, 8);
        const double eightCpu = lastRunCpuSeconds;
        const WorkerTime eightTime = lastRunWorkerTime;
        std::printf("window's bulk run over %zu files: 1 worker %.2f s (cpu %.2f s; blocked %.2f), 8 workers %.2f s "
                    "(cpu %.2f s, %.1f cores busy, goal >= 6; summed over workers running %.2f, waiting for a core "
                    "%.2f, blocked %.2f), speed-up %.2fx (goal >= %.0fx); load %.1f and %.1f\n",
                    rows.size(), one, oneCpu, oneTime.blocked, eight, eightCpu, eightCpu / eight, eightTime.running,
                    eightTime.waitingForCore, eightTime.blocked, one / eight, kBulkSpeedupGoal, oneLoad, eightLoad);
        std::fflush(stdout);
    }
    fs::remove_all(work);
}

// A home folder of the benchmark's own under `base`, made afresh, with the
// XDG folders in it.
fs::path isolatedHome(const fs::path& base)
{
    const fs::path home = base / "home";
    fs::remove_all(home);
    fs::create_directories(home / ".config");
    fs::create_directories(home / ".local/share");
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (home / ".local/state").c_str(), 1);
    return home;
}

// 1. Loading and inspecting the tree against du, both on a warm cache; the
// number of rows loaded.
std::size_t timeLoadAndInspect(const fs::path& tree, store::ModelContainer& container, operations::MainWindowModel& model)
{
    timeDu(tree);
    const double du = timeDu(tree);
    auto item = std::make_shared<store::RegisteredItem>(store::Uuid::random(),
                                                        discovery::SecurityScopedBookmark::createBookmark(tree),
                                                        "folder", true, std::chrono::system_clock::now(), "tree");
    container.mainContext().insert(item);
    container.mainContext().save();
    model.setItems({item});
    const auto start = SteadyClock::now();
    const operations::TaskHandle load = model.loadAllFolderChildren();
    waitFor([&] { return load.isFinished(); });
    const double loadSeconds = secondsSince(start);
    const auto rows = model.folderChildren().at(item->id())->size();
    const double duAfter = timeDu(tree);
    std::printf("load+inspect: %zu files in %.3f s (%.0f files/s); du -s %.3f s before, %.3f s after; ratio %.2f (goal <= 2.0)\n",
                rows, loadSeconds, rows / loadSeconds, du, duAfter, loadSeconds / std::min(du, duAfter));
    return rows;
}

// 2. Derived rows over the loaded folder, unfiltered and filtered.
void timeDerivedRows(const operations::MainWindowModel& model, std::size_t rows)
{
    const operations::DerivedAggregates::Input input = model.derivedInput();
    const auto timeCompute = [](const operations::DerivedAggregates::Input& in) {
        std::vector<double> runs;
        std::size_t shown = 0;
        for (int i = 0; i < 7; ++i) {
            const auto s = SteadyClock::now();
            const auto result = operations::DerivedAggregates::compute(in);
            runs.push_back(secondsSince(s) * 1000);
            shown = result.rows.empty() || !result.rows[0].children ? 0 : result.rows[0].children->size();
        }
        std::sort(runs.begin(), runs.end());
        return std::make_pair(runs[runs.size() / 2], shown);
    };
    const double plainMs = timeCompute(input).first;
    auto filtered = input;
    filtered.statusFilter = operations::CompressionStatusFilter::uncompressed;
    filtered.sizeFilter = operations::SizeRangeFilter::small;
    filtered.minStars = 3;
    const auto [filteredMs, filteredRows] = timeCompute(filtered);
    std::printf("DerivedAggregates::compute over %zu rows: %.1f ms unfiltered, %.1f ms with status, size and stars "
                "filters (%zu children kept) (goal < 100 ms)\n",
                rows, plainMs, filteredMs, filteredRows);
}

// 3. Bulk compression of the corpus copied 4 times into `folder`: the engine
// with 1 and 8 workers, then the window's whole runner.
void timeBulkCompression(const fs::path& folder, operations::MainWindowModel& model)
{
    std::vector<operations::DisplayRow> bulkRows;
    copyCorpus(folder, bulkRows);
    std::uint64_t bytes = 0;
    for (const auto& row : bulkRows)
        bytes += *row.logicalSize;
    const double one = compressDirect(bulkRows, 1);
    copyCorpus(folder, bulkRows);
    const double eight = compressDirect(bulkRows, 8);
    copyCorpus(folder, bulkRows);
    const auto start = SteadyClock::now();
    model.startOperation(operations::ActiveOperation::Kind::compress, bulkRows);
    const auto progress = model.operationProgress();
    waitFor([&] { return progress->isFinished(); });
    const double runner = secondsSince(start);
    const double mb = static_cast<double>(bytes) / 1e6;
    std::printf("bulk compression of %zu files (%.1f MB): 1 worker %.2f s (%.1f MB/s), 8 workers %.2f s (%.1f MB/s), "
                "speed-up %.2fx (goal >= %.0fx); full runner with 8 workers (save and re-inspection included) %.2f s "
                "(%.1f MB/s), %d failed, %d skipped\n",
                bulkRows.size(), mb, one, mb / one, eight, mb / eight, one / eight, kBulkSpeedupGoal, runner, mb / runner,
                static_cast<int>(progress->failures().size()), progress->skippedCount());
    fs::remove_all(folder);
    model.setOperationProgress(nullptr);
}

}  // namespace

int main(int argc, char** argv)
{
    // Widgets for figure 4, drawn off screen.
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    if (int status = 0; kelvane::bench::stopsForUsage(argc, argv,
                                                      "operations_bench [WORK_FOLDER] [load | window | bulk | system]",
                                                      2, {"load", "window", "bulk", "system"}, status))
        return status;
    engine::Eligibility::enforceMountRule(false);
    std::printf("(the engine's mount rule is off: the benchmark measures the engine, not the mount)\n");
    const char* temporary = std::getenv("TMPDIR");
    const fs::path defaultBase = fs::path(temporary && *temporary ? temporary : "/tmp") / "kelvane-operations-bench";
    // Absolute: registration keeps bookmarks, which refuse relative paths.
    const fs::path base = fs::absolute(argc > 1 ? fs::path(argv[1]) : defaultBase);
    const bool loadOnly = argc > 2 && std::string(argv[2]) == "load";
    const bool windowOnly = argc > 2 && std::string(argv[2]) == "window";
    const bool bulkOnly = argc > 2 && std::string(argv[2]) == "bulk";
    const bool systemOnly = argc > 2 && std::string(argv[2]) == "system";
    const fs::path home = isolatedHome(base);
    if (bulkOnly) {
        timeBulkScaling(base);
        return 0;
    }
    if (systemOnly) {
        timeSystemTree(base, home);
        return 0;
    }
    auto container = store::ModelContainer::open({home / "store.sqlite"});
    operations::FileStatusCache cache;
    operations::MainWindowModel model(cache, container->mainContext());
    if (windowOnly) {
        timeWindowCost(base, model);
        return 0;
    }
    const fs::path tree = base / "tree";
    generateTree(tree);
    const std::size_t rows = timeLoadAndInspect(tree, *container, model);  // 1.
    if (loadOnly)
        return 0;
    timeDerivedRows(model, rows);             // 2.
    timeBulkCompression(base / "bulk", model);  // 3.
    timeWindowCost(base, model);              // 4. the progress sheet's cost
    return 0;
}
