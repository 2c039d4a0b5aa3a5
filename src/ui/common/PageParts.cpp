// SPDX-License-Identifier: MIT
#include "ui/common/PageParts.h"

#include "ui/common/Symbols.h"
#include "ui/common/TextStyles.h"

#include <QApplication>
#include <QColor>
#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kelvane::ui::page {

// Turns ** into bold and backticks into code, escapes <, > and &, and turns newlines into <br>.
// Inside code, ** stays literal, so bold can neither open nor close there and the tags always
// nest. For example, "a **b** `<c>`" becomes "a <b>b</b> <code>&lt;c&gt;</code>".
QString inlineMarkdownToHtml(const QString& text)
{
    QString html;
    bool bold = false;
    bool code = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!code && c == u'*' && i + 1 < text.size() && text[i + 1] == u'*') {
            html += bold ? QStringLiteral("</b>") : QStringLiteral("<b>");
            bold = !bold;
            ++i;
        } else if (c == u'`') {
            html += code ? QStringLiteral("</code>") : QStringLiteral("<code>");
            code = !code;
        } else if (c == u'\n') {
            html += QStringLiteral("<br>");
        } else if (c == u'<') {
            html += QStringLiteral("&lt;");
        } else if (c == u'>') {
            html += QStringLiteral("&gt;");
        } else if (c == u'&') {
            html += QStringLiteral("&amp;");
        } else {
            html += c;
        }
    }
    // Tags left open at the end are closed, code before bold to match their nesting. For example,
    // "**x `y" becomes "<b>x <code>y</code></b>".
    if (code)
        html += QStringLiteral("</code>");
    if (bold)
        html += QStringLiteral("</b>");
    return html;
}

QFont font(FontRole role)
{
    QFont f = QApplication::font();
    // A font sized in pixels reports pointSizeF() ≤ 0, so 10 pt is used as the base. With that
    // base, title becomes 16 pt and caption 8.5 pt.
    const double base = f.pointSizeF() > 0 ? f.pointSizeF() : 10.0;
    // The lambda changes the copy of the application font it captured and returns it. Each role
    // sets both size and weight, so no setting carries over from another role.
    auto sized = [&](double factor, QFont::Weight weight) {
        f.setPointSizeF(base * factor);
        f.setWeight(weight);
        return f;
    };
    switch (role) {
    case FontRole::largeTitle: return sized(2.0, QFont::Bold);
    case FontRole::title: return sized(1.6, QFont::Bold);
    case FontRole::title2: return sized(1.4, QFont::Bold);
    case FontRole::title3: return sized(1.2, QFont::DemiBold);
    case FontRole::headline: return sized(1.05, QFont::DemiBold);
    case FontRole::body: return sized(1.0, QFont::Normal);
    case FontRole::subheadline: return sized(0.95, QFont::Normal);
    case FontRole::callout: return sized(0.95, QFont::Normal);
    case FontRole::caption: return sized(0.85, QFont::Normal);
    }
    // A role outside the switch gets the application font unchanged.
    return f;
}

QColor secondaryColor()
{
    return ui::secondaryColor(QApplication::palette());
}

QColor tertiaryColor()
{
    return ui::tertiaryColor(QApplication::palette());
}

QColor tintColor()
{
    // Symbols and texts in the accent sit on the window or on a card.
    const QPalette palette = QApplication::palette();
    // The highlight colour is checked against both backgrounds an accent can sit on, with the
    // window text colour passed as the third argument.
    return readableOnEach(palette.color(QPalette::Highlight),
                          {palette.color(QPalette::Window), palette.color(QPalette::Base)},
                          palette.color(QPalette::WindowText));
}

QString colorCss(const QColor& color)
{
    return QStringLiteral("color: %1;").arg(cssColor(color));
}

namespace {

// Headings show their symbol in the tint colour.
QLabel* headingSymbol(const QString& symbol, int size)
{
    // For an unknown symbol no image is made, and the callers add the title alone.
    if (!isKnownSymbol(symbol))
        return nullptr;
    QLabel* label = ui::symbolLabel(symbol, tintColor(), size);
    label->setObjectName(QStringLiteral("symbol"));
    return label;
}

QLabel* titleLabel(const QString& title, FontRole role)
{
    auto* label = new QLabel(title);
    label->setObjectName(QStringLiteral("title"));
    label->setTextFormat(Qt::PlainText);
    label->setFont(font(role));
    label->setWordWrap(true);
    return label;
}

}  // namespace

// The layout is created on the widget, so the widget owns it. The caller fills the layout and
// places the widget.
std::pair<QWidget*, QBoxLayout*> namedBox(const QString& name, QBoxLayout::Direction direction,
                                          const QMargins& margins, int spacing)
{
    auto* widget = new QWidget;
    widget->setObjectName(name);
    auto* layout = new QBoxLayout(direction, widget);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    return {widget, layout};
}

QWidget* sectionHeader(const QString& title, const QString& symbol)
{
    // A 4×24 bar in the tint colour, an optional 20-pixel symbol, and the title, whose stretch of
    // 1 takes the remaining width.
    auto [row, layout] = namedBox(QStringLiteral("sectionHeader"), QBoxLayout::LeftToRight, {0, 8, 0, 0}, 10);
    auto* bar = new QFrame;
    bar->setFixedSize(4, 24);
    bar->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(tintColor().name()));
    layout->addWidget(bar, 0, Qt::AlignVCenter);
    if (QLabel* image = symbol.isEmpty() ? nullptr : headingSymbol(symbol, 20))
        layout->addWidget(image, 0, Qt::AlignVCenter);
    layout->addWidget(titleLabel(title, FontRole::title2), 1, Qt::AlignVCenter);
    return row;
}

QWidget* subsectionHeader(const QString& title, const QString& symbol)
{
    auto [row, layout] = namedBox(QStringLiteral("subsectionHeader"), QBoxLayout::LeftToRight, {0, 4, 0, 0}, 8);
    if (QLabel* image = symbol.isEmpty() ? nullptr : headingSymbol(symbol, 16))
        layout->addWidget(image, 0, Qt::AlignVCenter);
    layout->addWidget(titleLabel(title, FontRole::headline), 1, Qt::AlignVCenter);
    return row;
}

// The label shows the converted HTML as rich text. It keeps the source markdown and the secondary
// and callout flags as properties. Only a non-body style gets the secondary colour, and only
// calloutSecondary gets the callout font.
QLabel* paragraph(const QString& markdown, TextStyle style)
{
    auto* label = new QLabel(inlineMarkdownToHtml(markdown));
    label->setObjectName(QStringLiteral("paragraph"));
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setProperty("markdown", markdown);
    label->setProperty("secondary", style != TextStyle::body);
    label->setProperty("callout", style == TextStyle::calloutSecondary);
    label->setFont(font(style == TextStyle::calloutSecondary ? FontRole::callout : FontRole::body));
    if (style != TextStyle::body)
        label->setStyleSheet(colorCss(secondaryColor()));
    return label;
}

QWidget* divider()
{
    auto* line = new QFrame;
    line->setObjectName(QStringLiteral("divider"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QLabel* badge(const QString& text)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font(FontRole::caption));
    // Caption-sized text in the secondary colour on a translucent grey pill.
    label->setStyleSheet(QStringLiteral("color: %1; background: rgba(128,128,128,0.18); border-radius: 8px; "
                                        "padding: 2px 6px;")
                             .arg(cssColor(secondaryColor())));
    return label;
}

QVBoxLayout* pageLayout(QWidget* page, int spacing)
{
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(spacing);
    // Every page has 24-pixel margins on all sides. AlignTop keeps the content at the top when the
    // page is taller than its content.
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setAlignment(Qt::AlignTop);
    return layout;
}

QScrollArea* scrollPage(QWidget* page)
{
    auto* area = new QScrollArea;
    // The page follows the viewport's width and wraps its text.
    page->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    area->setWidget(page);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setFrameShape(QFrame::NoFrame);
    return area;
}

QVBoxLayout* sheetLayout(QDialog* sheet, const QString& title, QSize minimum, QSize size, const QMargins& margins,
                         int spacing)
{
    sheet->setWindowTitle(title);
    // The sheet is made window-modal. It starts at size, and the user cannot shrink it below
    // minimum.
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setMinimumSize(minimum);
    sheet->resize(size);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    return layout;
}

QLabel* textLabel(const QString& text, FontRole role, bool secondary)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font(role));
    // Secondary text is coloured through the palette, so the label carries no style sheet of its
    // own.
    if (secondary) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, secondaryColor());
        label->setPalette(palette);
    }
    return label;
}

// Row i of the form takes grid row 2i. The odd grid row above it holds the thin line that
// separates it from the row before. Column 0, the labels, takes the extra width.
FormGroup::FormGroup(QWidget* parent) : QFrame(parent), grid_(new QGridLayout(this))
{
    setObjectName(QStringLiteral("formGroup"));
    grid_->setContentsMargins(12, 6, 12, 6);
    grid_->setHorizontalSpacing(16);
    grid_->setVerticalSpacing(0);
    grid_->setColumnStretch(0, 1);
}

QWidget* FormGroup::addLine()
{
    // The first row gets no line. From then on, when rowCount() is 1, the line goes to grid row 1,
    // just above grid row 2, which the caller fills next.
    if (rows_.empty())
        return nullptr;
    auto* line = new QFrame(this);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    QColor color = palette.color(QPalette::WindowText);
    // The window text colour at 10% opacity, so the line follows a light or dark palette.
    color.setAlphaF(0.1f);
    palette.setColor(QPalette::Window, color);
    line->setPalette(palette);
    grid_->addWidget(line, 2 * rowCount() - 1, 0, 1, 2);
    return line;
}

void FormGroup::addRow(const QString& label, QWidget* value, const QString& name)
{
    QWidget* line = addLine();
    QLabel* title = textLabel(label, FontRole::body);
    title->setMinimumHeight(28);
    // The value gets the object name "value:" followed by name.
    value->setObjectName(QStringLiteral("value:") + name);
    grid_->addWidget(title, 2 * rowCount(), 0, Qt::AlignVCenter | Qt::AlignLeft);
    // A text fills its cell, so that a long one wraps there; other values keep their size.
    const bool text = qobject_cast<QLabel*>(value) != nullptr;
    grid_->addWidget(value, 2 * rowCount(), 1, text ? Qt::AlignVCenter : Qt::AlignVCenter | Qt::AlignRight);
    // rows_ keeps the line (null for the first row), the label and the value, in order, for
    // setRowVisible.
    rows_.push_back({line, title, value});
}

QLabel* FormGroup::addTextRow(const QString& label, const QString& text, const QString& name, bool selectable)
{
    QLabel* value = textLabel(text, FontRole::body, true);
    // A value label fills its cell, and right alignment keeps short text at the cell's right edge,
    // like the other values.
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (selectable) {
        value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        value->setCursor(Qt::IBeamCursor);
    }
    addRow(label, value, name);
    return value;
}

void FormGroup::addWideRow(QWidget* content)
{
    QWidget* line = addLine();
    content->setMinimumHeight(28);
    // Wide content spans both columns and has no label, so the row is stored with a null label.
    grid_->addWidget(content, 2 * rowCount(), 0, 1, 2);
    rows_.push_back({line, nullptr, content});
}

// Matches the row by its value pointer, then walks every row to set the lines. isHidden reflects
// only explicit hiding, so this works before the group is shown. For rows A, B and C with A
// hidden, B's line is hidden and C's line is shown.
void FormGroup::setRowVisible(const QWidget* value, bool visible)
{
    bool above = false;  // a shown row above this one
    for (const Row& row : rows_) {
        if (row.value == value) {
            row.value->setVisible(visible);
            if (row.label)
                row.label->setVisible(visible);
        }
        const bool shown = !row.value->isHidden();
        // A line only between two shown rows.
        if (row.line)
            row.line->setVisible(shown && above);
        above = above || shown;
    }
}

// Draws only a rounded rectangle of radius 8 in the Base colour, so the group shows as a card with
// no frame.
void FormGroup::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(palette().color(QPalette::Base));
    p.drawRoundedRect(QRectF(rect()), 8, 8);
}

std::pair<QWidget*, FormGroup*> formSection(const QString& title)
{
    // Returns the section, to place in a page, and its form, to add rows to, with the caption
    // above the form.
    auto [section, layout] = namedBox(QStringLiteral("formSection"), QBoxLayout::TopToBottom, {}, 10);
    QLabel* caption = textLabel(title, FontRole::caption, true);
    caption->setObjectName(QStringLiteral("title"));
    caption->setContentsMargins(12, 6, 0, 0);
    layout->addWidget(caption);
    auto* form = new FormGroup;
    layout->addWidget(form);
    return {section, form};
}

}  // namespace kelvane::ui::page
