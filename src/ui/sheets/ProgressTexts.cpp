// SPDX-License-Identifier: MIT
#include "ui/sheets/ProgressTexts.h"

#include "display/Formatters.h"
#include "operations/bulk/OperationProgress.h"
#include "ui/common/VisibleName.h"
#include "ui/common/TextStyles.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace kelvane::ui {

using operations::ActiveOperation;
using operations::OperationProgress;

// Readable on the window, whatever the desktop's palette.
QColor ProgressTexts::green() { return onWindow(QColor(0x2e, 0xa0, 0x43)); }
QColor ProgressTexts::orange() { return onWindow(QColor(0xe0, 0x7b, 0x00)); }
QColor ProgressTexts::red() { return onWindow(QColor(0xd7, 0x2b, 0x2b)); }

// Any kind other than compress gets the second word, so a new kind would read as "解除".
QString ProgressTexts::operationWord(ActiveOperation::Kind kind)
{
    return kind == ActiveOperation::Kind::compress ? QStringLiteral("圧縮") : QStringLiteral("解除");
}

QString ProgressTexts::formatDuration(double seconds)
{
    // A NaN or infinite figure shows as 0:00. The clamp keeps the truncated value inside the long
    // long range before the cast.
    if (!std::isfinite(seconds))
        seconds = 0;
    const long long s = static_cast<long long>(std::trunc(std::clamp(seconds, -9.0e15, 9.0e15)));
    // Below an hour, (s % 3600) / 60 equals s / 60, so 59.9 s truncates to 59 and reads "0:59".
    // 3725.9 s becomes 3725 and reads "1:02:05".
    if (s < 3600)
        return QString::asprintf("%lld:%02lld", (s % 3600) / 60, s % 60);
    return QString::asprintf("%lld:%02lld:%02lld", s / 3600, (s % 3600) / 60, s % 60);
}

QString ProgressTexts::remainingText(std::optional<double> seconds)
{
    if (!seconds || !std::isfinite(*seconds))
        return QStringLiteral("計測中…");
    // Zero and negative estimates also land here, so a finished or overshooting estimate reads
    // "完了間近".
    if (*seconds < 1.0)
        return QStringLiteral("完了間近");
    return QStringLiteral("約 ") + formatDuration(*seconds);
}

QString ProgressTexts::speedText(std::optional<double> bytesPerSecond)
{
    if (!bytesPerSecond || !std::isfinite(*bytesPerSecond))
        return QStringLiteral("計測中…");
    // The clamp keeps the value inside the int64 range before truncation. For example, 1536.7
    // bytes per second is formatted as 1536 bytes.
    const double limited = std::clamp(*bytesPerSecond, -9.2e18, 9.2e18);
    return display::formatBytes(static_cast<std::int64_t>(std::trunc(limited))) + QStringLiteral(" / 秒");
}

QString ProgressTexts::runningTitle(const OperationProgress& progress)
{
    const QString word = operationWord(progress.kind());
    // A run of zero or one file shows no "(current / total)" counter.
    if (progress.total() < 2)
        return word + QStringLiteral("中…");
    return word + QStringLiteral("中…（%1 / %2）").arg(progress.current()).arg(progress.total());
}

QString ProgressTexts::finishedTitle(const OperationProgress& progress)
{
    const QString word = operationWord(progress.kind());
    // Cancellation is checked before failures, so a cancelled run that also had failures reads as
    // interrupted. The symbol and colour below follow the same order.
    if (progress.wasCancelled())
        return word + QStringLiteral("を中断しました");
    if (!progress.failures().empty())
        return word + QStringLiteral("完了（一部失敗）");
    return word + QStringLiteral("完了");
}

QString ProgressTexts::finishedSymbol(const OperationProgress& progress)
{
    if (progress.wasCancelled())
        return QStringLiteral("pause.circle.fill");
    if (!progress.failures().empty())
        return QStringLiteral("exclamationmark.triangle.fill");
    return QStringLiteral("checkmark.circle.fill");
}

QColor ProgressTexts::finishedColor(const OperationProgress& progress)
{
    return progress.wasCancelled() || !progress.failures().empty() ? orange() : green();
}

QString ProgressTexts::countsLine(const OperationProgress& progress)
{
    QStringList parts;
    parts << QStringLiteral("成功 %1 件").arg(progress.succeededCount());
    // The failure count is the size of failures(), so each recorded failure counts once.
    if (!progress.failures().empty())
        parts << QStringLiteral("失敗 %1").arg(progress.failures().size());
    if (progress.skippedCount() >= 1)
        parts << QStringLiteral("スキップ %1").arg(progress.skippedCount());
    if (progress.sizeSkippedCount() >= 1)
        parts << QStringLiteral("2 GB 超 %1").arg(progress.sizeSkippedCount());
    return parts.join(QStringLiteral(" · "));
}

std::optional<QString> ProgressTexts::sharedFailureReason(const OperationProgress& progress)
{
    const auto& failures = progress.failures();
    // Each reason is compared with the first one. Any difference, or an empty list, gives no
    // shared reason, and a single failure is always shared.
    if (failures.empty() || std::any_of(failures.begin(), failures.end(), [&](const OperationProgress::Failure& f) {
            return f.reason != failures.front().reason;
        }))
        return std::nullopt;
    const QString reason = visibleName(failures.front().reason);
    if (failures.size() == 1)
        return QStringLiteral("失敗の理由: ") + reason;
    return QStringLiteral("失敗した %1 件の理由（すべて同じ）: ").arg(failures.size()) + reason;
}

QString ProgressTexts::skipReasonsLine(const OperationProgress& progress)
{
    // The pairs are copied so they can be sorted. stable_sort by descending count keeps the order
    // skipReasons() yields among equal counts. For example, {a:2, b:5, c:2} becomes b 5, a 2, c 2.
    std::vector<std::pair<std::string, int>> reasons(progress.skipReasons().begin(), progress.skipReasons().end());
    if (reasons.empty())
        return {};
    std::stable_sort(reasons.begin(), reasons.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    QStringList parts;
    for (const auto& [reason, count] : reasons)
        parts << QString::fromStdString(reason) + QStringLiteral(" %1 件").arg(count);
    return QStringLiteral("スキップの理由: ") + parts.join(QStringLiteral(" · "));
}

std::int64_t ProgressTexts::processedNotSkipped(const OperationProgress& progress)
{
    return progress.bytesProcessedSoFar() - progress.skippedBytes();
}

std::optional<long long> ProgressTexts::savedPercent(std::int64_t saved, std::int64_t processed)
{
    // Zero or negative processed bytes give no percent, which also keeps the division below from
    // dividing by zero.
    if (processed < 1)
        return std::nullopt;
    const double x = static_cast<double>(saved) / static_cast<double>(processed) * 100.0;
    // Zero or negative savings give no percent, so the sheet shows none rather than 0.
    if (!std::isfinite(x) || x <= 0)
        return std::nullopt;
    // std::min caps x before llround so the rounding cannot overflow. The clamp keeps the result
    // off 0 and 100: 0.4 % shows as 1 and 99.6 % as 99. For example, 250 saved of 1000 processed
    // gives 25.
    return std::clamp<long long>(std::llround(std::min(x, 1.0e6)), 1, 99);
}

QString ProgressTexts::savingsSymbol(std::int64_t saved)
{
    // Above 999,999,999 bytes saved this is "sparkles", from 100,000,000 up to that it is
    // "star.fill", and anything less gets "checkmark.seal.fill".
    if (saved > 999999999)
        return QStringLiteral("sparkles");
    if (saved >= 100000000)
        return QStringLiteral("star.fill");
    return QStringLiteral("checkmark.seal.fill");
}

QString ProgressTexts::savingsMessage(std::int64_t saved)
{
    // The five tiers use strict "greater than" at each power of ten. So exactly 10,000,000 saved
    // still gets the last message.
    if (saved > 9999999999LL)
        return QStringLiteral("圧巻の削減です。ストレージにかなりの余裕が生まれました。");
    if (saved > 999999999)
        return QStringLiteral("素晴らしい削減です。ディスクがぐっと軽くなりました。");
    if (saved > 99999999)
        return QStringLiteral("まとまった容量を確保できました。日々の作業が少し快適になります。");
    if (saved > 9999999)
        return QStringLiteral("気持ちよくスッキリしました。塵も積もれば、です。");
    return QStringLiteral("少しずつでも積み重ねれば、確実にディスクは軽くなります。");
}

QString ProgressTexts::processedText(const OperationProgress& progress)
{
    return display::formatBytes(progress.bytesProcessedSoFar()) + QStringLiteral(" / ") +
           display::formatBytes(progress.totalBytes());
}

QString ProgressTexts::memoryUseText(const OperationProgress& progress)
{
    // The unsigned memory figures go through signedByteCount before formatBytes, as do the ones in
    // memoryAvailableText.
    return display::formatBytes(display::signedByteCount(progress.currentMemoryBytes())) + QStringLiteral(" (最大 ") +
           display::formatBytes(display::signedByteCount(progress.peakMemoryBytes())) + QStringLiteral(")");
}

QString ProgressTexts::memoryAvailableText(const OperationProgress& progress, std::uint64_t installed)
{
    return display::formatBytes(display::signedByteCount(progress.systemAvailableMemoryBytes())) +
           QStringLiteral(" / 搭載 ") + display::formatBytes(display::signedByteCount(installed));
}

std::optional<QColor> ProgressTexts::memoryUsageColor(std::uint64_t peak, std::uint64_t installed)
{
    // Without an installed-memory figure there is no ratio, so the row keeps the secondary style.
    if (installed == 0)
        return std::nullopt;
    const double r = static_cast<double>(peak) / static_cast<double>(installed);
    // The ratio is peak over installed. For example, an 8 GB peak on 16 GB installed is 0.5, which
    // is orange.
    if (r >= 0.6)
        return red();
    if (r >= 0.4)
        return orange();
    return std::nullopt;
}

std::optional<QColor> ProgressTexts::memoryAvailableColor(std::uint64_t available, std::uint64_t installed)
{
    if (installed == 0)
        return std::nullopt;
    const double a = static_cast<double>(available) / static_cast<double>(installed);
    // The ratio is available over installed. For example, 1 GB free of 16 GB is 0.0625: not below
    // 0.05, but below 0.1, so orange.
    if (a < 0.05)
        return red();
    if (a < 0.1)
        return orange();
    return std::nullopt;
}

QString ProgressTexts::oversizeHeadline(int count)
{
    return QStringLiteral("%1 件のファイルが 2 GB を超えるためスキップしました").arg(count);
}

QString ProgressTexts::oversizeTotal(std::int64_t bytes)
{
    return QStringLiteral("対象合計サイズ: ") + display::formatBytes(bytes);
}

QString ProgressTexts::oversizeReason()
{
    return QStringLiteral("macOS の透過圧縮（decmpfs）が扱える 1 ファイルの上限が 2 GB のためです。設定では変更できません。");
}

QString ProgressTexts::largeOperationMessage(ActiveOperation::Kind kind, std::size_t count, std::int64_t totalBytes)
{
    const QString verb = operationWord(kind);
    // The count is converted to qulonglong for QString::arg. The verb appears twice, once for the
    // action and once for the files already done.
    return QStringLiteral("%1 件、合計 ").arg(static_cast<qulonglong>(count)) + display::formatBytes(totalBytes) +
           QStringLiteral(" を") + verb +
           QStringLiteral("します。\n\n合計サイズが 1 GB を超える大規模な操作のため、念のため確認しています。"
                          "完了まで数分〜十数分かかる場合があります。途中でキャンセルしても、ここまでに") +
           verb + QStringLiteral("済みのファイルはそのまま残ります。");
}

}  // namespace kelvane::ui
