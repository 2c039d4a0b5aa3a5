// SPDX-License-Identifier: MIT
#include "ui/common/TableCells.h"

#include "display/Formatters.h"
#include "operations/mounts/RegisteredMounts.h"
#include "operations/rows/FileAttributes.h"
#include "ui/common/VisibleName.h"

#include <QStringList>

#include <algorithm>
#include <array>

namespace kelvane::ui {

using operations::DisplayRow;
using operations::FileStatusEntry;
using operations::FolderAggregate;

namespace {

// Builds what each cell of the main file table shows from a display row and its file status entry,
// along with the column layout and the longer texts a status cell opens. A constant table of
// column specs, indexed by MainColumn, answers the title, width, hiding and sorting queries.
// content() dispatches on the column; the status column goes through fileStatus or folderStatus,
// and both put a registered item's not-served state ahead of every other state. statusDetail picks
// the longer text for a clicked status cell, built by the not-served, refused and unserved text
// helpers, which share lostMountText for a mount's state.
struct ColumnSpec {
    const char* title;
    // The three widths bound and size the column; the action column leaves all three at zero
    // because its width comes from its buttons.
    int minimum;
    int ideal;
    int maximum;  // 0: none
    // Whether the user may hide the column; only the name and action columns may not.
    bool hideable;
    // Hidden until the user shows it; only the path column starts hidden.
    bool hidden;
    bool sortable;
};

// Entries must follow MainColumn's order, because columnSpec finds a column's entry by the
// enumerator's value.
constexpr std::array<ColumnSpec, mainColumnCount> columns{{
    {"名前", 180, 280, 0, false, false, true},
    {"場所", 120, 220, 500, true, true, true},
    {"種類", 60, 80, 110, true, false, true},
    {"状態", 80, 110, 150, true, false, true},
    {"元サイズ", 70, 90, 120, true, false, true},
    {"物理", 70, 90, 120, true, false, true},
    {"比率", 80, 110, 140, true, false, true},
    {"期待度", 60, 100, 130, true, false, true},
    {"最終更新", 110, 140, 200, true, false, true},
    {"操作", 0, 0, 0, false, false, false},  // measured from its buttons (ActionCell::columnBounds)
}};

// No bounds check: the column must be an enumerator below mainColumnCount.
const ColumnSpec& columnSpec(MainColumn column) { return columns[static_cast<std::size_t>(column)]; }

// The dash shown wherever a value is absent or has no meaning, in the default tone.
CellContent placeholder()
{
    CellContent c;
    c.text = QStringLiteral("—");
    return c;
}

// Shows the rounded size with the exact byte count as the tooltip; the tone defaults to secondary,
// and callers pass tint when the physical size is below the logical one.
CellContent bytesCell(std::uint64_t bytes, Tone tone = Tone::secondary)
{
    CellContent c;
    c.text = display::formatBytes(display::signedByteCount(bytes));
    c.toolTip = display::formatExactBytes(display::signedByteCount(bytes));
    c.tone = tone;
    c.monospacedDigits = true;
    return c;
}

CellContent textCell(QString text, Tone tone = Tone::secondary)
{
    CellContent c;
    c.text = std::move(text);
    c.tone = tone;
    return c;
}

// A cell with no text, only the spinner, for an entry whose state is not known yet.
CellContent spinnerCell()
{
    CellContent c;
    c.spinner = true;
    return c;
}

// A registered item no live mount serves: its state is that, whatever its
// files' counts (the tooltip keeps them).
CellContent notServedStatus(const DisplayRow& row)
{
    CellContent c = textCell(QStringLiteral("⚠ 未マウント"), Tone::warning);
    // Clickable so the click can open the text statusDetail gives for a not-served row.
    c.clickable = true;
    c.toolTip = QStringLiteral("kelvanefs のマウント外です（クリックで詳細を表示）");
    // The folder's counts are added only when the aggregate has at least one file; otherwise the
    // tooltip is just the mount sentence.
    if (row.folderAggregate && row.folderAggregate->totalCount >= 1)
        c.toolTip += QStringLiteral("\n\n") + TableCells::folderStatusToolTip(*row.folderAggregate);
    return c;
}

// A size the folder's files cannot give now (their mount does not answer).
CellContent unknownSizeCell()
{
    CellContent c = placeholder();
    c.toolTip = QStringLiteral("kelvanefs のマウントが応答しないため、いまは読めません");
    return c;
}

// The row-level not-served state wins over anything the entry says; then come an unserved entry, a
// known compression status, not found and error, and any other entry shows the spinner.
CellContent fileStatus(const DisplayRow& row, const FileStatusEntry& entry)
{
    using S = engine::FileCompressionStatus;
    if (row.notServed)
        return notServedStatus(row);
    if (entry.as<FileStatusEntry::unserved>()) {
        CellContent c = textCell(QStringLiteral("⚠ 未マウント"), Tone::warning);
        c.toolTip = QStringLiteral("クリックで詳細を表示");
        c.clickable = true;
        return c;
    }
    if (const auto* info = entry.info()) {
        if (info->status.as<S::compressed>())
            return textCell(QStringLiteral("● 圧縮済み"));
        if (info->status.as<S::uncompressed>())
            return textCell(QStringLiteral("○ 未圧縮"));
        if (info->status.as<S::incompressible>()) {
            CellContent c = textCell(QStringLiteral("◌ 圧縮不可"));
            c.toolTip = TableCells::incompressibleExplanation();
            return c;
        }
        // Any status other than compressed, uncompressed or incompressible falls through to this
        // cloud cell.
        CellContent c = textCell(QStringLiteral("クラウド退避中"), Tone::cloud);
        c.symbol = QStringLiteral("icloud.and.arrow.down");
        c.toolTip = QStringLiteral("クリックで詳細を表示");
        c.clickable = true;
        return c;
    }
    if (entry.as<FileStatusEntry::notFound>()) {
        CellContent c = textCell(QStringLiteral("⚠ 見つからない"), Tone::warning);
        c.toolTip = QStringLiteral("クリックで詳細を表示");
        c.clickable = true;
        return c;
    }
    if (const auto* failed = entry.as<FileStatusEntry::error>()) {
        CellContent c = textCell(QStringLiteral("⚠ エラー"), Tone::warning);
        c.toolTip = QString::fromStdString(failed->text);
        c.clickable = true;
        return c;
    }
    return spinnerCell();
}

CellContent folderStatus(const DisplayRow& row)
{
    if (row.notServed)
        return notServedStatus(row);
    if (!row.folderAggregate)
        return spinnerCell();
    const FolderAggregate& a = *row.folderAggregate;
    // A folder with no files shows the dash, not "0 / 0".
    if (a.totalCount < 1)
        return placeholder();
    // Files no mount serves put the folder in the warning's colour.
    CellContent c = a.unservedCount >= 1
                        ? textCell(QStringLiteral("⚠ %1 / %2").arg(a.compressedCount).arg(a.totalCount), Tone::warning)
                        : textCell(QStringLiteral("%1 / %2").arg(a.compressedCount).arg(a.totalCount));
    // The spinner keeps turning beside the count until every file is classified, e.g. 7 classified
    // of 10 keeps it on.
    c.spinner = a.classifiedCount() < a.totalCount;
    c.monospacedDigits = true;
    c.toolTip = TableCells::folderStatusToolTip(a);
    return c;
}

// A reason of several lines ("...\n詳細: ..."), each line shown as a name
// is, the breaks kept.
QString visibleLines(const std::string& text)
{
    // Splits on '\n', passes each piece through visibleName and joins them again. For "x\n" the
    // loop takes "x", start becomes 2, and the tail gives an empty last line, so the break
    // survives; empty text gives one empty line.
    QStringList lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines << visibleName(std::string_view(text).substr(start, end - start));
    lines << visibleName(std::string_view(text).substr(start));
    return lines.join(QLatin1Char('\n'));
}

CellContent ratioCell(double ratio, display::RatioDisplayMode mode)
{
    // How the ratio reads (fraction, percentage or otherwise) is left wholly to the mode.
    CellContent c = textCell(mode.format(ratio));
    c.monospacedDigits = true;
    return c;
}

// What a mount that no longer serves the files of `what` (a folder, in
// words) at `point` says of itself, `whenDead` added to a dead one's; none
// where there is no mount.
std::optional<QString> lostMountText(platform::MountService::State state, const QString& point, const QString& what,
                                     const QString& whenDead = {})
{
    using State = platform::MountService::State;
    // Dead and not-answering mounts name the folder through `what`, and an unreachable one names
    // only the point; noMount and served give none, so each caller's own fallback text applies.
    switch (state) {
    case State::dead:
        // `whenDead` fills %3 and is empty by default, so the sentence ends there for callers that
        // pass nothing.
        return QStringLiteral("kelvanefs のマウント（%1）が応答しません（kelvanefs が終了しています）。\n"
                              "%2のファイルは、どのアプリからも読めません。%3")
            .arg(point, what, whenDead);
    case State::unreachable:
        return QStringLiteral("kelvanefs のマウント（%1）のソケットがなく、Kelvane から中のファイルに届きません。").arg(point);
    case State::notAnswering:
        return QStringLiteral("kelvanefs のマウント（%1）が応答しません（kelvanefs が停止しているか、処理が止まっています）。\n"
                              "応答するまで、Kelvane は%2のファイルに触れません。")
            .arg(point, what);
    case State::noMount:
    case State::served:
        break;
    }
    return std::nullopt;
}

}  // namespace

QString TableCells::columnTitle(MainColumn column) { return QString::fromUtf8(columnSpec(column).title); }
bool TableCells::canHide(MainColumn column) { return columnSpec(column).hideable; }
bool TableCells::hiddenByDefault(MainColumn column) { return columnSpec(column).hidden; }
bool TableCells::sortable(MainColumn column) { return columnSpec(column).sortable; }
int TableCells::idealWidth(MainColumn column) { return columnSpec(column).ideal; }
int TableCells::minimumWidth(MainColumn column) { return columnSpec(column).minimum; }
int TableCells::maximumWidth(MainColumn column) { return columnSpec(column).maximum; }

// Clamps to 0..5 and pads to five characters: 3 gives three filled stars (U+2605) then two empty
// ones (U+2606); -1 gives five empty and 9 five filled.
QString TableCells::starText(int stars)
{
    const int n = std::clamp(stars, 0, 5);
    return QString(n, QChar(0x2605)) + QString(5 - n, QChar(0x2606));
}

QString TableCells::folderStatusToolTip(const FolderAggregate& a)
{
    QStringList lines;
    // The compressed and uncompressed lines are always shown, even at zero.
    lines << QStringLiteral("圧縮済み: %1 件").arg(a.compressedCount);
    lines << QStringLiteral("未圧縮: %1 件").arg(a.uncompressedCount);
    // With a line of their own, the lines add up to the folder's count.
    if (a.incompressibleCount >= 1)
        lines << QStringLiteral("圧縮不可: %1 件").arg(a.incompressibleCount);
    if (a.datalessCount >= 1)
        lines << QStringLiteral("クラウド退避: %1 件").arg(a.datalessCount);
    if (a.unservedCount >= 1)
        lines << QStringLiteral("未マウント: %1 件（他のアプリから元のデータで読めません）").arg(a.unservedCount);
    if (a.errorCount >= 1)
        lines << QStringLiteral("エラー: %1 件").arg(a.errorCount);
    // The same test that keeps the folder cell's spinner on adds the measuring line here.
    if (a.classifiedCount() < a.totalCount)
        lines << QStringLiteral("（計測中…）");
    return lines.join(QLatin1Char('\n'));
}

QString TableCells::folderStarsToolTip(const FolderAggregate& a)
{
    QStringList lines{QStringLiteral("配下ファイルの期待度（加重平均）")};
    // Walks from five stars down to none and lists only levels with a count, e.g. a histogram {5:
    // 2, 3: 1} gives the header, a five-star line of 2 and a three-star line of 1.
    for (int level = 5; level >= 0; --level) {
        const auto found = a.starsHistogram.find(level);
        if (found != a.starsHistogram.end() && found->second >= 1)
            lines << starText(level) + QStringLiteral(": %1 件").arg(found->second);
    }
    return lines.join(QLatin1Char('\n'));
}

QString TableCells::incompressibleExplanation()
{
    return QStringLiteral(
        "圧縮対象外: LZFSE で縮まない / ハードリンク / 4 KB 未満 / 通常ファイルでない、のいずれかに該当します。\n\n対処:\n"
        "・既に縮まないフォーマット（画像 / 動画 / .zip 等の圧縮済みフォーマット、または 4 KB 未満の極小ファイル）"
        "はこの状態が正常です。そのままで OK です。\n"
        "・ハードリンクの場合は、リンク先の本体ファイルを直接登録すると圧縮できます。\n"
        "・シンボリックリンクは登録対象から外し、リンク先を直接登録してください。");
}

QString TableCells::notFoundText(const DisplayRow& row)
{
    return QStringLiteral("ファイルが見つかりません。\nパス: ") + visibleName(row.url) +
           QStringLiteral("\n\n移動 / 削除された可能性があります。");
}

QString TableCells::datalessExplanation()
{
    // Worded for this desktop: no platform feature name, the file manager
    // instead of the other platform's one.
    return QStringLiteral(
        "このファイルは Dropbox / iCloud Drive / OneDrive 等のクラウドサービスにより、本体データがローカルから退避されています。\n\n"
        "本体データがローカルに無いため、Kelvane では圧縮 / 解除を実行できません。\n\n"
        "ローカルに戻すには、ファイルマネージャでファイルを右クリックし「今すぐダウンロード」を選ぶか、ファイルを開いてください。");
}

QString TableCells::unservedText(const FileStatusEntry::unserved& unserved,
                                 const std::optional<operations::MountRefusal>& refusal)
{
    // A mount state of noMount or served gives no lost-mount text, so the file is described as
    // compressed in a place with no mount.
    QString text = lostMountText(unserved.state, visibleName(unserved.mountPoint), QStringLiteral("このフォルダ"))
                       .value_or(QStringLiteral("このファイルは圧縮済みですが、kelvanefs のマウントがない場所にあります。\n"
                                                "他のアプリからは元のデータではなく、圧縮された形で読まれます。"));
    // A refusal that is itself a lost mount would repeat the mount sentence, so only other
    // refusals add their reason.
    if (refusal && !refusal->isLostMount())
        text += QStringLiteral("\n\nマウントできなかった理由: ") + visibleLines(refusal->text());
    return text + QStringLiteral("\n\n対処: 「マウント」を押すと、このフォルダを kelvanefs でマウントし直します。");
}

QString TableCells::notServedText(const DisplayRow& row, const operations::MountRefusal& why)
{
    // A refusal other than a lost mount is worded as a refusal to mount, with the refusal's own
    // reason and remedy.
    if (!why.isLostMount())
        return refusedText(why);
    const QString point = visibleName(why.folder);
    const QString what = row.kind == DisplayRow::DisplayKind::folder ? QStringLiteral("このフォルダ")
                                                                       : QStringLiteral("このファイルのフォルダ");
    // Only a dead mount gets the extra sentence that the size is not known now, matching the size
    // cells that show the dash with the unknown-size tooltip.
    QString text = lostMountText(operations::lostMountState(why), point, what,
                                 QStringLiteral("大きさもいまは分かりません。"))
                       .value_or(QStringLiteral("%1の kelvanefs のマウント（%2）が外れています。\n"
                                                "圧縮済みのファイルは、他のアプリからは元のデータではなく、圧縮された形で読まれます。")
                                     .arg(what, point));
    // An empty detail adds no line.
    if (!why.detail.empty())
        text += QStringLiteral("\n詳細: ") + visibleName(why.detail);
    return text + QStringLiteral("\n\n対処: 「マウント」を押すと、%1を kelvanefs でマウントし直します。").arg(what);
}

QString TableCells::refusedText(const operations::MountRefusal& refusal)
{
    return QStringLiteral("このフォルダを kelvanefs でマウントできないため、ここのファイルは圧縮しません"
                          "（圧縮すると、他のアプリが元のデータを読めなくなります）。\n\n理由: ") +
           visibleLines(refusal.text()) + QStringLiteral("\n\n対処: 「マウント」を押すと、もう一度マウントを試します。");
}

// The order decides which text wins: a top-level not-served row, then a refused mount for an item
// whose own entry says nothing more, then a file's own unserved, cloud, not-found or error state;
// any other case has no detail.
std::optional<StatusDetail> TableCells::statusDetail(const DisplayRow& row, const FileStatusEntry& entry,
                                                     const std::optional<operations::MountRefusal>& refusal)
{
    // A registered item no mount serves says why, with the mount action.
    if (row.notServed && !row.id.isChild())
        return StatusDetail{StatusDetail::Kind::unserved, notServedText(row, *row.notServed)};
    // A folder, or a plain file, of an item no mount could be made for says
    // why nothing there is compressed (a missing one is said as missing).
    const bool plain = !entry.info() || entry.info()->status.kind() != engine::FileCompressionStatus::Kind::compressed;
    // Entries whose own state already has a detail are not covered by the refusal text.
    const bool said = entry.as<FileStatusEntry::unserved>() || entry.as<FileStatusEntry::notFound>() ||
                      entry.as<FileStatusEntry::error>();
    // A missing folder is left out, so the missing state is reported through the not-found text
    // rather than as a refusal.
    if (refusal && refusal->kind != operations::MountRefusal::Kind::folderMissing && plain && !said)
        return StatusDetail{StatusDetail::Kind::unserved, refusedText(*refusal)};
    // Past this point only files have details; a folder with no mount problem gets none.
    if (row.kind != DisplayRow::DisplayKind::file)
        return std::nullopt;
    if (const auto* unserved = entry.as<FileStatusEntry::unserved>())
        return StatusDetail{StatusDetail::Kind::unserved, unservedText(*unserved, refusal)};
    if (const auto* info = entry.info()) {
        if (info->status.as<engine::FileCompressionStatus::datalessCloud>())
            return StatusDetail{StatusDetail::Kind::datalessCloud, {}};
        return std::nullopt;
    }
    if (entry.as<FileStatusEntry::notFound>())
        return StatusDetail{StatusDetail::Kind::error, notFoundText(row)};
    if (const auto* failed = entry.as<FileStatusEntry::error>())
        return StatusDetail{StatusDetail::Kind::error, QString::fromStdString(failed->text)};
    return std::nullopt;
}

CellContent TableCells::content(MainColumn column, const DisplayRow& row, const FileStatusEntry& entry,
                                display::RatioDisplayMode mode)
{
    const bool isFolder = row.kind == DisplayRow::DisplayKind::folder;
    const FolderAggregate* aggregate = row.folderAggregate ? &*row.folderAggregate : nullptr;
    switch (column) {
    case MainColumn::name: {
        // Middle elision keeps both the start of a name and its extension visible.
        CellContent c = textCell(visibleName(row.displayName), Tone::primary);
        c.elide = Qt::ElideMiddle;
        return c;
    }
    case MainColumn::path: {
        const QString path = visibleName(row.displayParentPath());
        CellContent c = textCell(path);
        c.toolTip = path;
        // Left elision keeps the end of the path, the folder nearest the item.
        c.elide = Qt::ElideLeft;
        return c;
    }
    case MainColumn::kind:
        return textCell(isFolder ? QStringLiteral("フォルダ") : QStringLiteral("ファイル"));
    case MainColumn::status:
        return isFolder ? folderStatus(row) : fileStatus(row, entry);
    case MainColumn::logicalSize:
        if (isFolder)
            return aggregate && aggregate->totalLogical != 0 ? bytesCell(aggregate->totalLogical) : placeholder();
        return row.logicalSize ? bytesCell(*row.logicalSize) : placeholder();
    case MainColumn::physicalSize:
        if (isFolder) {
            if (!aggregate || aggregate->totalCount < 1)
                return placeholder();
            // Any unreadable file makes the total unknown instead of showing a partial sum.
            if (aggregate->unreadableCount >= 1)
                return unknownSizeCell();
            return bytesCell(aggregate->totalPhysical,
                             aggregate->totalPhysical < aggregate->totalLogical ? Tone::tint : Tone::secondary);
        }
        if (const auto* info = entry.info())
            return bytesCell(info->physicalSize, info->physicalSize < info->logicalSize ? Tone::tint : Tone::secondary);
        // A file whose mount does not serve it has a size that cannot be read now; any other entry
        // without a status shows the dash.
        return entry.as<FileStatusEntry::unserved>() ? unknownSizeCell() : placeholder();
    case MainColumn::ratio:
        if (isFolder) {
            if (!aggregate || aggregate->totalLogical == 0)
                return placeholder();
            if (aggregate->unreadableCount >= 1)
                return unknownSizeCell();
            // For a folder, e.g. 300 physical bytes over 1200 logical gives 0.25, handed to the
            // mode to format.
            return ratioCell(static_cast<double>(aggregate->totalPhysical) /
                                 static_cast<double>(aggregate->totalLogical),
                             mode);
        }
        // A file's ratio is shown only once it is compressed and has a nonzero logical size, so
        // the division never has a zero divisor.
        if (const auto* info = entry.info();
            info && info->status.as<engine::FileCompressionStatus::compressed>() && info->logicalSize != 0)
            return ratioCell(static_cast<double>(info->physicalSize) / static_cast<double>(info->logicalSize), mode);
        return placeholder();
    case MainColumn::stars: {
        if (isFolder) {
            // With no aggregate, or no average from it, the cell shows the dash and has no
            // tooltip.
            const std::optional<int> average = aggregate ? aggregate->averageStars() : std::nullopt;
            if (!average)
                return placeholder();
            CellContent c = textCell(starText(*average));
            c.toolTip = folderStarsToolTip(*aggregate);
            return c;
        }
        CellContent c = textCell(starText(row.stars));
        // The tooltip gives the category and expected ratio looked up from the row's URL.
        const operations::ExtensionExpectation expectation = operations::extensionExpectation(row.url);
        c.toolTip = QString::fromUtf8(expectation.categoryName) + QStringLiteral(" — ") +
                    QString::fromUtf8(expectation.expectedRatio);
        return c;
    }
    case MainColumn::mtime: {
        if (!row.mtime)
            return placeholder();
        CellContent c = textCell(display::dateTimeFormatter().string(*row.mtime));
        c.monospacedDigits = true;
        return c;
    }
    case MainColumn::action:
        return {};
    }
    // Reached only for a value outside MainColumn's enumerators.
    return placeholder();
}

}  // namespace kelvane::ui
