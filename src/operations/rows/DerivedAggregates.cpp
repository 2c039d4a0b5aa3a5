// SPDX-License-Identifier: MIT
#include "operations/rows/DerivedAggregates.h"
#include "operations/rows/FolderAggregation.h"

#include "discovery/PathExtension.h"
#include "discovery/StandardizedPath.h"
#include "engine/ExtensionCategory.h"
#include "operations/rows/DisplayRowPredicate.h"
#include "operations/rows/FileAttributes.h"

#include <unordered_set>

namespace kelvane::operations {

namespace {

using Kind = engine::FileCompressionStatus::Kind;

// Returns the cached entry for `id`, or a shared default entry when the cache has none. Callers
// therefore always get a reference and never handle a missing key. The default is a function-local
// static, so the reference stays valid after the call.
const FileStatusEntry& lookup(const DerivedAggregates::EntryMap& entries, const RowId& id)
{
    static const FileStatusEntry notInspected;
    const auto it = entries.find(id);
    return it == entries.end() ? notInspected : it->second;
}

// Counts each compressed file once, by its standardized path.
class ReductionTally {
public:
    // Only file rows count. A file with no info but an unserved entry goes to `unreadable` and no
    // further. Otherwise only files whose status is compressed are tallied, and each standardized
    // path only the first time it is met.
    void add(const DisplayRow& row, const FileStatusEntry& entry)
    {
        if (row.kind != DisplayRow::DisplayKind::file)
            return;
        const engine::FileCompressionInfo* info = entry.info();
        if (!info && entry.as<FileStatusEntry::unserved>()) {
            ++stats_.unreadable;
            return;
        }
        if (!info || info->status.kind() != Kind::compressed)
            return;
        // `insert` returns false in `.second` when the path was already in the set, so a path met
        // a second time adds nothing to `count` or `bytes`.
        if (!seen_.insert(discovery::normalizedPath(row.url)).second)
            return;
        // Every compressed file counts, one that saves nothing on disk too, so
        // that the count is the one the folders and the run's summary give.
        ++stats_.count;
        // The saving is added only when logical exceeds physical, so the unsigned subtraction
        // cannot wrap. For example, 10 000 logical and 4 000 physical adds 6 000, while 4 000
        // logical and 5 000 physical adds nothing but still raises `count`.
        if (info->logicalSize > info->physicalSize)
            stats_.bytes += static_cast<std::int64_t>(info->logicalSize - info->physicalSize);
    }
    const DerivedAggregates::ReductionStatistics& statistics() const { return stats_; }

private:
    std::unordered_set<std::string> seen_;
    DerivedAggregates::ReductionStatistics stats_;
};

// Filters a child row of a registered folder. A folder-only filter hides every child, and a
// file-only filter hides child folders. Then the name search, the minimum stars (checked only when
// at least 1 is asked), the status and the size must all pass. Unlike registered files, a child's
// stars come from the row itself.
bool passesChild(const DisplayRowPredicate& predicate, const DisplayRow& child, const FileStatusEntry& entry)
{
    if (predicate.kindFilter == KindFilter::folder)
        return false;
    if (predicate.kindFilter == KindFilter::file && child.kind != DisplayRow::DisplayKind::file)
        return false;
    if (!predicate.matchesSearch(child.displayName))
        return false;
    if (predicate.minStars >= 1 && child.stars < predicate.minStars)
        return false;
    return predicate.passesStatus(entry) && predicate.passesSize(entry);
}

// A registered item's row, with its attributes read now and its status.
DisplayRow topItemRow(const TopItemRef& item, const FileStatusEntry& entry)
{
    const bool isFolder = item.kind == ItemKind::folder;
    DisplayRow row;
    row.id = item.id;
    row.displayName = item.displayName;
    row.url = item.url;
    row.stars = item.stars;
    row.registeredItemID = item.itemID;
    row.kind = isFolder ? DisplayRow::DisplayKind::folder : DisplayRow::DisplayKind::file;
    // The second argument is true only for files, and only a file row takes the size, so a folder
    // row gets a modification date but no logical size.
    const FileAttributes attributes = readFileAttributes(item.url, !isFolder);
    row.mtime = attributes.modificationDate;
    if (!isFolder)
        row.logicalSize = attributes.size;
    // Fills physical size, ratio and compressed flag from the entry, or clears all three when the
    // entry holds no info.
    row.applyStatus(entry);
    return row;
}

}  // namespace

DerivedAggregates::Result DerivedAggregates::compute(const Input& input, std::stop_token stop)
{
    static const EntryMap noEntries;
    // A missing entry map is treated as an empty one, so every lookup falls back to the
    // not-inspected entry.
    const EntryMap& entries = input.entries ? *input.entries : noEntries;

    DisplayRowPredicate predicate(input);
    // The predicate's status and size checks go through this lookup. It captures `entries` by
    // reference, which holds because the predicate is local to this call.
    predicate.cacheLookup = [&entries](const RowId& id) { return lookup(entries, id); };
    // When no filter is active, a folder's loaded children are passed on as the same shared list
    // instead of being filtered and copied.
    const bool active = predicate.isActive();

    // Each child's entry is looked up once, for its folder's aggregate and
    // for the walk below (halves the time over large folders).
    static const std::vector<DisplayRow> none;
    static const FileStatusEntry notInspected;
    std::unordered_map<store::Uuid, std::vector<const FileStatusEntry*>> childEntries;
    childEntries.reserve(input.children.size());
    Result result;
    result.aggregates.reserve(input.children.size());
    // Every folder in `children` gets an aggregate here, including folders the loop below skips,
    // so `result.aggregates` covers them all. A null child list counts as empty and yields an
    // empty aggregate. Each child's entry pointer is stored at the child's index, or null when the
    // cache lacks it.
    for (const auto& [itemID, rows] : input.children) {
        auto& found = childEntries[itemID];
        const std::vector<DisplayRow>& list = rows ? *rows : none;
        found.reserve(list.size());
        for (const DisplayRow& row : list) {
            const auto it = entries.find(row.id);
            found.push_back(it == entries.end() ? nullptr : &it->second);
        }
        result.aggregates.emplace(itemID, aggregateFolder(list, found));
    }
    // Relies on index `i` naming the same row as the list that filled `childEntries` above. A null
    // pointer maps to the not-inspected entry.
    const auto entryAt = [&](const store::Uuid& itemID, std::size_t index) -> const FileStatusEntry& {
        const FileStatusEntry* entry = childEntries[itemID][index];
        return entry ? *entry : notInspected;
    };

    ReductionTally tally;
    for (const TopItemRef& item : input.topItems) {
        // Once a stop is requested, the rows gathered so far are still sorted and returned, with a
        // tally covering only them.
        if (stop.stop_requested())
            break;
        const bool isFolder = item.kind == ItemKind::folder;
        if (input.kindFilter == KindFilter::file && item.kind != ItemKind::file)
            continue;
        if (input.kindFilter == KindFilter::folder && !isFolder)
            continue;
        if (!predicate.matchesSearch(item.displayName))
            continue;
        const FileStatusEntry& entry = lookup(entries, item.id);
        if (!isFolder) {
            // A registered file's stars come from its name's extension category, not from the
            // item's stored stars. When a minimum of 1 or more is set, an extension worth 0 stars
            // is always dropped. With `minStars` 2, a 1-star extension is skipped. Folders bypass
            // the star, status and size checks.
            if (input.minStars >= 1) {
                const int stars = engine::stars(engine::fileExtensionCategory(discovery::pathExtension(item.displayName)));
                if (stars == 0 || stars < input.minStars)
                    continue;
            }
            if (!predicate.passesStatus(entry) || !predicate.passesSize(entry))
                continue;
        }

        DisplayRow row = topItemRow(item, entry);
        // The refusal is looked up by the registered item's id and marks a row no live mount
        // serves.
        if (const auto notServed = input.notServed.find(item.itemID); notServed != input.notServed.end())
            row.notServed = notServed->second;
        // A registered file adds itself to the tally. A registered folder instead adds its shown
        // children and takes the aggregate computed above.
        if (!isFolder) {
            tally.add(row, entry);
        } else if (const auto children = input.children.find(item.itemID); children != input.children.end()) {
            row.folderAggregate = result.aggregates[item.itemID];
            const DisplayRow::Children& loaded = children->second;
            // Unfiltered: the shared list is reused as loaded, without `applyStatus`, and every
            // child is tallied with its cached entry. An empty list leaves `children` unset.
            if (!active) {
                if (loaded && !loaded->empty()) {
                    row.children = loaded;
                    for (std::size_t i = 0; i < loaded->size(); ++i)
                        tally.add((*loaded)[i], entryAt(item.itemID, i));
                }
            } else if (loaded) {
                // Filtered: each passing child is copied, gets its status from the current entry
                // and loses its folder aggregate. Only passing children are tallied, so the
                // reduction figure covers what is shown. When none pass, the folder row stays but
                // has no children.
                auto kept = std::make_shared<std::vector<DisplayRow>>();
                for (std::size_t i = 0; i < loaded->size(); ++i) {
                    const DisplayRow& child = (*loaded)[i];
                    const FileStatusEntry& childEntry = entryAt(item.itemID, i);
                    if (!passesChild(predicate, child, childEntry))
                        continue;
                    DisplayRow refreshed = child;
                    refreshed.applyStatus(childEntry);
                    refreshed.folderAggregate.reset();
                    tally.add(refreshed, childEntry);
                    kept->push_back(std::move(refreshed));
                }
                if (!kept->empty())
                    row.children = std::move(kept);
            }
        }
        result.rows.push_back(std::move(row));
    }

    // Sorting comes after tallying, which does not depend on row order.
    sortRows(result.rows, input.sortOrder);
    result.reduction = tally.statistics();
    return result;
}

}  // namespace kelvane::operations
