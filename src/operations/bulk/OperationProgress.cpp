// SPDX-License-Identifier: MIT
#include "operations/bulk/OperationProgress.h"

#include "operations/threads/ChangeSignal.h"

#include <cmath>

namespace kelvane::operations {

// Each progress gets a random id, and its clock starts here at construction, so the elapsed time
// also covers any wait before the first file.
OperationProgress::OperationProgress(ActiveOperation::Kind kind, int total, std::int64_t totalBytes, int concurrency,
                                     QObject* parent)
    : QObject(parent),
      id_(store::Uuid::random()),
      kind_(kind),
      total_(total),
      totalBytes_(totalBytes),
      concurrency_(concurrency),
      startedAt_(Clock::now())
{
}

void OperationProgress::appendFailure(Failure failure)
{
    appendAndNotify(this, failures_, std::move(failure), &OperationProgress::failuresChanged);
}
// An entry already there changes nothing.
void OperationProgress::insertIncompressibleRowID(const RowId& id)
{
    insertAndNotify(this, incompressibleRowIDs_, id, &OperationProgress::incompressibleRowIDsChanged);
}
void OperationProgress::appendPendingIncompressible(PendingIncompressible entry)
{
    appendAndNotify(this, pendingIncompressibleEntries_, std::move(entry),
                    &OperationProgress::pendingIncompressibleEntriesChanged);
}
void OperationProgress::insertClearedIncompressiblePath(const std::string& path)
{
    insertAndNotify(this, clearedIncompressiblePaths_, path, &OperationProgress::clearedIncompressiblePathsChanged);
}
void OperationProgress::addSkipReason(const std::string& reason)
{
    // Always announces, since an increment always changes the count: a reason recorded twice holds
    // 2.
    ++skipReasons_[reason];
    emit skipReasonsChanged();
}
void OperationProgress::appendPendingLog(PendingLog log)
{
    appendAndNotify(this, pendingLogs_, std::move(log), &OperationProgress::pendingLogsChanged);
}

double OperationProgress::elapsedSeconds(Clock::time_point now) const
{
    // Once completedAt is set, the end point is frozen, so the elapsed time and the rate stop
    // moving after the run.
    const Clock::time_point end = completedAt_.value_or(now);
    return std::chrono::duration<double>(end - startedAt_).count();
}

std::optional<double> OperationProgress::bytesPerSecond(Clock::time_point now) const
{
    const double elapsed = elapsedSeconds(now);
    // Example: 300 MB processed, of which 100 MB skipped, after 4 s gives 200 MB / 4 = 50 MB per
    // second.
    const std::int64_t net = bytesProcessedSoFar_ - skippedBytes_;
    if (std::isnan(elapsed) || elapsed < 0.5 || net < 1)
        return std::nullopt;
    return static_cast<double>(net) / elapsed;
}

std::optional<double> OperationProgress::estimatedRemainingSeconds(Clock::time_point now) const
{
    if (isFinished())
        return std::nullopt;
    // Skipped files are part of current_ but left out of the pace. With current 10, skipped 2,
    // total 50 and 16 s elapsed, the estimate is 16 / 8 × 40 = 80 s.
    const int done = current_ - skippedCount_;
    if (done < 1 || current_ >= total_)
        return std::nullopt;
    return elapsedSeconds(now) / done * (total_ - current_);
}

void OperationProgress::cancel()
{
    // The flag is set first; with no task, setting it is all that happens.
    setWasCancelled(true);
    if (task_)
        task_->cancel();
}

}  // namespace kelvane::operations
