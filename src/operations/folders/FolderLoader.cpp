// SPDX-License-Identifier: MIT
#include "operations/folders/FolderLoader.h"

#include "discovery/CancellationError.h"
#include "discovery/FileSystemSearcher.h"
#include "discovery/SecurityScopedBookmark.h"
#include "display/VisibleName.h"
#include "operations/folders/ChildInspectionWorker.h"
#include "operations/mounts/MountKeeper.h"
#include "operations/rows/FileAttributes.h"
#include "operations/rows/FileStatusCache.h"
#include "operations/threads/MainThread.h"
#include "operations/bulk/PublicFailureText.h"
#include "operations/folders/ScanActivity.h"
#include "operations/threads/WorkerJobs.h"
#include "platform/Logger.h"
#include "store/RegisteredItem.h"

#include <QPointer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>

namespace kelvane::operations {

namespace {

using platform::Logger;
using Item = std::shared_ptr<store::RegisteredItem>;
using SteadyClock = std::chrono::steady_clock;

// Formats a timing or rate for the inspection log with two decimals, for example 2.5 gives "2.50"
// and 1234.567 gives "1234.57"; snprintf never writes past the 64-byte buffer.
std::string twoDecimals(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// A child row with what the file itself says (date, size, stars); the
// status cache's part is filled in on the main thread. Date and size are the
// ones the search has just read from the file: reading them a second time
// would double the file-system calls of the whole load for nothing.
// The mount over `path` when it does not answer: nothing below it can be
// listed, and the failure the listing gives says less than this.
std::optional<platform::MountService> unansweringMount(const std::filesystem::path& path)
{
    // Only the dead, unreachable and notAnswering states give the service back; served and noMount
    // give nothing, so a folder with no mount over it fails with its own listing error.
    platform::MountService service = platform::mountServiceOf(path);
    if (service.state == platform::MountService::State::dead ||
        service.state == platform::MountService::State::unreachable ||
        service.state == platform::MountService::State::notAnswering)
        return service;
    return std::nullopt;
}

// The row id is built from both the folder and the file's path, so the same file listed under two
// registered folders gets two distinct rows.
DisplayRow makeChildRow(const store::Uuid& folderID, discovery::FileCandidate&& candidate)
{
    DisplayRow row;
    row.id = RowId::child(folderID, candidate.url);
    row.displayName = candidate.url.filename().string();
    row.kind = DisplayRow::DisplayKind::file;
    // kDistantPast marks a file whose date the search could not read; mtime is then left unset.
    if (candidate.modificationDate != discovery::kDistantPast)
        row.mtime = candidate.modificationDate;
    row.logicalSize = candidate.size;
    row.stars = starsForFileName(candidate.url);
    // The path is moved only here, after the id, the name and the stars have all been read from
    // it.
    row.url = std::move(candidate.url);
    return row;
}

// The child rows of the search's files, in its order. Built on several
// threads: on operations_bench's 100,000 files one thread took about 80 ms,
// eight take about 40 ms, most of it the first touch of the rows' memory.
std::vector<DisplayRow> makeChildRows(const store::Uuid& folderID, std::vector<discovery::FileCandidate>&& candidates)
{
    // At 100,000 rows this gives 97 threads' worth of work, clamped to the processor count; under
    // 1024 rows it gives 0, clamped up to one thread.
    constexpr std::size_t kRowsPerThread = 1024;  // about 1 ms of work: well above a thread's start
    // The rows are made up front so each slice assigns only its own indices, which needs no
    // locking and keeps the search's order.
    std::vector<DisplayRow> rows(candidates.size());
    const std::size_t threads =
        std::clamp<std::size_t>(rows.size() / kRowsPerThread, 1, static_cast<std::size_t>(activeProcessorCount()));
    const std::vector<Slice> slices = sliceEvenly(rows.size(), threads);
    runSlicesInParallel(slices.size(), [&](std::size_t index) {
        for (std::size_t i = slices[index].begin; i < slices[index].end; ++i)
            rows[i] = makeChildRow(folderID, std::move(candidates[i]));
    });
    return rows;
}

}  // namespace

// One run of loadAll: the folders to load and how far it got.
struct FolderLoader::Loop {
    // Becomes null once the loader is destroyed, and step then ends the run instead of loading
    // more folders.
    QPointer<FolderLoader> loader;
    std::vector<Item> folders;
    // Index of the next folder to load; after the increment in step it is also the folder number
    // shown, 1 for the first of N.
    std::size_t next = 0;
    std::shared_ptr<ScanActivity> activity;
    TaskHandle loop;
    TaskHandle outer;
    // Ties the caller's outer handle to this run's loop handle; dropped in step before outer is
    // finished.
    std::unique_ptr<CancellationLink> link;
};

// Starts with an empty shared set, so inspect always has a set to pass to its workers.
FolderLoader::FolderLoader(FileStatusCache& cache, QObject* parent)
    : QObject(parent), cache_(cache), incompressiblePaths_(std::make_shared<const std::set<std::string>>())
{
}

void FolderLoader::setIncompressiblePaths(std::set<std::string> paths)
{
    // A new set replaces the old one instead of changing it; an inspection already running keeps
    // the shared pointer it copied and the set it saw at its start.
    incompressiblePaths_ = std::make_shared<const std::set<std::string>>(std::move(paths));
}

// At least two and at most eight workers: 1 processor gives 2, 4 gives 4, 16 gives 8.
int FolderLoader::inspectionWorkerCount(int activeProcessors) { return std::min(std::max(activeProcessors, 2), 8); }

FolderLoader::Run FolderLoader::loadAll(std::vector<Item> folders)
{
    TaskHandle outer;
    // With no folders, nothing is started: the outer handle is finished at once and the run has no
    // activity.
    if (folders.empty()) {
        Logger::ui().info("loadAllFolderChildren done (nothing to load)");
        outer.finish();
        return {nullptr, outer};
    }
    auto loop = std::make_shared<Loop>();
    loop->loader = this;
    loop->folders = std::move(folders);
    loop->activity = std::make_shared<ScanActivity>();
    loop->activity->setFolderTotal(static_cast<long long>(loop->folders.size()));
    loop->activity->setTask(loop->loop);
    loop->outer = outer;
    loop->link = std::make_unique<CancellationLink>(outer, loop->loop);
    const Run run{loop->activity, outer};
    // Starts the first folder at once; each later folder is started from the previous one's done
    // callback.
    step(loop);
    return run;
}

void FolderLoader::step(const std::shared_ptr<Loop>& loop)
{
    // The run ends when the loader is gone, when the loop was cancelled, or after the last folder;
    // the loop handle is finished before the outer one.
    if (!loop->loader || loop->loop.isCancelled() || loop->next >= loop->folders.size()) {
        Logger::ui().info("loadAllFolderChildren done%s", loop->activity->wasCancelled() ? " (cancelled)" : "");
        loop->loop.finish();
        loop->link.reset();
        loop->outer.finish();
        return;
    }
    const Item item = loop->folders[loop->next++];
    loop->activity->setFolderIndex(static_cast<long long>(loop->next));
    loop->activity->setFolderName(item->displayName());
    // Resets the progress shown for the new folder to zero scanned files.
    loop->activity->setPhase(ScanActivity::Enumerating{0});
    // Each folder starts on a fresh turn of the event loop, so a run of
    // failing folders never nests calls.
    loop->loader->loadFolder(item, loop->activity, loop->loop,
                             [loop] { postToMainThread([loop] { step(loop); }); });
}

TaskHandle FolderLoader::load(const Item& item)
{
    TaskHandle task;
    // A single folder with no progress report; its done callback finishes the returned task
    // itself.
    loadFolder(item, nullptr, task, [task] { task.finish(); });
    return task;
}

// Every path through here ends in finish, which emits folderLoadEnded while the loader lives and
// then calls done. The folder is listed on a background thread, and the result comes back on the
// main thread. There the cached statuses are applied, folderListed is emitted and inspect is
// started.
void FolderLoader::loadFolder(const Item& item, std::shared_ptr<ScanActivity> activity, TaskHandle task, Done done)
{
    const store::Uuid folderID = item->id();
    const std::string name = item->displayName();
    Logger::ui().info("loadChildren start: %{private}s [%s]", name, folderID.toString());
    emit folderLoadStarted(folderID);

    // If the loader is destroyed, its signals are skipped, but done still runs, so a loadAll run
    // still moves on to the next folder.
    QPointer<FolderLoader> self(this);
    auto finish = [self, folderID, name, done = std::move(done)] {
        if (self)
            emit self->folderLoadEnded(folderID);
        Logger::ui().info("loadChildren done: %{private}s", name);
        done();
    };

    discovery::SecurityScopedBookmark::Resolved resolved;
    try {
        resolved = discovery::SecurityScopedBookmark::resolveBookmark(item->bookmark());
    } catch (const std::exception&) {
        Logger::ui().error("loadChildren: bookmark resolution failed for %{private}s", name);
        // A bookmark that cannot be resolved may lie under a mount that does not answer; the row
        // then reports that mount instead of telling the user to register the folder again.
        if (const auto where = registeredPathOf(*item))
            if (const auto service = unansweringMount(where->path)) {
                emit folderUnserved(folderID, *service);
                finish();
                return;
            }
        emit folderFailed(folderID, "「" + display::visibleName(name).toStdString() +
                                        "」にアクセスできませんでした。\n対処: フォルダが移動または削除されていないか確認し、登録し直してください。");
        finish();
        return;
    }
    discovery::SearchCriteria criteria;
    criteria.rootURL = resolved.url;
    criteria.recursive = item->includeSubfolders();
    // Already compressed files stay in the listing, since the rows must show them too.
    criteria.excludeAlreadyCompressed = false;
    criteria.excludeHidden = true;

    // Progress posts hold the activity only weakly, so they never keep a finished one alive and
    // are dropped once it is gone.
    std::weak_ptr<ScanActivity> weakActivity = activity;
    const bool reportProgress = activity != nullptr;
    const std::stop_token stop = task.stopToken();
    using Rows = std::vector<DisplayRow>;
    struct Listing {
        Rows rows;
        std::optional<platform::MountService> unserved;
    };
    runForOutcome<Listing>(
        [criteria, weakActivity, reportProgress, stop, folderID] {
            // Checked before the search, so a mount that does not answer is reported as such
            // instead of being walked.
            if (auto service = unansweringMount(criteria.rootURL))
                return Listing{{}, std::move(service)};
            discovery::FileSystemSearcher::ProgressCallback progress;
            if (reportProgress) {
                progress = [weakActivity](const discovery::SearchProgress& report) {
                    // Only the scanned count is copied into the posted call; the phase is changed
                    // on the main thread.
                    postToMainThread([weakActivity, scanned = report.scanned] {
                        if (auto a = weakActivity.lock())
                            a->setPhase(ScanActivity::Enumerating{scanned});
                    });
                };
            }
            return Listing{
                makeChildRows(folderID, discovery::FileSystemSearcher().search(criteria, progress, {}, stop)), {}};
        },
        [self, folderID, name, root = resolved.url, activity, task,
         finish = std::move(finish)](TaskOutcome<Listing> listing) mutable {
            // With the loader gone, no signal is emitted, but done still runs through finish.
            if (!self)
                return finish();
            Rows found;
            try {
                Listing listed = std::move(listing).get();
                if (listed.unserved) {
                    emit self->folderUnserved(folderID, *listed.unserved);
                    return finish();
                }
                found = std::move(listed.rows);
            } catch (const discovery::CancellationError&) {
                Logger::ui().info("loadChildren cancelled: %{private}s", name);
                return finish();
            } catch (const std::exception& error) {
                Logger::ui().error("loadChildren failed: %{private}s: %{public}s", name,
                                   publicFailureText(error.what(), {root}));
                // Looked at again after a failed search, because the mount may have stopped
                // answering during it.
                if (const auto service = unansweringMount(root)) {
                    emit self->folderUnserved(folderID, *service);
                    return finish();
                }
                emit self->folderFailed(folderID, "「" + display::visibleName(name).toStdString() +
                                                      "」の中身を取得できませんでした。\n対処: フォルダがまだ存在するか確認してください。\n詳細: " +
                                                      display::visibleName(std::string_view(error.what())).toStdString());
                return finish();
            }
            Logger::ui().info("loadChildren: %{private}s found %ld candidates", name, static_cast<long>(found.size()));
            // Statuses already in the cache are applied before folderListed, so the listed rows
            // show them at once.
            for (DisplayRow& row : found)
                row.applyStatus(self->cache_.entry(row.id));
            auto rows = std::make_shared<const Rows>(std::move(found));
            emit self->folderListed(folderID, rows);
            self->inspect(std::move(rows), activity, task, std::move(finish));
        });
}

void FolderLoader::inspect(DisplayRow::Children rows, std::shared_ptr<ScanActivity> activity, TaskHandle task, Done done)
{
    const auto isFile = [](const DisplayRow& row) { return row.kind == DisplayRow::DisplayKind::file; };
    // A null list is treated as empty, so the count below is always defined.
    if (!rows)
        rows = std::make_shared<const std::vector<DisplayRow>>();
    // Copies only when some row is not a file; a list of files alone is shared as it is.
    if (!std::all_of(rows->begin(), rows->end(), isFile)) {
        auto files = std::make_shared<std::vector<DisplayRow>>();
        std::copy_if(rows->begin(), rows->end(), std::back_inserter(*files), isFile);
        rows = std::move(files);
    }
    const std::size_t n = rows->size();
    // With no files, done runs at once and the phase stays as it was.
    if (n == 0) {
        done();
        return;
    }
    const int workers = inspectionWorkerCount(activeProcessorCount());
    Logger::ui().info("inspectChildren start: total=%{public}ld workers=%{public}ld", static_cast<long>(n),
                      static_cast<long>(workers));
    const SteadyClock::time_point started = SteadyClock::now();
    if (activity)
        activity->setPhase(ScanActivity::Inspecting{0, static_cast<long long>(n)});

    // What the workers' batches are delivered to, on the main thread.
    struct Target {
        QPointer<FileStatusCache> cache;
        std::weak_ptr<ScanActivity> activity;
    };
    // Only the final callback below holds the target strongly; workers hold it weakly. A batch
    // that reaches the main thread after the target is gone is dropped. A cache that has been
    // destroyed is skipped through the QPointer.
    auto target = std::make_shared<Target>(Target{&cache_, activity});
    std::weak_ptr<Target> weakTarget = target;

    const DisplayRow::Children input = std::move(rows);
    // A copy of the shared pointer, so a later setIncompressiblePaths does not change this run's
    // set.
    const auto paths = incompressiblePaths_;
    const std::stop_token stop = task.stopToken();

    std::vector<std::function<WorkerStats()>> jobs;
    for (const Slice& slice : sliceEvenly(n, static_cast<std::size_t>(workers))) {
        jobs.push_back([input, paths, slice, stop, weakTarget] {
            ChildInspectionWorker worker(*paths, [stop, weakTarget](ChildInspectionWorker::Batch&& batch) {
                // The worker thread waits until its batch has been applied on the main thread; the
                // stop token is passed along with the call.
                runOnMainThreadAndWait(
                    [weakTarget, batch = std::move(batch)]() mutable {
                        const auto t = weakTarget.lock();
                        if (!t)
                            return;
                        const auto count = static_cast<long long>(batch.size());
                        if (t->cache)
                            t->cache->setEntries(std::move(batch));
                        if (const auto a = t->activity.lock()) {
                            if (const auto* phase = std::get_if<ScanActivity::Inspecting>(&a->phase())) {
                                // Capped at the total: with a total of 10, done 8 and a batch of
                                // 5, progress shows 10. It advances only while the phase is still
                                // Inspecting.
                                const long long advanced =
                                    std::min(phase->total, phase->done + count);
                                a->setPhase(ScanActivity::Inspecting{advanced, phase->total});
                            }
                        }
                    },
                    stop);
            });
            // Each worker reads its own part of the shared input through a span, with no copy of
            // the rows.
            return worker.run(std::span<const DisplayRow>(input->data() + slice.begin, slice.end - slice.begin), stop);
        });
    }

    runOnWorkers<WorkerStats>(
        std::move(jobs), [target, n, started, done = std::move(done)](std::vector<WorkerStats> all) {
            WorkerStats sum;
            for (const WorkerStats& stats : all)
                sum += stats;
            const double elapsed = std::chrono::duration<double>(SteadyClock::now() - started).count();
            // A zero elapsed time gives a rate of 0 instead of a division by zero; 1000 files in
            // 2.5 s give 400.00.
            const double rate = elapsed > 0 ? static_cast<double>(n) / elapsed : 0;
            Logger::ui().info(
                "inspectChildren done: total=%{public}ld elapsed=%{public}ss rate=%{public}s files/s "
                "errors=%{public}ld inspect=%{public}ss flush=%{public}ss",
                static_cast<long>(n), twoDecimals(elapsed), twoDecimals(rate), static_cast<long>(sum.errors),
                twoDecimals(sum.inspectSec), twoDecimals(sum.flushSec));
            // Called only after all workers have returned and the totals have been logged.
            done();
        });
}

}  // namespace kelvane::operations
