// SPDX-License-Identifier: MIT
#include "operations/bulk/HeadlessAutoRecompressRunner.h"

#include "discovery/FileSystemSearcher.h"
#include "discovery/SecurityScopedBookmark.h"
#include "display/Formatters.h"
#include "engine/CandidateRule.h"
#include "engine/FileCompressionError.h"
#include "engine/FileCompressor.h"
#include "operations/bulk/FailureInWords.h"
#include "operations/rows/FileAttributes.h"
#include "operations/rows/RegisteredItemKind.h"
#include "operations/bulk/PublicFailureText.h"
#include "platform/Bookmark.h"
#include "platform/Logger.h"
#include "store/ModelContainer.h"
#include "store/RegisteredItem.h"

#include <algorithm>
#include <filesystem>

namespace kelvane::operations {

namespace {

using platform::Logger;
using engine::FileCompressionError;

// Two kinds of skip that leave the exit status at 0, and a failure that raises tally.failed and so
// makes it 1.
enum class Outcome { alreadyCompressedSkip, didNotShrinkSkip, failure };

// Sorts an error by its FileCompressionError kind; any other exception type, and any kind not
// listed, is a failure. Missing, non-regular, linked, hard-linked, in-use, changed-meanwhile and
// already-compressed files all count as alreadyCompressedSkip; a result that did not shrink and a
// resource fork count as didNotShrinkSkip.
Outcome classify(const std::exception& error)
{
    const auto* typed = dynamic_cast<const FileCompressionError*>(&error);
    if (!typed)
        return Outcome::failure;
    switch (typed->kind()) {
        case FileCompressionError::Kind::fileNotFound:
        case FileCompressionError::Kind::notARegularFile:
        case FileCompressionError::Kind::symbolicLink:
        case FileCompressionError::Kind::hardLinked:
        case FileCompressionError::Kind::alreadyCompressed:
        case FileCompressionError::Kind::fileInUse:
        case FileCompressionError::Kind::fileChangedDuringOperation: return Outcome::alreadyCompressedSkip;
        case FileCompressionError::Kind::compressionDidNotReduceSize:
        case FileCompressionError::Kind::hasResourceFork: return Outcome::didNotShrinkSkip;
        default: return Outcome::failure;
    }
}

// Flushed after every line, so each line appears at once even when the stream is buffered.
void writeLine(std::FILE* stream, const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
}

// The mount can no longer be worked in: its daemon runs but does not answer,
// or Kelvane cannot reach the folder below. (A daemon that is gone has its
// mount made again before the next file.)
bool unanswering(const platform::MountService& service)
{
    // Only these two states stop an item; any other state, including a daemon that is gone, lets
    // its files go on.
    return service.state == platform::MountService::State::notAnswering ||
           service.state == platform::MountService::State::unreachable;
}

// Why an item was passed over midway, in words for the user.
std::string passedOverWords(const platform::MountService& service)
{
    // The wording depends on the state. For notAnswering it names the daemon's PID when that is
    // above 0 (daemon 412 gives "PID 412"; 0 or less gives only the name) and whether the daemon
    // stopped or is merely not answering. Any other state gets the socket wording.
    const std::string point = service.mountPoint.string();
    std::string words;
    if (service.state == platform::MountService::State::notAnswering) {
        words = "kelvanefs のマウント（" + point + "）が応答しなくなりました: ";
        words += service.daemon > 0 ? "kelvanefs（PID " + std::to_string(service.daemon) + "）" : "kelvanefs ";
        words += service.daemonStopped ? "が停止しています" : "が要求に答えません";
    } else {
        words = "kelvanefs のマウント（" + point + "）のソケットに接続できなくなりました";
    }
    return words + "。残りのファイルはそのままです";
}

}  // namespace

HeadlessAutoRecompressRunner::HeadlessAutoRecompressRunner(std::shared_ptr<store::ModelContainer> container,
                                                           std::FILE* out, std::FILE* err, ServeItem serve)
    : container_(std::move(container)), out_(out), err_(err), serve_(std::move(serve))
{
    // Without a serve function, one MountKeeper is made and kept alive by the lambda that captures
    // it, so every item of the run goes through that same keeper for as long as serve_ lives.
    if (!serve_)
        serve_ = [keeper = std::make_shared<const MountKeeper>()](const std::filesystem::path& item,
                                                                  discovery::ItemKind kind) {
            return keeper->ensureServed(item, kind);
        };
}

std::string HeadlessAutoRecompressRunner::startLine(std::size_t itemCount)
{
    // Ends in a newline because writeLine adds none; the same holds for failureLine and
    // summaryLine.
    return "[Kelvane] --auto-recompress: 登録項目 " + std::to_string(itemCount) + " 件を走査します\n";
}

std::string HeadlessAutoRecompressRunner::failureLine(const std::filesystem::path& file, const std::string& reason)
{
    // Escapes byte by byte, so the bytes of a UTF-8 name (all 0x80 or above) pass unchanged, but
    // no newline or tab can split the line; a name holding a tab becomes a backslash and a "t",
    // and byte 0x1b becomes the four characters "\x1b".
    const auto escaped = [](const std::string& text) {
        std::string out;
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            if (c == '\\')
                out += "\\\\";
            else if (c == '\n')
                out += "\\n";
            else if (c == '\t')
                out += "\\t";
            else if (byte < 0x20 || byte == 0x7f) {
                // Five bytes hold the four characters of a "\xNN" escape plus the terminating NUL
                // written by snprintf.
                char code[5];
                std::snprintf(code, sizeof code, "\\x%02x", byte);
                out += code;
            } else
                out.push_back(c);
        }
        return out;
    };
    return "[Kelvane] 失敗: " + escaped(file.string()) + ": " + escaped(reason) + "\n";
}

std::string HeadlessAutoRecompressRunner::summaryLine(const Tally& t, double elapsedSeconds)
{
    char elapsed[64];
    // One decimal place: an elapsed time of 12.345 seconds is written as "12.3".
    std::snprintf(elapsed, sizeof elapsed, "%.1f", elapsedSeconds);
    return "[Kelvane] --auto-recompress 完了: 走査 " + std::to_string(t.candidates) + " 件 / 成功 " +
           std::to_string(t.succeeded) + " / 失敗 " + std::to_string(t.failed) + " / 既圧縮スキップ " +
           std::to_string(t.alreadyCompressedSkips) + " / 縮まずスキップ " + std::to_string(t.didNotShrinkSkips) +
           " / 削減 " + display::formatBytes(t.savedBytes).toStdString() + " / 所要 " + elapsed + " 秒\n";
}

int HeadlessAutoRecompressRunner::run()
{
    Logger::cli().info("--auto-recompress start");
    std::vector<std::shared_ptr<store::RegisteredItem>> items;
    try {
        // The context is read-only and is dropped at the end of this block; only the fetched items
        // outlive it.
        auto context = container_->makeContext(store::ModelContext::Access::readOnly);
        items = context->fetch(store::FetchDescriptor<store::RegisteredItem>());
    } catch (const std::exception& error) {
        writeLine(err_, std::string("ERROR: 登録項目の読み込みに失敗しました: ") + error.what() + "\n");
        Logger::cli().error("auto-recompress fetch failed: %{public}s", error.what());
        // Nothing has reached out_ yet, so a store failure prints neither a start line nor a
        // summary line.
        return 1;
    }
    writeLine(out_, startLine(items.size()));

    // The cutoff is fixed once for the whole run: a file modified 20 minutes before the run
    // started is left alone, one modified 40 minutes before is a candidate, however long the run
    // takes.
    const auto cutoff = std::chrono::system_clock::now() - recentModificationWindow;
    // A steady clock measures the run, so a change of the wall clock during the run does not
    // distort the elapsed time in the summary.
    const auto start = std::chrono::steady_clock::now();
    Tally tally;
    // One file is encoded at a time; their commits are grouped, and made
    // while the next files are encoded.
    engine::SwapBatch batch(engine::SwapBatch::Limits{}, engine::SwapBatch::Committing::behind);

    for (const auto& item : items) {
        // An item that cannot be resolved or served is passed over here; servedPlace has already
        // counted and reported it where that applies.
        const std::optional<RegisteredPath> resolved = servedPlace(*item, tally);
        if (!resolved)
            continue;
        // Access is stopped further down only when this call reported that it started.
        const bool accessing = platform::startAccessingSecurityScopedResource(resolved->path);

        std::vector<std::filesystem::path> files;
        // A folder yields only files older than the cutoff, not already compressed and not hidden,
        // going into subfolders only when includeSubfolders is set. A file item yields its own
        // path, which is checked against the cutoff later in processFile.
        if (itemKindOf(*item) == ItemKind::folder) {
            discovery::SearchCriteria criteria;
            criteria.rootURL = resolved->path;
            criteria.recursive = item->includeSubfolders();
            criteria.modifiedBefore = cutoff;
            criteria.excludeAlreadyCompressed = true;
            criteria.excludeHidden = true;
            try {
                for (auto& candidate : discovery::FileSystemSearcher().search(criteria))
                    files.push_back(std::move(candidate.url));
            } catch (const std::exception& error) {
                // A failed search is only logged: the item adds no files and no failure, and the
                // loop moves on to the next item.
                Logger::cli().notice("search failed for %{private}s: %{public}s", item->displayName(),
                                     publicFailureText(error.what(), {resolved->path}));
            }
        } else {
            files.push_back(resolved->path);
        }
        {
            // Reset under heard_ because passOver reads and sets these from failure callbacks,
            // which may run on the committing thread; after the reset, the new item can be
            // reported as passed over once.
            const std::lock_guard lock(heard_);
            item_ = resolved->path;
            passedOver_ = false;
        }
        // The mount is looked at before each file (its daemon's process, no
        // request to it): one whose daemon stopped answering is not made to
        // keep every file of the item waiting for it.
        for (const auto& url : files) {
            // Checked before each file, so a mount that stops answering midway leaves the rest of
            // the item's files untouched.
            if (mountStoppedAnswering(url, tally))
                break;
            processFile(url, cutoff, tally, batch);
        }
        // Committed before access to the item ends.
        batch.commit();

        if (accessing)
            platform::stopAccessingSecurityScopedResource(resolved->path);
    }

    // Measured after the final item's commit, so the elapsed time includes it.
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    writeLine(out_, summaryLine(tally, elapsed));
    Logger::cli().info("--auto-recompress done: candidates=%ld succeeded=%ld failed=%ld saved=%lld",
                       static_cast<long>(tally.candidates), static_cast<long>(tally.succeeded),
                       static_cast<long>(tally.failed), static_cast<long long>(tally.savedBytes));
    // Neither kind of skip affects the status. tally.failed also counts unserved items and items
    // that were passed over, so any of these makes the exit status 1.
    return tally.failed > 0 ? 1 : 0;
}

std::optional<RegisteredPath> HeadlessAutoRecompressRunner::servedPlace(const store::RegisteredItem& item,
                                                                        Tally& tally)
{
    // An unresolved bookmark is only logged; it is not counted as a failure.
    std::optional<RegisteredPath> place = registeredPathOf(item);
    if (!place) {
        Logger::cli().notice("bookmark resolve failed for %{private}s", item.displayName());
        return std::nullopt;
    }
    // serve_ may make or heal a mount; any outcome that is not a MountRefusal means the item's
    // path is served.
    const MountOutcome outcome = serve_(place->path, place->kind);
    const auto* refusal = std::get_if<MountRefusal>(&outcome);
    if (!refusal)
        return place;
    if (refusal->kind == MountRefusal::Kind::folderMissing) {
        // Moved or deleted since it was registered: nothing to do there, as
        // for an item whose bookmark no longer resolves.
        Logger::cli().notice("registered item not found: %{private}s", place->path.string());
        return std::nullopt;
    }
    // Held while the tally and err_ are touched, because commit callbacks share both.
    const std::lock_guard lock(heard_);
    ++tally.failed;
    writeLine(err_, failureLine(place->path, refusal->text()));
    Logger::cli().error("not compressed, no kelvanefs mount serves %{private}s: %{public}s", place->path.string(),
                        refusal->text());
    return std::nullopt;
}

bool HeadlessAutoRecompressRunner::mountStoppedAnswering(const std::filesystem::path& url, Tally& tally)
{
    // Reads the service state for the file's path; the mount's daemon gets no request.
    const platform::MountService service = platform::mountServiceOf(url);
    if (!unanswering(service))
        return false;
    const std::lock_guard lock(heard_);
    // The lock is held across passOver, which reads and sets item_ and passedOver_.
    passOver(service, tally);
    return true;
}

void HeadlessAutoRecompressRunner::passOver(const platform::MountService& service, Tally& tally)
{
    // Once per item: an item whose mount stops answering after 3 of its 20 files adds 1 to
    // tally.failed, not 17.
    if (passedOver_)
        return;
    passedOver_ = true;
    ++tally.failed;
    writeLine(err_, failureLine(item_, passedOverWords(service)));
    Logger::cli().error("passed over %{private}s: the kelvanefs mount at %{private}s stopped answering (daemon %d%{public}s)",
                        item_.string(), service.mountPoint.string(), static_cast<int>(service.daemon),
                        service.daemonStopped ? ", stopped" : "");
}

void HeadlessAutoRecompressRunner::processFile(const std::filesystem::path& url,
                                               std::chrono::system_clock::time_point cutoff, Tally& tally,
                                               engine::SwapBatch& batch)
{
    // Attributes are read again for each file: a file item never went through the search's date
    // filter, and any file may have changed since the search.
    const FileAttributes attributes = readFileAttributes(url, true);
    // A file whose modification date cannot be read is not skipped for its age.
    if (attributes.modificationDate && *attributes.modificationDate > cutoff) {
        Logger::cli().debug("skip recently modified: %{private}s", url.string());
        return;
    }
    // Oversized files are left out silently: they count neither as candidates nor as failures. A
    // file of unknown size goes on.
    if (attributes.size && engine::CandidateRule::isOversized(*attributes.size)) {
        Logger::cli().debug("skip oversized: %{private}s", url.string());
        return;
    }
    // Counted only after both checks pass, so the summary's candidate count is the number of files
    // actually attempted.
    ++tally.candidates;
    // Failures found before anything changed come at once; the rest when
    // the batch commits.
    try {
        // The callback keeps its own copy of the path, since it may run after this call returns,
        // when the batch commits; tally is taken by reference and so must still exist at that
        // commit.
        engine::FileCompressor{}.compressFile(url, engine::FileCompressor::streamingThreshold, batch,
                                              [this, url, &tally](engine::SwapBatch::Outcome outcome) {
                                                  const std::lock_guard lock(heard_);
                                                  if (outcome.result)
                                                      countSuccess(*outcome.result, tally);
                                                  else
                                                      countFailure(url, outcome.failure, tally);
                                              });
    } catch (const std::exception&) {
        // A throw here means nothing changed for this file; it is counted at once, under the same
        // lock the callback uses.
        const std::lock_guard lock(heard_);
        countFailure(url, std::current_exception(), tally);
    }
}

void HeadlessAutoRecompressRunner::countSuccess(const engine::CompressionResult& result, Tally& tally)
{
    ++tally.succeeded;
    // A file that grew adds nothing: 1000 bytes before and 1200 after saves 0, not -200.
    tally.savedBytes += std::max<std::int64_t>(result.bytesBefore - result.bytesAfter, 0);
}

void HeadlessAutoRecompressRunner::countFailure(const std::filesystem::path& url, const std::exception_ptr& failure,
                                                Tally& tally)
{
    try {
        // Rethrown only to reach the std::exception inside, for classify and for the failure text.
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        switch (classify(error)) {
            case Outcome::alreadyCompressedSkip: ++tally.alreadyCompressedSkips; break;
            case Outcome::didNotShrinkSkip: ++tally.didNotShrinkSkips; break;
            case Outcome::failure:
                // A file that failed because its mount stopped answering is
                // the item's failure, said once for all its files.
                if (const platform::MountService service = platform::mountServiceOf(url); unanswering(service)) {
                    passOver(service, tally);
                    break;
                }
                // Counted per file, unlike a passed-over item, which passOver counts once.
                ++tally.failed;
                // The journal of a timer run shows which file and why; the log keeps the path private.
                writeLine(err_, failureLine(url, failureInWords(error)));
                Logger::cli().error("compress failed: %{private}s — %{public}s", url.string(),
                                    publicFailureText(error.what(), {url, url.parent_path()}));
                break;
        }
    }
}

}  // namespace kelvane::operations
