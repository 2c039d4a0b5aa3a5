// SPDX-License-Identifier: MIT
#include "engine/Swap.h"

#include "engine/Eligibility.h"
#include "engine/ReplacementSteps.h"
#include "engine/Road.h"
#include "platform/FileFlags.h"

namespace kelvane::engine {

PreparedSwap::PreparedSwap(const Road& road, RoadWork& work, FileLock lock, FolderTimeKeeper folderTimes,
                           TemporaryFile temporary)
    : url_(work.url),
      snapshot_(work.snapshot),
      lock_(std::move(lock)),
      folderTimes_(std::move(folderTimes)),
      temporary_(std::move(temporary)),
      compressed_(road.compressed),
      written_(work.written),
      algorithm_(work.algorithm)
{
}

PreparedSwap prepareSwap(const Road& road, RoadWork& work, FileLock lock)
{
    if (road.prepare)
        road.prepare(work);
    // Only a file that will be swapped is looked for through its mount: a
    // refused one (three in four of a tree of documentation do not shrink)
    // would pay a lookup by the daemon for nothing (30 us of 40 cold).
    if (!lock.lookedThroughMount)
        lock.throughMount = Eligibility::lockThroughMount(work.url, work.snapshot);

    FolderTimeKeeper folderTimes(work.url);
    // A decompressed file keeps only the creation record beside the data.
    TemporaryFile temporary =
        TemporaryFile::create(work.url, road.compressed ? std::nullopt : std::optional(work.snapshot.birthtime));
    const std::filesystem::path& temporaryUrl = temporary.path();
    if (road.writeData)
        road.writeData(work, temporary);
    replacement::copyMetadata(work.snapshot, work.url, work.lockFd, temporaryUrl);
    if (road.writeRecords)
        road.writeRecords(work, temporary);
    if (road.keepsTimes) {
        replacement::restoreTimesAndMode(work.snapshot, temporaryUrl);
    } else {
        replacement::restoreCreationDate(work.snapshot, temporaryUrl);
        replacement::restoreMode(work.snapshot, temporaryUrl);
    }
    const std::uint32_t flags = road.compressed ? work.snapshot.flags | platform::UF_COMPRESSED
                                                : work.snapshot.flags & ~platform::UF_COMPRESSED;
    replacement::setFileFlags(flags, temporaryUrl);
    if (road.prove) {
        road.prove(work, temporary);
        // Reading the file back may have moved its access time.
        replacement::restoreTimes(work.snapshot, temporaryUrl);
    }
    return PreparedSwap(road, work, std::move(lock), std::move(folderTimes), std::move(temporary));
}

}  // namespace kelvane::engine
