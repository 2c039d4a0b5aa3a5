// SPDX-License-Identifier: MIT
#include "operations/windows/MainWindowModel.h"

#include "operations/folders/BookmarkUrlCache.h"
#include "operations/rows/RegisteredItemKind.h"
#include "operations/bulk/BulkOperationRunner.h"
#include "operations/bulk/BulkPersistence.h"
#include "operations/rows/CellInspection.h"
#include "operations/threads/ChangeSignal.h"
#include "operations/rows/FileStatusCache.h"
#include "operations/folders/FolderLoader.h"
#include "operations/mounts/RegisteredMounts.h"
#include "operations/bulk/HistoryRetention.h"
#include "operations/threads/WorkerJobs.h"
#include "operations/windows/StatusInspections.h"
#include "display/VisibleName.h"
#include "platform/Logger.h"
#include "platform/qt/Settings.h"
#include "store/ModelContext.h"
#include "store/RegisteredItem.h"

#include <QPointer>
#include <QString>

#include <algorithm>
#include <cstdio>

namespace kelvane::operations {

namespace keys = platform::settings_keys;

// Reads the four row filters from settings before any connection exists, so restoring them emits
// nothing and schedules no refresh; the loader, the inspections and the derived-row refresh are
// then wired to this model.
MainWindowModel::MainWindowModel(FileStatusCache& cache, store::ModelContext& modelContext, QObject* parent)
    : QObject(parent), cache_(cache), modelContext_(modelContext), settings_(std::make_unique<platform::Settings>())
{
    // A stored raw value that the parser does not accept gives nullopt and falls back to the all
    // filter; the next two filters do the same.
    filters_.kindFilter = kindFilterFromRaw(settings_->value(keys::kindFilter).toStdString()).value_or(KindFilter::all);
    filters_.statusFilter = compressionStatusFilterFromRaw(settings_->value(keys::statusFilter).toStdString())
                        .value_or(CompressionStatusFilter::all);
    filters_.sizeFilter = sizeRangeFilterFromRaw(settings_->value(keys::sizeFilter).toStdString()).value_or(SizeRangeFilter::all);
    // Out-of-range stored counts are not trusted: anything outside 0 to 5 reads as 0, so a stored
    // 7 or -1 gives no star filter.
    filters_.minStars = minStarsFromSetting(settings_->value(keys::minStarsFilter));
    // Kept as a replaceable function and used to time derived refreshes; the steady clock keeps a
    // duration from going negative when the wall clock is changed.
    monotonic_ = [] { return std::chrono::steady_clock::now().time_since_epoch(); };

    // Both are QObject children of this model and share its status cache, so they are deleted with
    // it.
    loader_ = new FolderLoader(cache_, this);
    inspections_ = new StatusInspections(cache_, inspectForCell, this);
    connect(loader_, &FolderLoader::folderLoadStarted, this, &MainWindowModel::insertLoadingFolder);
    connect(loader_, &FolderLoader::folderLoadEnded, this, &MainWindowModel::removeLoadingFolder);
    // A listing that arrives clears the folder's failed and unserved marks; the mounts are
    // announced again only if it really had been unserved, which bumps mountsVersion_ so the
    // notServed input is rebuilt.
    connect(loader_, &FolderLoader::folderListed, this, [this](const store::Uuid& folderID, DisplayRow::Children rows) {
        failedFolders_.erase(folderID);
        if (unservedFolders_.erase(folderID) != 0)
            announceMounts();
        setFolderChildren(folderID, std::move(rows));
    });
    connect(loader_, &FolderLoader::folderUnserved, this, &MainWindowModel::showUnservedFolder);
    // The failed mark stays until a later listing arrives; mountsChanged lists such a folder again
    // once its mount outcome is no refusal.
    connect(loader_, &FolderLoader::folderFailed, this, [this](const store::Uuid& folderID, const std::string& message) {
        failedFolders_.insert(folderID);
        // While the keeper mounts, a folder may be out of reach for a moment
        // (a dead mount taken away to be made again): it is loaded again
        // once the keeper serves it, and only a refusal is worth saying.
        if (!mounts_ || !mounts_->isWorking())
            setErrorMessage(message);
        // The folder shows no rows, and lastListed_ is emptied too, so a later markFolderUnserved
        // finds nothing to mark for it.
        setFolderChildren(folderID, DisplayRow::Children());
    });
    // Keeps the loader's copy in step, so later folder loads use the current set.
    connect(this, &MainWindowModel::incompressiblePathsChanged, this,
            [this] { loader_->setIncompressiblePaths(incompressiblePaths_); });

    // Every input of the derived rows funnels into scheduleDerivedRefresh, which folds changes
    // made in one event-loop turn into a single refresh.
    connect(&cache_, &FileStatusCache::versionChanged, this, &MainWindowModel::scheduleDerivedRefresh);
    connect(this, &MainWindowModel::folderChildrenVersionChanged, this, &MainWindowModel::scheduleDerivedRefresh);
    connect(this, &MainWindowModel::itemsChanged, this, &MainWindowModel::scheduleDerivedRefresh);
    connect(this, &MainWindowModel::filtersChanged, this, &MainWindowModel::scheduleDerivedRefresh);
}

// Cancels what is still running; the completion callbacks hold a QPointer, so any that still
// arrive find the model gone and only finish their task.
MainWindowModel::~MainWindowModel()
{
    for (const TaskHandle& task : ownedTasks_)
        task.cancel();
    if (derivedRefresh_)
        derivedRefresh_->cancel();
    if (scanActivity_)
        scanActivity_->cancel();
}

// --- state -------------------------------------------------------------------

void MainWindowModel::setItems(std::vector<Item> items)
{
    // The change goes out as itemsChanged, which the constructor connects to a derived refresh.
    assignAndNotify(this, items_, std::move(items), &MainWindowModel::itemsChanged);
}

void MainWindowModel::setFolderChildren(const store::Uuid& folderID, std::vector<DisplayRow> rows)
{
    // Wraps the rows in a shared immutable vector so the snapshot handed to workers can share them
    // without copying.
    setFolderChildren(folderID, std::make_shared<const std::vector<DisplayRow>>(std::move(rows)));
}

void MainWindowModel::setFolderChildren(const store::Uuid& folderID, DisplayRow::Children rows)
{
    // A null pointer is stored as an empty list, so a folder set through here never maps to null.
    folderChildren_[folderID] = rows ? std::move(rows) : std::make_shared<const std::vector<DisplayRow>>();
    // lastListed_ is left alone by removeFolderChildren and removeAllFolderChildren, so
    // markFolderUnserved can still show the last rows after the live ones were dropped.
    lastListed_[folderID] = folderChildren_[folderID];
    announceFolderChildren();
}

void MainWindowModel::showUnservedFolder(const store::Uuid& folderID, const platform::MountService& service)
{
    // The refusal is built from the service's own mount point and stored as the folder's reason
    // for being unserved.
    markFolderUnserved(folderID, service.state, service.mountPoint, lostMountRefusal(service, service.mountPoint));
}

void MainWindowModel::markFolderUnserved(const store::Uuid& folderID, platform::MountService::State state,
                                         const std::filesystem::path& mountPoint, MountRefusal why)
{
    // insert_or_assign replaces any earlier reason for the same folder rather than keeping the
    // first.
    unservedFolders_.insert_or_assign(folderID, std::move(why));
    announceMounts();
    // Nothing can be listed under a mount that does not answer: the files
    // listed last stay, each saying why it cannot be read, their sizes
    // unknown until it answers.
    const auto last = lastListed_.find(folderID);
    // A folder never listed has no last rows: rows stay null and setFolderChildren stores an empty
    // list.
    DisplayRow::Children rows = last == lastListed_.end() ? nullptr : last->second;
    std::vector<std::pair<RowId, FileStatusEntry>> entries;
    if (rows)
        for (const DisplayRow& row : *rows)
            entries.emplace_back(row.id, FileStatusEntry::unserved{state, mountPoint, std::nullopt});
    // The entries are written before the rows are published; both changes schedule a refresh and
    // the queued refresh sees them together.
    cache_.setEntries(std::move(entries));
    setFolderChildren(folderID, std::move(rows));
}

void MainWindowModel::announceMounts()
{
    // mountsVersion_ is part of the derived trigger, so this bump alone makes the queued refresh
    // run even when nothing else changed.
    ++mountsVersion_;
    scheduleDerivedRefresh();
}

void MainWindowModel::removeFolderChildren(const std::vector<store::Uuid>& folderIDs)
{
    // Only the live children are dropped; lastListed_ keeps its copy.
    for (const store::Uuid& id : folderIDs)
        folderChildren_.erase(id);
    announceFolderChildren();
}

void MainWindowModel::removeAllFolderChildren()
{
    folderChildren_.clear();
    announceFolderChildren();
}

void MainWindowModel::announceFolderChildren()
{
    emit folderChildrenChanged();
    // The version is what the derived trigger compares; its signal is the one wired to the
    // refresh.
    ++folderChildrenVersion_;
    emit folderChildrenVersionChanged();
}

void MainWindowModel::insertLoadingFolder(const store::Uuid& id)
{
    // Emits only when the set changes, so a second start for the same folder stays silent; the
    // removal below works the same way.
    if (loadingFolders_.insert(id).second)
        emit loadingFoldersChanged();
}

void MainWindowModel::removeLoadingFolder(const store::Uuid& id)
{
    if (loadingFolders_.erase(id) != 0)
        emit loadingFoldersChanged();
}

void MainWindowModel::setScanActivity(std::shared_ptr<ScanActivity> activity)
{
    assignAndNotify(this, scanActivity_, std::move(activity), &MainWindowModel::scanActivityChanged);
}

void MainWindowModel::setErrorMessage(std::optional<std::string> message)
{
    assignAndNotify(this, errorMessage_, std::move(message), &MainWindowModel::errorMessageChanged);
}

void MainWindowModel::setNotice(std::optional<std::string> message)
{
    assignAndNotify(this, notice_, std::move(message), &MainWindowModel::noticeChanged);
}

void MainWindowModel::setIncompressiblePaths(std::set<std::string> paths)
{
    assignAndNotify(this, incompressiblePaths_, std::move(paths), &MainWindowModel::incompressiblePathsChanged);
}

void MainWindowModel::reloadIncompressiblePaths()
{
    setIncompressiblePaths(BulkPersistence::loadIncompressiblePaths(modelContext_));
}

void MainWindowModel::setPendingLargeOp(std::optional<PendingLargeOp> op)
{
    assignAndNotify(this, pendingLargeOp_, std::move(op), &MainWindowModel::pendingLargeOpChanged);
}

void MainWindowModel::confirmPendingLargeOp()
{
    // Without a pending operation this does nothing.
    if (!pendingLargeOp_)
        return;
    // The operation is moved out before the pending value is cleared, because clearing destroys
    // it; the run then starts without asking again.
    PendingLargeOp op = std::move(*pendingLargeOp_);
    setPendingLargeOp(std::nullopt);
    startOperation(op.kind, std::move(op.candidates));
}

void MainWindowModel::dismissPendingLargeOp() { setPendingLargeOp(std::nullopt); }

void MainWindowModel::setOperationProgress(std::shared_ptr<OperationProgress> progress)
{
    assignAndNotify(this, operationProgress_, std::move(progress), &MainWindowModel::operationProgressChanged);
}

// --- folder loading ----------------------------------------------------------

TaskHandle MainWindowModel::own(TaskHandle task)
{
    // Finished tasks are pruned on each call, so the list keeps only tasks that may still run,
    // which the destructor cancels.
    std::erase_if(ownedTasks_, [](const TaskHandle& t) { return t.isFinished(); });
    ownedTasks_.push_back(task);
    return task;
}

TaskHandle MainWindowModel::loadAllFolderChildren()
{
    platform::Logger::ui().info("loadAllFolderChildren start, items=%ld", static_cast<long>(items_.size()));
    std::vector<Item> folders;
    // Only folders not already listed are loaded; refreshAll empties the children first, so there
    // every folder loads.
    for (const Item& item : items_)
        if (itemKindOf(*item) == ItemKind::folder && !folderChildren_.contains(item->id()))
            folders.push_back(item);
    const FolderLoader::Run run = loader_->loadAll(std::move(folders));
    // Scan activity is shown only while the run still works; the completion clears it only when it
    // is still the same activity, so an older run ending cannot hide a newer scan.
    if (run.activity && !run.task.isFinished()) {
        setScanActivity(run.activity);
        run.task.onFinished([self = QPointer<MainWindowModel>(this), activity = run.activity] {
            if (self && self->scanActivity_ == activity)
                self->setScanActivity(nullptr);
        });
    }
    return own(run.task);
}

TaskHandle MainWindowModel::loadChildren(const Item& item) { return own(loader_->load(item)); }

// Builds a signature of id, kind and includeSubfolders per item, joined by '|', such as
// "a-folder-true|b-file-false"; an equal signature means no reload and nullopt, while a reorder or
// a changed flag reloads.
std::optional<TaskHandle> MainWindowModel::reloadIfItemsChanged()
{
    std::string signature;
    for (const Item& item : items_) {
        if (!signature.empty())
            signature += '|';
        signature += item->id().toString() + "-" + item->kind() + "-" + (item->includeSubfolders() ? "true" : "false");
    }
    if (loadedItemsSignature_ == signature)
        return std::nullopt;
    loadedItemsSignature_ = std::move(signature);
    // The earlier items-driven load is cancelled before the next starts, and the incompressible
    // paths are reloaded so the new load uses them.
    if (itemsLoad_)
        itemsLoad_->cancel();
    reloadIncompressiblePaths();
    itemsLoad_ = loadAllFolderChildren();
    return itemsLoad_;
}

TaskHandle MainWindowModel::refreshAll()
{
    // What is still being inspected was read before the refresh: dropped.
    inspections_->forgetInFlight();
    if (scanActivity_)
        scanActivity_->cancel();
    // Both caches are emptied before listing, so folders and files are read anew and bookmark URLs
    // resolved again.
    cache_.removeAll();
    BookmarkUrlCache::shared().removeAll();
    removeAllFolderChildren();
    reloadIncompressiblePaths();
    TaskHandle load = loadAllFolderChildren();
    // Registered files are not part of any folder load.
    std::vector<DisplayRow> files;
    // The file rows come from the top items, which resolve URLs through the bookmark cache emptied
    // just above; each row carries only its id and URL.
    for (const TopItemRef& ref : derivedInput().topItems) {
        if (ref.kind != ItemKind::file)
            continue;
        DisplayRow row;
        row.id = ref.id;
        row.url = ref.url;
        files.push_back(std::move(row));
    }
    inspections_->inspect(std::move(files));
    return load;
}

// Folder rows count only with a registered item id; child folders without one are skipped, and
// file rows are inspected again.
void MainWindowModel::refreshSelection(const std::vector<DisplayRow>& rows)
{
    std::vector<store::Uuid> folders;
    std::vector<DisplayRow> files;
    for (const DisplayRow& row : rows) {
        if (row.kind == DisplayRow::DisplayKind::folder && row.registeredItemID)
            folders.push_back(*row.registeredItemID);
        else if (row.kind == DisplayRow::DisplayKind::file)
            files.push_back(row);
    }
    if (!folders.empty()) {
        // The folders' rows are dropped first, so they show as unlisted until each reload reports;
        // loadChildren loads whether or not a folder was listed.
        removeFolderChildren(folders);
        for (const Item& item : items_)
            if (std::find(folders.begin(), folders.end(), item->id()) != folders.end())
                loadChildren(item);
    }
    if (files.empty())
        return;
    // Registered file rows get their URL from the bookmark cache; child rows keep the URL they
    // carry.
    resolveRegisteredURLs(files);
    for (const DisplayRow& row : files)
        cache_.setEntry(FileStatusEntry::notInspected{}, row.id);
    // The same inspection as the status cell's: what the file is now, not
    // what the store once recorded about it.
    inspections_->inspect(std::move(files), true);
}

// For each row with a registered id, searches the items linearly; a row whose item is missing or
// whose bookmark does not resolve keeps its URL.
void MainWindowModel::resolveRegisteredURLs(std::vector<DisplayRow>& rows) const
{
    for (DisplayRow& row : rows)
        if (row.registeredItemID)
            for (const Item& item : items_)
                if (item->id() == *row.registeredItemID)
                    if (const auto url = BookmarkUrlCache::shared().resolve(*item))
                        row.url = *url;
}

// --- status cells ------------------------------------------------------------

TaskHandle MainWindowModel::inspectUninspected(std::vector<DisplayRow> rows)
{
    return inspections_->inspectUninspected(std::move(rows));
}

TaskHandle MainWindowModel::retryInspection(const DisplayRow& row)
{
    // Same steps as refreshSelection for one file: reset the cell, resolve a registered URL, then
    // inspect again.
    cache_.setEntry(FileStatusEntry::notInspected{}, row.id);
    std::vector<DisplayRow> rows{row};
    resolveRegisteredURLs(rows);
    return inspections_->inspect(std::move(rows), true);
}

bool MainWindowModel::isInspecting(const RowId& rowId) const { return inspections_->isInFlight(rowId); }

// --- mounts ------------------------------------------------------------------

void MainWindowModel::setMounts(RegisteredMounts* mounts)
{
    // All connections from the previous mounts object to this model go, so its signals stop
    // arriving here.
    if (mounts_)
        disconnect(mounts_, nullptr, this, nullptr);
    mounts_ = mounts;
    // With no outcome seen, the first mountsChanged counts every item that has an outcome as
    // having turned.
    lastSeenOutcome_.clear();
    if (!mounts_)
        return;
    connect(mounts_, &RegisteredMounts::changed, this, &MainWindowModel::mountsChanged);
    connect(mounts_, &RegisteredMounts::newItemRefused, this,
            [this](const std::filesystem::path&, const MountRefusal& refusal) { setNotice(refusal.registrationNotice()); });
    // Applied at once, so current outcomes take effect without waiting for the keeper's next
    // change.
    mountsChanged();
}

void MainWindowModel::mountsChanged()
{
    // Each announcement bumps the mounts version first, then decides per item what must be listed
    // or inspected again.
    announceMounts();
    const auto unserved = [this](const RowId& id) { return cache_.entry(id).as<FileStatusEntry::unserved>() != nullptr; };
    std::vector<DisplayRow> again;
    for (const Item& item : items_) {
        const store::Uuid& id = item->id();
        const std::optional<MountOutcome> now = mounts_->outcomeOf(id);
        // operator[] adds nullopt for a new item; turned is true whenever the outcome differs from
        // the last one seen, so a repeated announcement of the same refusal does nothing.
        std::optional<MountOutcome>& seen = lastSeenOutcome_[id];
        const bool turned = seen != now;
        seen = now;
        // Items with no outcome are recorded and otherwise skipped.
        if (!now)
            continue;
        const auto* refusal = std::get_if<MountRefusal>(&*now);
        DisplayRow row;
        row.registeredItemID = id;
        // A served folder is listed again only if it was unserved, had failed, or any of its rows
        // reads unserved; a refused folder is acted on only when it has just turned to a lost
        // mount.
        if (itemKindOf(*item) == ItemKind::folder) {
            row.kind = ItemKind::folder;
            const auto children = folderChildren_.find(id);
            if (!refusal) {
                const bool anyUnserved =
                    children != folderChildren_.end() && children->second &&
                    std::any_of(children->second->begin(), children->second->end(),
                                [&](const DisplayRow& child) { return unserved(child.id); });
                if (unservedFolders_.contains(id) || failedFolders_.contains(id) || anyUnserved)
                    again.push_back(std::move(row));
            } else if (turned && refusal->isLostMount()) {
                // Unmounted, its files read as they are below: listed again.
                // Any other loss leaves nothing to list.
                if (refusal->kind == MountRefusal::Kind::notMounted)
                    again.push_back(std::move(row));
                else if (children != folderChildren_.end())
                    markFolderUnserved(id, lostMountState(*refusal), refusal->folder, *refusal);
            }
        } else {
            // Registered file: refused, it is looked at again only on a turn to a lost mount;
            // served, only when its cache entry still reads unserved.
            row.id = RowId::registered(id);
            row.kind = ItemKind::file;
            if (refusal ? turned && refusal->isLostMount() : unserved(row.id))
                again.push_back(std::move(row));
        }
    }
    // Folders and files gathered in one batch, so refreshSelection reloads and inspects them
    // together.
    if (!again.empty())
        refreshSelection(again);
}

const MainWindowModel::Item* MainWindowModel::registeredItemOf(const DisplayRow& row) const
{
    // A child row's id names its folder; a registered row carries its item.
    const std::optional<ItemId> id = row.id.isChild() ? std::optional(row.id.itemID) : row.registeredItemID;
    if (!id)
        return nullptr;
    const auto it = std::find_if(items_.begin(), items_.end(), [&](const Item& item) { return item->id() == *id; });
    return it == items_.end() ? nullptr : &*it;
}

std::optional<MountRefusal> MainWindowModel::mountRefusal(const DisplayRow& row) const
{
    const Item* item = registeredItemOf(row);
    // No mounts object or no registered item means no refusal to report.
    if (!mounts_ || !item)
        return std::nullopt;
    const std::optional<MountOutcome> outcome = mounts_->outcomeOf((*item)->id());
    if (const auto* refusal = outcome ? std::get_if<MountRefusal>(&*outcome) : nullptr)
        return *refusal;
    return std::nullopt;
}

TaskHandle MainWindowModel::serveAgain(const DisplayRow& row)
{
    TaskHandle task;
    const Item* item = registeredItemOf(row);
    const std::optional<RegisteredPath> path = item ? registeredPathOf(**item) : std::nullopt;
    // Without mounts or a registered path the returned task is already finished, so whoever waits
    // on it goes on at once.
    if (!mounts_ || !path) {
        task.finish();
        return task;
    }
    // What to look at again once the keeper is done: the whole folder, or
    // the one registered file.
    DisplayRow again = row;
    // A folder is relisted from a bare row holding only kind and item id, the form
    // refreshSelection needs; a file row is passed as it is.
    if (path->kind == ItemKind::folder) {
        again = DisplayRow();
        again.kind = ItemKind::folder;
        again.registeredItemID = (*item)->id();
    }
    const store::Uuid id = (*item)->id();
    // The task is captured by value and finished even when the model is gone, so waiters are never
    // left hanging.
    mounts_->serveAgain(*path, [self = QPointer<MainWindowModel>(this), again, task, id](const MountOutcome& outcome) {
        if (self) {
            if (const auto* refusal = std::get_if<MountRefusal>(&outcome))
                self->setErrorMessage("kelvanefs のマウントをやり直せませんでした。\n理由: " + refusal->text());
            // Looked at again here; the keeper's announcement that follows
            // finds nothing more to do.
            self->lastSeenOutcome_[id] = outcome;
            if (std::holds_alternative<MountServed>(outcome)) {
                // Only a served outcome clears the unserved and failed marks; after a refusal they
                // stay.
                self->unservedFolders_.erase(id);
                self->failedFolders_.erase(id);
            }
            self->refreshSelection({again});
        }
        task.finish();
    });
    return own(task);
}

// --- registrations -----------------------------------------------------------

void MainWindowModel::removeRegistrations(const std::vector<ItemId>& itemIDs)
{
    // Ids not among the items are skipped; all removals go into one save.
    try {
        for (const ItemId& id : itemIDs) {
            const auto it =
                std::find_if(items_.begin(), items_.end(), [&](const Item& item) { return item->id() == id; });
            if (it != items_.end())
                modelContext_.remove(*it);
        }
        modelContext_.save();
    } catch (const std::exception& error) {
        // A failed save has undone itself; a failure before it leaves
        // removals pending that must not be saved later with something else.
        modelContext_.rollback();
        // The error text passes through visibleName before it is shown.
        setErrorMessage(
            std::string("登録の削除を保存できませんでした。\n対処: アプリを再起動してから再度お試しください。\n詳細: ") +
            display::visibleName(std::string_view(error.what())).toStdString());
    }
}

// --- bulk runs ---------------------------------------------------------------

void MainWindowModel::performRowAction(ActiveOperation::Kind kind, const DisplayRow& row)
{
    DisplayRow::Children children;
    // A registered folder's listed children are handed along, so a folder row's action covers its
    // files; other rows pass null children.
    if (row.registeredItemID)
        if (const auto it = folderChildren_.find(*row.registeredItemID); it != folderChildren_.end())
            children = it->second;
    confirmOrStartOperation(kind, BulkOperationRunner::rowActionCandidates(kind, row, children, cache_));
}

void MainWindowModel::confirmOrStartOperation(ActiveOperation::Kind kind, std::vector<DisplayRow> candidates)
{
    // Only file rows are acted on; a list with none starts nothing.
    std::erase_if(candidates, [](const DisplayRow& row) { return row.kind != DisplayRow::DisplayKind::file; });
    if (candidates.empty())
        return;
    const std::int64_t total = BulkOperationRunner::totalSize(candidates);
    // Above the threshold the run waits, with a fresh id and its total, for confirmPendingLargeOp
    // or dismissPendingLargeOp; a total equal to the threshold starts at once.
    if (total > BulkOperationRunner::confirmationThresholdBytes) {
        setPendingLargeOp(PendingLargeOp{store::Uuid::random(), kind, std::move(candidates), total});
        return;
    }
    startOperation(kind, std::move(candidates));
}

void MainWindowModel::startOperation(ActiveOperation::Kind kind, std::vector<DisplayRow> candidates)
{
    const BulkOperationRunner::Run run =
        BulkOperationRunner::startOperation(kind, std::move(candidates), &modelContext_, &cache_);
    setOperationProgress(run.progress);
    // A small run that ends cleanly closes its sheet by itself.
    OperationProgress* progress = run.progress.get();
    // Compares against the progress shown now, so when a newer run has replaced it, the older
    // run's completion closes nothing.
    connect(progress, &OperationProgress::completedAtChanged, this, [this, progress] {
        if (operationProgress_.get() == progress && BulkOperationRunner::closesByItself(*progress))
            setOperationProgress(nullptr);
    });
}

// --- history -----------------------------------------------------------------

void MainWindowModel::pruneLogs() { HistoryRetention::pruneLogs(modelContext_, *settings_); }

// --- derived rows ------------------------------------------------------------

void MainWindowModel::setKindFilter(KindFilter value)
{
    // Persisted only when assignAndNotify reports a change, so setting the same filter writes
    // nothing; the next filters follow the same rule.
    if (assignAndNotify(this, filters_.kindFilter, value, &MainWindowModel::filtersChanged))
        settings_->setValue(keys::kindFilter, QString::fromUtf8(rawValue(value).data()));
}

void MainWindowModel::setStatusFilter(CompressionStatusFilter value)
{
    if (assignAndNotify(this, filters_.statusFilter, value, &MainWindowModel::filtersChanged))
        settings_->setValue(keys::statusFilter, QString::fromUtf8(rawValue(value).data()));
}

void MainWindowModel::setSizeFilter(SizeRangeFilter value)
{
    if (assignAndNotify(this, filters_.sizeFilter, value, &MainWindowModel::filtersChanged))
        settings_->setValue(keys::sizeFilter, QString::fromUtf8(rawValue(value).data()));
}

int MainWindowModel::minStarsFromSetting(std::int64_t stored)
{
    // Stored values 0 to 5 pass; any other, such as 6 or -2, becomes 0.
    return stored >= 0 && stored <= 5 ? static_cast<int>(stored) : 0;
}

void MainWindowModel::setMinStars(int value)
{
    // An out-of-range value is clamped before comparing, so setMinStars(9) acts as setMinStars(0).
    value = minStarsFromSetting(value);
    if (assignAndNotify(this, filters_.minStars, value, &MainWindowModel::filtersChanged))
        settings_->setValue(keys::minStarsFilter, value);
}

void MainWindowModel::setSearchQuery(const std::string& value)
{
    // Unlike the four filters, the query and the sort order below are not written to settings.
    assignAndNotify(this, filters_.searchQuery, value, &MainWindowModel::filtersChanged);
}

void MainWindowModel::setSortOrder(std::vector<DisplayRowComparator> value)
{
    assignAndNotify(this, sortOrder_, std::move(value), &MainWindowModel::filtersChanged);
}

// Builds on the main thread a complete value copy of what the computation needs, so the worker
// reads none of the model's state.
DerivedAggregates::Input MainWindowModel::derivedInput() const
{
    DerivedAggregates::Input input;
    input.topItems.reserve(items_.size());
    for (const Item& item : items_)
        input.topItems.push_back(TopItemRef::make(*item, BookmarkUrlCache::shared()));
    input.children = folderChildren_;
    input.entries = cache_.snapshot();
    // Slicing assignment copies the filter fields into the input's RowFilterSettings base.
    static_cast<RowFilterSettings&>(input) = filters_;
    input.sortOrder = sortOrder_;
    for (const Item& item : items_) {
        const std::optional<MountOutcome> outcome = mounts_ ? mounts_->outcomeOf(item->id()) : std::nullopt;
        const auto* refusal = outcome ? std::get_if<MountRefusal>(&*outcome) : nullptr;
        // A mount refusal other than folderMissing takes precedence; otherwise the folder's
        // recorded unserved reason, if any, is used.
        if (refusal && refusal->kind != MountRefusal::Kind::folderMissing)
            input.notServed.emplace(item->id(), *refusal);
        else if (const auto found = unservedFolders_.find(item->id()); found != unservedFolders_.end())
            input.notServed.emplace(item->id(), found->second);
    }
    return input;
}

MainWindowModel::DerivedTrigger MainWindowModel::derivedTrigger() const
{
    // Holds the cache version, the children and mounts versions, the item count, the filters and
    // the sort order; an equal trigger lets a scheduled refresh be skipped.
    return {cache_.version(), folderChildrenVersion_, mountsVersion_, items_.size(), filters_, sortOrder_};
}

void MainWindowModel::scheduleDerivedRefresh()
{
    // Several changes within one turn of the event loop cost one refresh.
    if (derivedRefreshScheduled_)
        return;
    // The flag is cleared inside the queued call before refreshing, so changes made during or
    // after it schedule another.
    derivedRefreshScheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            derivedRefreshScheduled_ = false;
            // Nothing the trigger covers changed since the last refresh began, so the queued call
            // ends here.
            if (lastDerivedTrigger_ && *lastDerivedTrigger_ == derivedTrigger())
                return;
            refreshDerivedRows();
        },
        Qt::QueuedConnection);
}

TaskHandle MainWindowModel::refreshDerivedRows()
{
    // Cancelling the previous refresh makes its completion see isCancelled and store nothing.
    if (derivedRefresh_)
        derivedRefresh_->cancel();
    TaskHandle task;
    derivedRefresh_ = task;
    // The trigger is taken at the start, so a schedule made while this refresh runs with the same
    // state is skipped.
    lastDerivedTrigger_ = derivedTrigger();
    const std::chrono::nanoseconds started = monotonic_();
    // The input is shared immutable with the worker, and the stop token lets compute end early
    // once this task is cancelled.
    auto input = std::make_shared<const DerivedAggregates::Input>(derivedInput());
    const std::stop_token stop = task.stopToken();
    runOnWorkers<std::shared_ptr<DerivedAggregates::Result>>(
        {[input, stop] { return std::make_shared<DerivedAggregates::Result>(DerivedAggregates::compute(*input, stop)); }},
        [self = QPointer<MainWindowModel>(this), task, started](std::vector<std::shared_ptr<DerivedAggregates::Result>> results) {
            // With the model gone the result is dropped, but the task still finishes.
            if (!self) {
                task.finish();
                return;
            }
            // Slow refreshes are logged, cancelled ones too.
            const double seconds = std::chrono::duration<double>(self->monotonic_() - started).count();
            // Only refreshes over 0.05 s are logged; 0.0734 s is written as "0.073".
            if (seconds > 0.05) {
                char text[32];
                std::snprintf(text, sizeof text, "%.3f", seconds);
                // Public: a figure, and masked it would say nothing.
                platform::Logger::ui().debug("derived aggregates refreshed in %{public}ss", std::string(text));
            }
            // A refresh cancelled meanwhile (a newer one started) stores nothing.
            // A refresh that came to the same rows announces nothing, except
            // the first: from then on the table knows what there is to show.
            DerivedAggregates::Result& result = *results.front();
            // Stored only when not cancelled, and either the first result or one differing in
            // rows, aggregates or reduction.
            if (!task.isCancelled() &&
                (!self->hasDerivedRows_ || result.rows != self->displayedRows_ ||
                 result.aggregates != self->folderAggregates_ || result.reduction != self->reductionStatistics_)) {
                self->hasDerivedRows_ = true;
                self->displayedRows_ = std::move(result.rows);
                self->folderAggregates_ = std::move(result.aggregates);
                self->reductionStatistics_ = result.reduction;
                emit self->derivedRowsChanged();
            }
            task.finish();
        });
    return task;
}

}  // namespace kelvane::operations
