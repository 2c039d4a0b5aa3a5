// SPDX-License-Identifier: MIT
#include "ui/sheets/OperationProgressSheet.h"

#include "display/Formatters.h"
#include "operations/bulk/MemoryMonitor.h"
#include "ui/common/ElidedLabel.h"
#include "ui/common/RowCellDelegate.h"
#include "ui/common/VisibleName.h"
#include "ui/sheets/ProgressTexts.h"
#include "ui/common/Spinner.h"
#include "ui/common/TextStyles.h"
#include "ui/common/Symbols.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvane::ui {

using operations::OperationProgress;

namespace {

// Shows one bulk operation's progress and then its result, all from a shared OperationProgress.
// While the run goes on it shows the current file, a progress bar, statistics and safety notes;
// once finished it shows a status symbol, a savings card, counts, and the history and close
// buttons. The constructor builds every widget once, and after that refresh only changes texts,
// tones and visibility. Refresh is driven by a one-second tick, by every notify signal of the
// progress (throttled to changeInterval), and at once by changes to its task, cancellation and
// completion. Closing takes two steps: Escape, the title bar and the close button only request it,
// and dismiss is what actually closes the sheet.
enum class TextStyle { headline, subheadline, caption, callout, title };

QFont styledFont(const QFont& base, TextStyle style)
{
    QFont font = base;
    // A font set in pixels reports a point size of -1, so 10 points is assumed then.
    const qreal size = base.pointSizeF() > 0 ? base.pointSizeF() : 10.0;
    switch (style) {
    case TextStyle::headline:
        // For a 12-point base, a headline is 13.2 points bold, a caption 10.2 points, and a title
        // 20.4 points bold.
        font.setPointSizeF(size * 1.1);
        font.setBold(true);
        break;
    case TextStyle::subheadline: font.setPointSizeF(size * 0.95); break;
    case TextStyle::caption: font.setPointSizeF(size * 0.85); break;
    case TextStyle::callout: font.setPointSizeF(size); break;
    case TextStyle::title:
        font.setPointSizeF(size * 1.7);
        font.setBold(true);
        break;
    }
    return font;
}

QLabel* label(const QString& text, TextStyle style, const QFont& base, const char* name = nullptr)
{
    auto* l = new QLabel(text);
    // Every label built here is plain text, so file names and reasons are never read as markup.
    l->setTextFormat(Qt::PlainText);
    // Figures here change while they are watched; see monospacedDigitsFont.
    l->setFont(monospacedDigitsFont(styledFont(base, style)));
    if (name)
        l->setObjectName(QString::fromLatin1(name));
    return l;
}

// A layout on `widget`, flush with its edges.
template <class Layout>
Layout* flushLayout(QWidget* widget, int spacing)
{
    // Giving the widget to the constructor installs the layout on it.
    auto* layout = new Layout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}


// A colour of its own, or the secondary style.
void setTone(QLabel* l, const std::optional<QColor>& color)
{
    // Only a real change touches the palette (a palette change repaints).
    const QVariant tone = color ? QVariant(*color) : QVariant(QStringLiteral("secondary"));
    // The "tone" property remembers the last tone applied, either the colour or the word
    // "secondary", so refreshes that repeat the same tone stop here.
    if (l->property("tone") == tone)
        return;
    l->setProperty("tone", tone);
    if (!color) {
        // Going back to secondary resets to a default palette first, so that a colour applied
        // earlier does not remain underneath.
        l->setPalette(QPalette());
        setSecondaryText(l);
        return;
    }
    // Readable on the window and on a box tinted with the same colour.
    QPalette palette = l->palette();
    const QColor window = palette.color(QPalette::Window);
    // The two backgrounds are the plain window and the window washed with the colour at 0.2,
    // matching the tinted boxes the label may sit on; the current text colour is the third
    // argument.
    palette.setColor(QPalette::WindowText,
                     readableOnEach(*color, {window, washed(*color, window, 0.2)}, palette.color(QPalette::WindowText)));
    l->setPalette(palette);
    // The foreground role is set so that the label paints with the WindowText colour of this
    // palette.
    l->setForegroundRole(QPalette::WindowText);
}

// A rounded, tinted box: the colour at 8 % behind, at 25 % around; its
// content laid out in `direction`, `padding` from the edge.
QFrame* tintedBox(const char* name, const QColor& color, int radius, QBoxLayout::Direction direction, int padding,
                  int spacing)
{
    auto* box = new QFrame;
    auto* layout = new QBoxLayout(direction, box);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(spacing);
    box->setObjectName(QString::fromLatin1(name));
    // For example, a colour of (0, 128, 0) at 0.08 gives "rgba(0, 128, 0, 0.08)".
    const auto rgba = [&](double alpha) {
        return QStringLiteral("rgba(%1, %2, %3, %4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(alpha);
    };
    // The selector is limited to this object name. QLabel derives from QFrame, so a bare QFrame
    // selector would also give every label inside the box a background and a border.
    box->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: %4px; }")
                           .arg(QString::fromLatin1(name), rgba(0.08), rgba(0.25))
                           .arg(radius));
    return box;
}

// A label cell of the statistics: the symbol, then the title; both carry the tooltip.
QWidget* gridLabel(const char16_t* symbol, const QString& title, const QString& toolTip, const QFont& base)
{
    auto* cell = new QWidget;
    auto* row = flushLayout<QHBoxLayout>(cell, 4);
    // A small symbol's thin strokes need the text colour itself to read.
    row->addWidget(symbolLabel(symbol, cell->palette().color(QPalette::WindowText), 12));
    QLabel* l = label(title, TextStyle::caption, base);
    setSecondaryText(l);
    row->addWidget(l);
    // The tooltip is set on the cell, so hovering over either the symbol or the title shows it.
    cell->setToolTip(toolTip);
    return cell;
}

QLabel* gridValue(const char* name, const QFont& base)
{
    // Values start out empty; refreshStatistics fills them on each refresh.
    QLabel* l = label(QString(), TextStyle::caption, base, name);
    setSecondaryText(l);
    return l;
}

}  // namespace

OperationProgressSheet::OperationProgressSheet(std::shared_ptr<OperationProgress> progress, bool offersHistory,
                                               QWidget* parent)
    : QDialog(parent),
      progress_(std::move(progress)),
      installedMemory_(operations::MemoryMonitor::physicalMemoryBytes()),
      anchor_(Clock::now())
{
    // The monotonic clock counts from construction. now() adds it to anchor_, the wall-clock time
    // taken at the same moment, so elapsed and speed keep moving steadily even if the system clock
    // is changed.
    QElapsedTimer sinceBuilt;
    sinceBuilt.start();
    monotonic_ = [sinceBuilt] { return std::chrono::nanoseconds(sinceBuilt.nsecsElapsed()); };
    setObjectName(QStringLiteral("operationProgressSheet"));
    setWindowTitle(ProgressTexts::operationWord(progress_->kind()));
    // Built before any signal is connected, so every refresh finds all its widgets in place.
    build(offersHistory);

    // Every change of the run is drawn; its start, cancellation and end at
    // once, the figures a few times a second.
    const QMetaObject* meta = progress_->metaObject();
    // The slot is looked up by its signature so it can be connected to notify signals that are
    // only known at runtime; this requires scheduleRefresh to be declared as a slot.
    const QMetaMethod schedule = metaObject()->method(metaObject()->indexOfSlot("scheduleRefresh()"));
    // Starting at propertyOffset watches only the properties declared in the progress's most
    // derived class, not inherited ones such as objectName.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
        if (const QMetaProperty property = meta->property(i); property.hasNotifySignal())
            connect(progress_.get(), property.notifySignal(), this, schedule);
    // These three go through scheduleRefreshNow and so skip the throttle; a start, a cancellation
    // or the end is drawn without waiting out the interval.
    for (const auto signal : {&OperationProgress::completedAtChanged, &OperationProgress::taskChanged,
                              &OperationProgress::wasCancelledChanged})
        connect(progress_.get(), signal, this, &OperationProgressSheet::scheduleRefreshNow);
    // changeRedraw_ holds a throttled redraw for the rest of the interval after a change; as a
    // child it can be found by its name.
    changeRedraw_.setParent(this);
    changeRedraw_.setObjectName(QStringLiteral("changeRedraw"));
    changeRedraw_.setSingleShot(true);
    connect(&changeRedraw_, &QTimer::timeout, this, &OperationProgressSheet::refresh);
    // A child, so a test can find the clock's tick by name and hold it still.
    tick_.setParent(this);
    tick_.setObjectName(QStringLiteral("clockTick"));
    tick_.setInterval(1000);
    // A precise timer keeps each tick close to one second, so the elapsed figure neither skips nor
    // repeats a second.
    tick_.setTimerType(Qt::PreciseTimer);
    connect(&tick_, &QTimer::timeout, this, &OperationProgressSheet::refresh);
    tick_.start();
    // The first refresh draws the current state before any signal arrives.
    refresh();
}

OperationProgressSheet::~OperationProgressSheet() = default;

QSize OperationProgressSheet::sizeHint() const
{
    // The ideal width; what is longer wraps or is shortened.
    QSize size = QDialog::sizeHint();
    // Only the width is fixed here; the height comes from the content, through fitHeight.
    size.setWidth(520);
    return size;
}

OperationProgressSheet::Clock::time_point OperationProgressSheet::now() const
{
    // This is the time passed to the statistics, so a clock set through setMonotonicClock moves it
    // as well.
    return anchor_ + std::chrono::duration_cast<Clock::duration>(monotonic_());
}

void OperationProgressSheet::setMonotonicClock(std::function<std::chrono::nanoseconds()> sinceBuilt)
{
    monotonic_ = std::move(sinceBuilt);
    // lastRefresh_ is reset with the new clock, because a reading from the old clock would make
    // the throttle's elapsed gap meaningless.
    lastRefresh_ = monotonic_();
}

void OperationProgressSheet::build(bool offersHistory)
{
    // The parts are stacked top to bottom in this order and are never rebuilt; the refresh methods
    // only show or hide them.
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(24, 24, 24, 24);
    root->setSpacing(18);
    // The minimum is 480, below the 520 that sizeHint asks for.
    setMinimumWidth(480);
    root->addLayout(buildHeader());
    resultCard_ = buildResultCard();
    root->addWidget(resultCard_);
    oversizeNotice_ = buildOversizeNotice();
    root->addWidget(oversizeNotice_);
    root->addWidget(buildProgressBox());
    root->addLayout(buildStatistics());
    safetyNotes_ = buildSafetyNotes();
    root->addWidget(safetyNotes_);
    root->addLayout(buildButtons(offersHistory));
}

// The spinner or the status symbol, the title, the file or the counts.
QLayout* OperationProgressSheet::buildHeader()
{
    const QFont base = font();
    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    // The spinner and the status symbol share the header's leading place; refreshHeader never
    // shows both at once.
    spinner_ = new Spinner;
    statusSymbol_ = new QLabel;
    statusSymbol_->setObjectName(QStringLiteral("statusSymbol"));
    statusSymbol_->setFixedSize(32, 32);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    title_ = label(QString(), TextStyle::headline, base, "title");
    fileName_ = new ElidedLabel(Qt::ElideMiddle);
    fileName_->setObjectName(QStringLiteral("fileName"));
    fileName_->setFont(styledFont(base, TextStyle::subheadline));
    // An ignored horizontal policy lets a long file name take only the width the sheet gives it,
    // where ElidedLabel shortens it, instead of widening the sheet.
    fileName_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setSecondaryText(fileName_);
    counts_ = label(QString(), TextStyle::subheadline, base, "counts");
    counts_->setWordWrap(true);
    setSecondaryText(counts_);
    failureReason_ = label(QString(), TextStyle::subheadline, base, "failureReason");
    failureReason_->setWordWrap(true);
    failureReason_->setTextFormat(Qt::PlainText);
    // Selectable, so that a failure reason can be copied.
    failureReason_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    titles->addWidget(title_);
    titles->addWidget(fileName_);
    titles->addWidget(counts_);
    titles->addWidget(failureReason_);
    skipReasons_ = label(QString(), TextStyle::caption, base, "skipReasons");
    skipReasons_->setWordWrap(true);
    setSecondaryText(skipReasons_);
    titles->addWidget(skipReasons_);
    header->addWidget(spinner_, 0, Qt::AlignVCenter);
    header->addWidget(statusSymbol_, 0, Qt::AlignTop);
    header->addLayout(titles, 1);
    return header;
}

// The progress bar with its counts line.
QWidget* OperationProgressSheet::buildProgressBox()
{
    const QFont base = font();
    progressBox_ = new QWidget;
    auto* progressColumn = flushLayout<QVBoxLayout>(progressBox_, 4);
    progressBar_ = new QProgressBar;
    progressBar_->setObjectName(QStringLiteral("progressBar"));
    // A range of 0 to 1000 gives the bar steps of a tenth of a percent; refreshProgressBox maps
    // the done fraction onto it.
    progressBar_->setRange(0, 1000);
    progressBar_->setTextVisible(false);
    auto* progressLine = new QHBoxLayout;
    progressCounts_ = label(QString(), TextStyle::caption, base, "progressCounts");
    savedDot_ = label(QStringLiteral("·"), TextStyle::caption, base);
    progressSaved_ = label(QString(), TextStyle::caption, base, "progressSaved");
    failedDot_ = label(QStringLiteral("·"), TextStyle::caption, base);
    progressFailed_ = label(QString(), TextStyle::caption, base, "progressFailed");
    for (QLabel* l : {progressCounts_, savedDot_, progressSaved_, failedDot_})
        setSecondaryText(l);
    // The failure count keeps the red tone; the other parts of the line are secondary.
    setTone(progressFailed_, ProgressTexts::red());
    for (QLabel* l : {progressCounts_, savedDot_, progressSaved_, failedDot_, progressFailed_})
        progressLine->addWidget(l);
    progressLine->addStretch(1);
    progressColumn->addWidget(progressBar_);
    progressColumn->addLayout(progressLine);
    return progressBox_;
}

QLayout* OperationProgressSheet::buildStatistics()
{
    const QFont base = font();
    grid_ = new QGridLayout;
    grid_->setHorizontalSpacing(18);
    grid_->setVerticalSpacing(6);
    elapsed_ = gridValue("elapsed", base);
    remaining_ = gridValue("remaining", base);
    speed_ = gridValue("speed", base);
    concurrency_ = gridValue("concurrency", base);
    processed_ = gridValue("processed", base);
    memoryUse_ = gridValue("memoryUse", base);
    memoryAvailable_ = gridValue("memoryAvailable", base);
    // The first two rows hold two label-and-value pairs, in columns 0–1 and 2–3.
    grid_->addWidget(gridLabel(u"clock", QStringLiteral("経過"), QStringLiteral("処理を開始してからの経過時間"), base), 0, 0);
    grid_->addWidget(elapsed_, 0, 1);
    grid_->addWidget(gridLabel(u"hourglass", QStringLiteral("残り"),
                               QStringLiteral("これまでの処理速度から推定した残り時間。処理開始直後は計測中と表示されます。"),
                               base),
                     0, 2);
    grid_->addWidget(remaining_, 0, 3);
    grid_->addWidget(
        gridLabel(u"speedometer", QStringLiteral("速度"),
                  QStringLiteral("1 秒あたりに処理しているバイト数。スキップしたファイルは計算から除外されるため、"
                                 "実際の圧縮速度を反映します。"),
                  base),
        1, 0);
    grid_->addWidget(speed_, 1, 1);
    grid_->addWidget(gridLabel(u"rectangle.split.3x1", QStringLiteral("並列度"),
                               QStringLiteral("同時に処理しているファイル数。最大 8 並列で、件数が少ない場合はその数までに制限されます。"),
                               base),
                     1, 2);
    grid_->addWidget(concurrency_, 1, 3);
    processedLabel_ =
        gridLabel(u"tray.full", QStringLiteral("処理量"), QStringLiteral("これまでに処理したバイト数 / 対象全体のバイト数"), base);
    grid_->addWidget(processedLabel_, 2, 0);
    // From row 2 on, the value spans columns 1 to 3, so its text can use the rest of the row.
    grid_->addWidget(processed_, 2, 1, 1, 3);
    memoryUseLabel_ = gridLabel(u"memorychip", QStringLiteral("メモリ使用"),
                                QStringLiteral("自プロセスの現在の物理メモリ使用量 / 操作中の最大値。16 MiB 以上のファイルは"
                                               "ストリーミング処理のため消費はほぼ一定です。"),
                                base);
    grid_->addWidget(memoryUseLabel_, 3, 0);
    grid_->addWidget(memoryUse_, 3, 1, 1, 3);
    memoryAvailableLabel_ = gridLabel(u"memorychip.fill", QStringLiteral("メモリ空き"),
                                      QStringLiteral("システム全体の空きメモリ（free + speculative + purgeable）/ 搭載メモリ。"
                                                     "空きが減りすぎているとスワップが発生して動作が重くなります。"),
                                      base);
    grid_->addWidget(memoryAvailableLabel_, 4, 0);
    grid_->addWidget(memoryAvailable_, 4, 1, 1, 3);
    // Column 3 takes any extra width, so the label columns stay at their natural width.
    grid_->setColumnStretch(3, 1);
    return grid_;
}

// Cancel while running; history and close once finished.
QLayout* OperationProgressSheet::buildButtons(bool offersHistory)
{
    auto* buttons = new QHBoxLayout;
    history_ = new QPushButton(QStringLiteral("履歴を見る"));
    // All three buttons have autoDefault turned off, so Return does not press cancel during a run;
    // only close is made the default, in refreshButtons.
    history_->setAutoDefault(false);
    history_->setObjectName(QStringLiteral("historyButton"));
    history_->setVisible(false);
    cancel_ = new QPushButton(QStringLiteral("キャンセル"));
    cancel_->setAutoDefault(false);
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    close_ = new QPushButton(QStringLiteral("閉じる"));
    close_->setAutoDefault(false);
    close_->setObjectName(QStringLiteral("closeButton"));
    buttons->addWidget(history_);
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(close_);
    if (!offersHistory)
        history_->setProperty("unavailable", true);

    // Cancel only asks the progress to cancel; the sheet stays until the run reports that it has
    // finished.
    connect(cancel_, &QPushButton::clicked, this, [this] { progress_->cancel(); });
    // Close and history only emit signals; the sheet itself closes only through dismiss.
    connect(close_, &QPushButton::clicked, this, &OperationProgressSheet::closeRequested);
    connect(history_, &QPushButton::clicked, this, &OperationProgressSheet::showLogRequested);
    return buttons;
}

QFrame* OperationProgressSheet::buildResultCard()
{
    const QFont base = font();
    QFrame* card = tintedBox("resultCard", ProgressTexts::green(), 10, QBoxLayout::TopToBottom, 12, 10);
    // tintedBox always installs a QBoxLayout on the box, which is what makes this cast valid.
    auto* column = static_cast<QBoxLayout*>(card->layout());

    auto* savings = new QWidget;
    savings->setObjectName(QStringLiteral("savingsLine"));
    auto* savingsRow = flushLayout<QHBoxLayout>(savings, 8);
    savingsSymbol_ = new QLabel;
    savingsSymbol_->setObjectName(QStringLiteral("savingsSymbol"));
    savingsSymbol_->setFixedSize(22, 22);
    savedBytes_ = label(QString(), TextStyle::title, base, "savedBytes");
    setTone(savedBytes_, ProgressTexts::green());
    QLabel* reduced = label(QStringLiteral("削減"), TextStyle::subheadline, base);
    setSecondaryText(reduced);
    percentDot_ = label(QStringLiteral("·"), TextStyle::subheadline, base);
    setSecondaryText(percentDot_);
    savedPercent_ = label(QString(), TextStyle::subheadline, base, "savedPercent");
    QFont medium = savedPercent_->font();
    medium.setWeight(QFont::Medium);
    savedPercent_->setFont(medium);
    setTone(savedPercent_, ProgressTexts::green());
    savingsRow->addWidget(savingsSymbol_, 0, Qt::AlignVCenter);
    // Baseline alignment lines up the large title figure with the smaller words beside it.
    savingsRow->addWidget(savedBytes_, 0, Qt::AlignBaseline);
    savingsRow->addWidget(reduced, 0, Qt::AlignBaseline);
    savingsRow->addWidget(percentDot_, 0, Qt::AlignBaseline);
    savingsRow->addWidget(savedPercent_, 0, Qt::AlignBaseline);
    savingsRow->addStretch(1);
    column->addWidget(savings);

    sizeLine_ = new QWidget;
    sizeLine_->setObjectName(QStringLiteral("sizeLine"));
    auto* sizeRow = flushLayout<QHBoxLayout>(sizeLine_, 6);
    sizeBefore_ = label(QString(), TextStyle::caption, base, "sizeBefore");
    QFont struck = sizeBefore_->font();
    // The size before is struck out and followed by an arrow and the size after, for example "10
    // MB → 6 MB".
    struck.setStrikeOut(true);
    sizeBefore_->setFont(struck);
    setSecondaryText(sizeBefore_);
    QLabel* arrow = symbolLabel(u"arrow.right", secondaryColor(palette()), 12);
    sizeAfter_ = label(QString(), TextStyle::caption, base, "sizeAfter");
    sizeRow->addWidget(sizeBefore_);
    sizeRow->addWidget(arrow);
    sizeRow->addWidget(sizeAfter_);
    sizeRow->addStretch(1);
    column->addWidget(sizeLine_);

    praise_ = label(QString(), TextStyle::callout, base, "praise");
    praise_->setWordWrap(true);
    column->addWidget(praise_);
    return card;
}

QFrame* OperationProgressSheet::buildOversizeNotice()
{
    const QFont base = font();
    QFrame* notice = tintedBox("oversizeNotice", ProgressTexts::orange(), 8, QBoxLayout::LeftToRight, 10, 10);
    auto* row = static_cast<QBoxLayout*>(notice->layout());
    row->addWidget(symbolLabel(u"exclamationmark.triangle.fill", ProgressTexts::orange(), 16), 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    oversizeHeadline_ = label(QString(), TextStyle::callout, base, "oversizeHeadline");
    QFont medium = oversizeHeadline_->font();
    medium.setWeight(QFont::Medium);
    oversizeHeadline_->setFont(medium);
    oversizeHeadline_->setWordWrap(true);
    oversizeTotal_ = label(QString(), TextStyle::caption, base, "oversizeTotal");
    setSecondaryText(oversizeTotal_);
    // The reason never changes, so it is set once; the headline and the total are set in
    // refreshOversizeNotice.
    QLabel* reason = label(ProgressTexts::oversizeReason(), TextStyle::caption, base, "oversizeReason");
    reason->setWordWrap(true);
    setSecondaryText(reason);
    column->addWidget(oversizeHeadline_);
    column->addWidget(oversizeTotal_);
    column->addWidget(reason);
    row->addLayout(column, 1);
    return notice;
}

QWidget* OperationProgressSheet::buildSafetyNotes()
{
    const QFont base = font();
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("safetyNotes"));
    auto* column = flushLayout<QVBoxLayout>(box, 12);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    auto* notes = new QVBoxLayout;
    notes->setSpacing(4);
    const auto note = [&](const char16_t* symbol, const QColor& color, const QString& text) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        row->addWidget(symbolLabel(symbol, color, 14), 0, Qt::AlignTop);
        QLabel* l = label(text, TextStyle::caption, base);  // short lines, broken where the text says
        setSecondaryText(l);
        row->addWidget(l, 1);
        notes->addLayout(row);
    };
    // The sleep note uses the secondary colour; only the safety note is tinted green.
    const QColor secondary = secondaryColor(palette());
    note(u"checkmark.shield.fill", ProgressTexts::green(),
         QStringLiteral("rename 経由のアトミック差し替え + SHA-256 往復検証で動作中。\n"
                        "クラッシュやキャンセルが発生しても元ファイルは保護されます。"));
    note(u"moon.zzz", secondary, QStringLiteral("処理中はマシンのスリープを抑制しています。"));
    column->addLayout(notes);

    auto* interruption = new QVBoxLayout;
    interruption->setSpacing(2);
    // These two texts are fixed and are shown only while the run goes on, as part of safetyNotes_.
    for (const QString& text :
         {QStringLiteral("いつでも中断できます"),
          QStringLiteral("中断しても圧縮済みのファイルはそのまま残り、残りは「圧縮」ボタンから後で続けられます。")}) {
        QLabel* l = label(text, TextStyle::caption, base);
        l->setWordWrap(true);
        setSecondaryText(l);
        interruption->addWidget(l);
    }
    column->addLayout(interruption);
    return box;
}

// --- refreshing ---------------------------------------------------------------------

void OperationProgressSheet::scheduleRefresh()
{
    // Nothing to do when a redraw is already queued or the delay timer is running, since that
    // redraw reads the latest state anyway.
    if (refreshPending_ || changeRedraw_.isActive())
        return;
    // The gap since the last refresh is measured on the monotonic clock.
    const auto since = monotonic_() - lastRefresh_;
    // A finished run no longer competes with the sheet for the main thread.
    if (since >= changeInterval || progress_->isFinished()) {
        scheduleRefreshNow();
        return;
    }
    // Waits out the rest of the interval. Rounding up keeps the timer from firing early; for
    // example, 149.2 ms left starts a 150 ms timer.
    changeRedraw_.start(std::chrono::ceil<std::chrono::milliseconds>(changeInterval - since));
}

void OperationProgressSheet::scheduleRefreshNow()
{
    if (refreshPending_)
        return;
    // The flag keeps a burst of signals in one pass of the event loop down to one queued call.
    refreshPending_ = true;
    QMetaObject::invokeMethod(this, [this] {
        // If refresh has already run in the meantime, for example from the tick, it has cleared
        // the flag and the queued call does nothing.
        if (refreshPending_)
            refresh();
    }, Qt::QueuedConnection);
}

void OperationProgressSheet::refresh()
{
    // Whatever asked for a redraw is drawn now.
    refreshPending_ = false;
    // Stopping the delay timer drops a throttled redraw that this one has made unneeded.
    changeRedraw_.stop();
    lastRefresh_ = monotonic_();
    ++refreshCount_;
    const OperationProgress& p = *progress_;
    const bool finished = p.isFinished();
    refreshHeader(p, finished);
    refreshResultCard(p, finished);
    refreshOversizeNotice(p);
    refreshProgressBox(p, finished);
    // One reading of now() serves elapsed, speed and remaining, so all three agree.
    refreshStatistics(p, now());
    refreshButtons(p, finished);
    fitShape();
}

void OperationProgressSheet::refreshHeader(const OperationProgress& p, bool finished)
{
    // The spinner appears only for runs of zero or one item; refreshProgressBox shows the bar only
    // when the total is above 1.
    spinner_->setVisible(!finished && p.total() < 2);
    statusSymbol_->setVisible(finished);
    if (finished) {
        statusSymbol_->setPixmap(
            symbolPixmap(ProgressTexts::finishedSymbol(p), ProgressTexts::finishedColor(p), 28, 2.0));
        statusSymbol_->setProperty("symbol", ProgressTexts::finishedSymbol(p));
        title_->setText(ProgressTexts::finishedTitle(p));
        counts_->setText(ProgressTexts::countsLine(p));
        // Without a shared reason the text is empty, and that hides the label below.
        failureReason_->setText(ProgressTexts::sharedFailureReason(p).value_or(QString()));
    } else {
        title_->setText(ProgressTexts::runningTitle(p));
        // The file name is updated only while the run goes on; once finished it is only hidden.
        fileName_->setText(visibleName(p.currentFileName()));
    }
    fileName_->setVisible(!finished && !p.currentFileName().empty());
    counts_->setVisible(finished);
    // This checks the text just set; while the run goes on the label stays hidden whatever its
    // text is.
    failureReason_->setVisible(finished && !failureReason_->text().isEmpty());
    const QString reasons = finished ? ProgressTexts::skipReasonsLine(p) : QString();
    skipReasons_->setText(reasons);
    skipReasons_->setVisible(!reasons.isEmpty());
}

void OperationProgressSheet::refreshResultCard(const OperationProgress& p, bool finished)
{
    const std::int64_t saved = p.bytesSavedSoFar();
    // The bytes actually processed, skipped files excluded, are the basis for both the percentage
    // and the size before.
    const std::int64_t processed = ProgressTexts::processedNotSkipped(p);
    // The card appears only after finishing, and only with at least one byte saved.
    resultCard_->setVisible(finished && saved >= 1);
    if (!finished || saved < 1)
        return;
    const QString symbol = ProgressTexts::savingsSymbol(saved);
    const QColor window = palette().color(QPalette::Window);
    savingsSymbol_->setPixmap(symbolPixmap(
        symbol, readableOnEach(ProgressTexts::green(), {window, washed(ProgressTexts::green(), window, 0.2)},
                               palette().color(QPalette::WindowText)),
        22, 2.0));
    savingsSymbol_->setProperty("symbol", symbol);
    savedBytes_->setText(display::formatBytes(saved));
    // The exact byte count goes into the tooltip of the whole savings line, which is looked up by
    // its object name.
    resultCard_->findChild<QWidget*>(QStringLiteral("savingsLine"))->setToolTip(display::formatExactBytes(saved));
    const auto percent = ProgressTexts::savedPercent(saved, processed);
    // savedPercent may have no value; the dot and the percentage are hidden together then.
    percentDot_->setVisible(percent.has_value());
    savedPercent_->setVisible(percent.has_value());
    if (percent)
        savedPercent_->setText(QStringLiteral("%1% 縮小").arg(*percent));
    sizeLine_->setVisible(processed >= 1);
    sizeBefore_->setText(display::formatBytes(processed));
    // Clamped at 0, so saved bytes above the processed bytes never show a negative size; 10 MB
    // processed with 4 MB saved shows 6 MB after.
    sizeAfter_->setText(display::formatBytes(std::max<std::int64_t>(processed - saved, 0)));
    // The praise line shows only for a run that was neither cancelled nor had any failure.
    const bool clean = !p.wasCancelled() && p.failures().empty();
    praise_->setVisible(clean);
    praise_->setText(clean ? ProgressTexts::savingsMessage(saved) : QString());
}

// Files over 2 GB, running or finished.
void OperationProgressSheet::refreshOversizeNotice(const OperationProgress& p)
{
    // Shown whenever at least one file was skipped for its size, whether the run is going on or
    // has finished.
    oversizeNotice_->setVisible(p.sizeSkippedCount() >= 1);
    oversizeHeadline_->setText(ProgressTexts::oversizeHeadline(p.sizeSkippedCount()));
    oversizeTotal_->setVisible(p.sizeSkippedBytes() >= 1);
    oversizeTotal_->setText(ProgressTexts::oversizeTotal(p.sizeSkippedBytes()));
}

void OperationProgressSheet::refreshProgressBox(const OperationProgress& p, bool finished)
{
    // Hidden once the run has finished, and for runs of a single item, where the header's spinner
    // stands in for it.
    progressBox_->setVisible(!finished && p.total() > 1);
    const std::int64_t saved = p.bytesSavedSoFar();
    // A total below 1 gives 0 and so avoids dividing by zero. For example, 3 of 8 gives 0.375 and
    // a bar value of 375; the clamp turns a current above the total into a full bar.
    const double fraction = p.total() < 1 ? 0.0 : static_cast<double>(p.current()) / p.total();
    progressBar_->setValue(static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 1000));
    progressCounts_->setText(QStringLiteral("%1 / %2").arg(p.current()).arg(p.total()));
    savedDot_->setVisible(saved >= 1);
    progressSaved_->setVisible(saved >= 1);
    // The texts are set even while their labels are hidden, so they are already current when the
    // labels appear.
    progressSaved_->setText(QStringLiteral("削減 ") + display::formatBytes(saved));
    failedDot_->setVisible(!p.failures().empty());
    progressFailed_->setVisible(!p.failures().empty());
    progressFailed_->setText(QStringLiteral("失敗 %1").arg(p.failures().size()));
}

void OperationProgressSheet::refreshStatistics(const OperationProgress& p, Clock::time_point at)
{
    // Once completedAt is set, the elapsed time stops at the end of the run instead of going on
    // growing.
    const Clock::time_point end = p.completedAt().value_or(at);
    elapsed_->setText(ProgressTexts::formatDuration(std::chrono::duration<double>(end - p.startedAt()).count()));
    // Once the run has ended nothing is being measured: nothing remains, and
    // a speed that could not be measured (every file skipped, or a run under
    // half a second) is none.
    const auto speed = p.bytesPerSecond(at);
    remaining_->setText(p.isFinished() ? QStringLiteral("—") : ProgressTexts::remainingText(p.estimatedRemainingSeconds(at)));
    speed_->setText(p.isFinished() && !speed ? QStringLiteral("—") : ProgressTexts::speedText(speed));
    concurrency_->setText(QString::number(p.concurrency()));
    processedLabel_->setVisible(p.totalBytes() >= 1);
    processed_->setVisible(p.totalBytes() >= 1);
    processed_->setText(ProgressTexts::processedText(p));
    // The memory rows appear only once the progress reports a current or a peak figure other than
    // zero.
    const bool memory = p.currentMemoryBytes() != 0 || p.peakMemoryBytes() != 0;
    for (QWidget* w : {memoryUseLabel_, static_cast<QWidget*>(memoryUse_), memoryAvailableLabel_,
                       static_cast<QWidget*>(memoryAvailable_)})
        w->setVisible(memory);
    memoryUse_->setText(ProgressTexts::memoryUseText(p));
    // The tone compares the peak, not the current use, with the installed memory.
    setTone(memoryUse_, ProgressTexts::memoryUsageColor(p.peakMemoryBytes(), installedMemory_));
    memoryAvailable_->setText(ProgressTexts::memoryAvailableText(p, installedMemory_));
    setTone(memoryAvailable_, ProgressTexts::memoryAvailableColor(p.systemAvailableMemoryBytes(), installedMemory_));
}

void OperationProgressSheet::refreshButtons(const OperationProgress& p, bool finished)
{
    safetyNotes_->setVisible(!finished);
    cancel_->setVisible(!finished);
    // Cancel stays disabled until the progress has a task; reject waits for the same condition
    // before it cancels.
    cancel_->setEnabled(p.task().has_value());
    close_->setVisible(finished);
    history_->setVisible(finished && !history_->property("unavailable").toBool());
    // Default and focus are set once, on the first refresh after finishing, so Return closes the
    // sheet and later refreshes do not take the focus back.
    if (finished && !close_->isDefault()) {
        close_->setDefault(true);
        close_->setFocus();
    }
}

void OperationProgressSheet::fitShape()
{
    // Each of the seven parts adds one bit, the first part the highest. For example, with only
    // progressBox_ and safetyNotes_ visible the shape is 0010010, which is 18.
    int shape = 0;
    for (QWidget* w : {static_cast<QWidget*>(resultCard_), static_cast<QWidget*>(oversizeNotice_), progressBox_,
                       processedLabel_, memoryUseLabel_, safetyNotes_, static_cast<QWidget*>(fileName_)})
        shape = shape * 2 + (w->isVisibleTo(this) ? 1 : 0);
    // Refitting only when the set of visible parts changes keeps the sheet from being resized on
    // every tick.
    if (shape != shape_) {
        shape_ = shape;
        fitHeight();
    }
}

void OperationProgressSheet::fitHeight()
{
    // The height the content needs at the sheet's width, wrapped lines included.
    const int w = isVisible() ? width() : sizeHint().width();
    QLayout* root = layout();
    // Activating the layout first makes its size figures reflect the visibility just changed.
    root->activate();
    // A height-for-width layout counts wrapped lines at this width; otherwise the size hint's
    // height is used.
    const int h = root->hasHeightForWidth() ? root->totalHeightForWidth(w) : root->totalSizeHint().height();
    // Never below the layout's minimum height.
    resize(w, std::max(h, root->totalMinimumSize().height()));
}

void OperationProgressSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Refit once more on showing, now with the sheet's actual width.
    fitHeight();
}

// --- closing ------------------------------------------------------------------------

// Escape: a run is cancelled (its sheet stays until it has wound down); the
// result closes, as its button does.
void OperationProgressSheet::reject()
{
    // A running sheet without a task yet ignores Escape, since there is nothing to cancel.
    if (progress_->isFinished())
        emit closeRequested();
    else if (progress_->task())
        progress_->cancel();
}

// Ctrl+W or the title bar: the result closes; a run's sheet stays, as the
// run cannot be left on its own.
void OperationProgressSheet::closeEvent(QCloseEvent* event)
{
    // closing_ is set only by dismiss, so only that path reaches QDialog's own close handling.
    if (closing_) {
        QDialog::closeEvent(event);
        return;
    }
    // Every other close is refused. A finished sheet then requests closing through the same signal
    // as the button, queued so that it is emitted after this event has returned.
    event->ignore();
    if (progress_->isFinished())
        QMetaObject::invokeMethod(this, &OperationProgressSheet::closeRequested, Qt::QueuedConnection);
}

void OperationProgressSheet::dismiss()
{
    // closing_ is set before done, so any close event from here on is let through.
    closing_ = true;
    // Stopping the tick means no further refresh runs on a sheet that is closing.
    tick_.stop();
    done(QDialog::Accepted);
}

}  // namespace kelvane::ui
