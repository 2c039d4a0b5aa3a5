// SPDX-License-Identifier: MIT
#include "operations/sheets/SearchSheetModel.h"

#include "discovery/HomeFolder.h"
#include "operations/sheets/AskAIModel.h"
#include "operations/threads/ChangeSignal.h"
#include "operations/sheets/ExtensionSet.h"
#include "operations/sheets/SheetSearch.h"
#include "platform/Logger.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace kelvane::operations {

namespace {

using Logger = platform::Logger;

// The C library's number rules whatever locale the application runs in.
locale_t cLocale()
{
    // Built once on first use and kept for the process. Handing it to strtod_l makes '.' the
    // decimal point whatever locale the application runs in, so "1.5" parses the same everywhere.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

}  // namespace

SearchSheetModel::SearchSheetModel(store::ModelContext& context,
                                   std::shared_ptr<platform::LanguageModel> languageModel, QObject* parent)
    : QObject(parent), context_(context), languageModel_(std::move(languageModel)), rootURL_(discovery::homeFolder())
{
}

SearchSheetModel::~SearchSheetModel()
{
    // A search still running when the model goes is asked to cancel.
    if (searchTask_)
        searchTask_->cancel();
}

// --- the form -------------------------------------------------------------

void SearchSheetModel::setRootURL(std::filesystem::path value)
{
    // Every form setter goes through `assignAndNotify` with `formChanged`, so one signal covers
    // all fields of the form.
    assignAndNotify(this, rootURL_, std::move(value), &SearchSheetModel::formChanged);
}

void SearchSheetModel::setRecursive(bool value)
{
    assignAndNotify(this, recursive_, value, &SearchSheetModel::formChanged);
}

void SearchSheetModel::setDateMode(DateMode value)
{
    assignAndNotify(this, dateMode_, value, &SearchSheetModel::formChanged);
}

void SearchSheetModel::setDateValue(std::int64_t value)
{
    assignAndNotify(this, dateValue_, value, &SearchSheetModel::formChanged);
}

void SearchSheetModel::setDateUnit(DateUnit value)
{
    assignAndNotify(this, dateUnit_, value, &SearchSheetModel::formChanged);
}

void SearchSheetModel::setMinSizeMB(QString value)
{
    assignAndNotify(this, minSizeMB_, std::move(value), &SearchSheetModel::formChanged);
}

void SearchSheetModel::setMaxSizeMB(QString value)
{
    assignAndNotify(this, maxSizeMB_, std::move(value), &SearchSheetModel::formChanged);
}

void SearchSheetModel::setExtPreset(ExtPreset value)
{
    assignAndNotify(this, extPreset_, value, &SearchSheetModel::formChanged);
}

void SearchSheetModel::setExcludeAlreadyCompressed(bool value)
{
    assignAndNotify(this, excludeAlreadyCompressed_, value, &SearchSheetModel::formChanged);
}

void SearchSheetModel::setExcludeHidden(bool value)
{
    assignAndNotify(this, excludeHidden_, value, &SearchSheetModel::formChanged);
}

bool SearchSheetModel::canSearch() const
{
    std::error_code error;
    // A search can start only when none is running and the root exists. The `error_code` overload
    // makes a failing check count as "does not exist" instead of throwing.
    return !isSearching_ && std::filesystem::exists(rootURL_, error);
}

std::optional<std::chrono::system_clock::time_point> SearchSheetModel::modifiedBefore() const
{
    if (dateMode_ == DateMode::none)
        return std::nullopt;
    // QDateTime moves by int; anything beyond is far outside every calendar
    // the clock can hold anyway.
    if (dateValue_ > std::numeric_limits<int>::max() || dateValue_ < -std::numeric_limits<int>::max())
        return std::nullopt;
    // The value is negated so the date moves back. Month mode with 3 gives now minus 3 months. A
    // negative value moves the limit into the future.
    const int amount = -static_cast<int>(dateValue_);
    const QDateTime now = QDateTime::currentDateTime();
    return searchDate(dateUnit_ == DateUnit::month ? now.addMonths(amount) : now.addYears(amount));
}

// Spaces and tabs are trimmed from both ends, and blank text means no bound.
std::optional<std::uint64_t> SearchSheetModel::parseMegabytes(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t'))
        ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    if (begin == end)
        return std::nullopt;
    const QByteArray bytes = text.mid(begin, end - begin).toUtf8();
    char* stop = nullptr;
    const double value = strtod_l(bytes.constData(), &stop, cLocale());
    // The whole trimmed text must be consumed, so "12MB" or "1,5" gives no bound.
    if (stop != bytes.constData() + bytes.size())
        return std::nullopt;
    // Written as a negated comparison so that NaN, which fails every comparison, is refused along
    // with negatives.
    if (!(value >= 0))
        return std::nullopt;
    const double bytesValue = value * 1'000'000.0;
    // 2^64: anything from there on (infinity included) has no UInt64 form.
    if (!(bytesValue < 18446744073709551616.0))
        return std::nullopt;
    // Megabytes are decimal: "1.5" gives 1 500 000 bytes, and a fraction of a byte is truncated.
    return static_cast<std::uint64_t>(bytesValue);
}

std::optional<discovery::ExtensionFilter> SearchSheetModel::extensionFilter() const
{
    if (extPreset_ == ExtPreset::all)
        return std::nullopt;
    auto set = extensionSet(extensions(extPreset_));
    // A preset whose extension set comes out empty also means no filter, rather than a filter that
    // matches nothing.
    if (set.empty())
        return std::nullopt;
    return discovery::ExtensionFilter(discovery::ExtensionFilter::includeOnly{std::move(set)});
}

discovery::SearchCriteria SearchSheetModel::makeCriteria() const
{
    discovery::SearchCriteria criteria;
    criteria.rootURL = rootURL_;
    criteria.recursive = recursive_;
    criteria.modifiedBefore = modifiedBefore();
    // Size text that does not parse silently becomes no bound instead of an error.
    criteria.minSize = parseMegabytes(minSizeMB_);
    criteria.maxSize = parseMegabytes(maxSizeMB_);
    criteria.extensionFilter = extensionFilter();
    criteria.excludeAlreadyCompressed = excludeAlreadyCompressed_;
    criteria.excludeHidden = excludeHidden_;
    return criteria;
}

// --- the search ----------------------------------------------------------

void SearchSheetModel::setResultsSortOrder(std::vector<ResultSortKey> order)
{
    assignAndNotify(this, resultsSortOrder_, std::move(order), &SearchSheetModel::resultsSortOrderChanged);
}

std::vector<FileCandidateRow> SearchSheetModel::sortedResults() const
{
    std::vector<FileCandidateRow> rows;
    rows.reserve(results_.size());
    // `results_` keeps arrival order; only this copy is sorted, by the keys in their given order.
    for (const auto& candidate : results_)
        rows.push_back({candidate});
    sortByKeys(rows, resultsSortOrder_, &FileCandidateRow::compare);
    return rows;
}

void SearchSheetModel::startSearch()
{
    // The previous search is cancelled and the results, selection, progress and error are cleared
    // before the new criteria are built. The resets, and the signals emitted after them, happen
    // before the new search starts, so views empty out before the first new match arrives.
    if (searchTask_)
        searchTask_->cancel();
    searchError_.reset();
    results_.clear();
    selection_.clear();
    scanProgress_ = {};
    const discovery::SearchCriteria criteria = makeCriteria();
    hasSearched_ = true;
    setSearching(true);
    emit resultsChanged();
    emit selectionChanged();

    // The generation is raised before `callbacksOfLatestSearch` is handed it, together with the
    // progress field and the signal it updates.
    ++searchGeneration_;
    QPointer<SearchSheetModel> self(this);
    SheetSearchCallbacks callbacks = callbacksOfLatestSearch(this, &SearchSheetModel::searchGeneration_,
                                                             &SearchSheetModel::scanProgress_,
                                                             &SearchSheetModel::searchStateChanged);
    // Each batch of matches is appended in arrival order, and `resultsChanged` is emitted once per
    // batch.
    callbacks.matches = [self](std::vector<discovery::FileCandidate> found) {
        self->results_.insert(self->results_.end(), std::make_move_iterator(found.begin()),
                              std::make_move_iterator(found.end()));
        emit self->resultsChanged();
    };
    callbacks.end = [self](const SheetSearchEnd& end) {
        // The error is set before `setSearching(false)` emits `searchStateChanged`, so views see
        // it with that signal; `reportSearchFailure` emits nothing itself.
        if (end.kind == SheetSearchEnd::Kind::failed)
            self->reportSearchFailure(end.error);
        self->setSearching(false);
    };
    searchTask_ = runSheetSearch(criteria, std::move(callbacks));
}

void SearchSheetModel::cancelSearch()
{
    // Cancelling only asks the task to stop. `isSearching_` stays true until the end callback
    // clears it.
    if (searchTask_)
        searchTask_->cancel();
}

void SearchSheetModel::reportSearchFailure(const QString& description)
{
    // The description is logged as public and kept as the error text behind a fixed label.
    Logger::ui().error("search failed: %{public}s", description.toStdString());
    searchError_ = QStringLiteral("検索失敗: ") + description;
}

void SearchSheetModel::setSearching(bool value)
{
    isSearching_ = value;
    // Emits even when the value did not change.
    emit searchStateChanged();
}

// --- selection and registration -------------------------------------------

void SearchSheetModel::setSelection(std::set<std::filesystem::path> selection)
{
    assignAndNotify(this, selection_, std::move(selection), &SearchSheetModel::selectionChanged);
}

void SearchSheetModel::dismissRegistrationSummary()
{
    // Emits only when a summary was actually shown.
    if (!registrationSummary_)
        return;
    registrationSummary_.reset();
    emit registrationSummaryChanged();
}

void SearchSheetModel::registerSelection()
{
    const FileRegistrationOutcome outcome = registerFiles(selection_, context_);
    QString summary = QStringLiteral("登録: %1 件、スキップ: %2 件").arg(outcome.registered).arg(outcome.skipped);
    // The failure count and the first error are appended only when some registration failed.
    if (outcome.failed > 0)
        summary += QStringLiteral("、失敗: %1 件\n").arg(outcome.failed) + outcome.firstError;
    registrationSummary_ = summary;
    emit registrationSummaryChanged();
    // The sheet asks to close 600 ms later, and only when at least one file was registered and
    // none failed, so a run that only skipped keeps it open. With `this` as context, Qt drops the
    // timer if the model is destroyed first.
    if (outcome.registered >= 1 && outcome.failed == 0)
        QTimer::singleShot(600, this, &SearchSheetModel::closeRequested);
}

std::unique_ptr<AskAIModel> SearchSheetModel::makeAskModel(const std::filesystem::path& url) const
{
    // Each call builds a new model for `url`, sharing this model's language model.
    return std::make_unique<AskAIModel>(url, languageModel_);
}

// --- option texts ------------------------------------------------------------

QString SearchSheetModel::label(DateMode value)
{
    return value == DateMode::none ? QStringLiteral("指定しない") : QStringLiteral("○以上前");
}

QString SearchSheetModel::label(DateUnit value)
{
    return value == DateUnit::month ? QStringLiteral("ヶ月") : QStringLiteral("年");
}

QString SearchSheetModel::label(ExtPreset value)
{
    switch (value) {
    case ExtPreset::all: return QStringLiteral("全て");
    case ExtPreset::text: return QStringLiteral("テキスト系のみ");
    case ExtPreset::sourceCode: return QStringLiteral("ソースコードのみ");
    case ExtPreset::binary: return QStringLiteral("バイナリ実行ファイルのみ");
    }
    return {};
}

std::string_view SearchSheetModel::rawValue(ExtPreset value)
{
    switch (value) {
    // These raw values are the stable text form of a preset; `extPresetFromRawValue` reverses
    // them.
    case ExtPreset::all: return "all";
    case ExtPreset::text: return "text";
    case ExtPreset::sourceCode: return "sourceCode";
    case ExtPreset::binary: return "binary";
    }
    return {};
}

std::optional<SearchSheetModel::ExtPreset> SearchSheetModel::extPresetFromRawValue(std::string_view raw)
{
    // Tries every preset in turn; unknown text gives none.
    for (ExtPreset value : {ExtPreset::all, ExtPreset::text, ExtPreset::sourceCode, ExtPreset::binary})
        if (rawValue(value) == raw)
            return value;
    return std::nullopt;
}

const std::vector<std::string>& SearchSheetModel::extensions(ExtPreset value)
{
    // The lists are statics shared by every call. `all` maps to the empty list, which
    // `extensionFilter` never reaches because it returns early for `all`.
    static const std::vector<std::string> none;
    static const std::vector<std::string> text{"txt", "md", "json", "xml", "csv", "log", "html", "svg"};
    static const std::vector<std::string> sourceCode{"swift", "py", "js", "ts", "c", "h", "go", "rs"};
    static const std::vector<std::string> binary{"dylib", "framework", "app"};
    switch (value) {
    case ExtPreset::all: return none;
    case ExtPreset::text: return text;
    case ExtPreset::sourceCode: return sourceCode;
    case ExtPreset::binary: return binary;
    }
    return none;
}

}  // namespace kelvane::operations
