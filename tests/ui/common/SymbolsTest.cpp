// SPDX-License-Identifier: MIT
#include "ui/common/Symbols.h"

#include "discovery/WizardPreset.h"
#include "ui/common/TextStyles.h"

#include "support/WidgetApplication.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSet>

namespace kelvane::ui {
namespace {

// Lit pixels of the drawing on a transparent square.
int litPixels(const QString& name, const QColor& color)
{
    // Asks for a 32-pixel rendering. The loop counts over whatever size the image really has, so
    // the 32 * 32 bounds in the tests below assume the pixmap comes back 32 pixels square.
    const QImage image = symbolPixmap(name, color, 32).toImage();
    int lit = 0;
    // A pixel counts as lit only when its alpha exceeds 128, that is, more than half opaque.
    // Colour channels are ignored, which is why a black and a white rendering can be compared
    // count for count.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            lit += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
    // A null pixmap converts to an empty image, so the loops never run and the count is 0.
    return lit;
}

// Every symbol name the sources spell out: dotted names anywhere, any name on
// a line that speaks of a symbol or an icon, and the windows' char16_t
// literals, which they use for symbol names only.
QMap<QString, QString> symbolNamesInSources()
{
    // Lowercase literals that one of the patterns below would otherwise take for symbols: file
    // suffixes, an app identifier, an architecture, the bare word symbol and the booleans. Any
    // other non-symbol dotted literal in the scanned sources must be added here, or the resolution
    // test reports it.
    static const QSet<QString> notSymbols{
        QStringLiteral("store.sqlite"), QStringLiteral("tar.gz"), QStringLiteral("com.orbwright.kelvane"),
        QStringLiteral("symbol"), QStringLiteral("arm64"), QStringLiteral("true"), QStringLiteral("false")};
    // Group 1 is an optional u prefix after a word boundary, and group 2 is a double-quoted name
    // that starts with a lowercase letter and holds only lowercase letters, digits and dots. For
    // example, u"trash" gives group 1 "u" and group 2 "trash", while "Trash" and "a-b" never
    // match.
    static const QRegularExpression literal(QStringLiteral(R"re((\bu)?"([a-z][a-z0-9.]*)")re"));
    // Needs at least two dot-separated parts, so "star.fill" passes but "star" and "star." do not.
    static const QRegularExpression dotted(QStringLiteral(R"(^[a-z][a-z0-9]*(\.[a-z0-9]+)+$)"));
    // Matched against the whole line, in any case, so a word such as Icon or symbolIcon anywhere
    // on it qualifies every literal there.
    static const QRegularExpression mentions(QStringLiteral("symbol|icon"),
                                             QRegularExpression::CaseInsensitiveOption);
    // QMap::insert replaces an existing value, so a name used in several places reports only the
    // last place scanned.
    QMap<QString, QString> found;  // name -> where
    // The root is a string-literal macro joined to "/src" by literal concatenation. The relative
    // paths below are measured from it.
    const QString root = QStringLiteral(KELVANE_SOURCE_DIR "/src");
    QDirIterator files(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        // Drops the root and the separator after it, so "<root>/ui/x.cpp" becomes "ui/x.cpp", the
        // form the skip list and the ui/ check compare against.
        const QString relative = path.mid(root.size() + 1);
        // The layers under the windows name files, attributes and mounts, never symbols.
        if (relative == QLatin1String("ui/common/Symbols.cpp") || relative.startsWith(QLatin1String("codec/")) ||
            relative.startsWith(QLatin1String("platform/")) || relative.startsWith(QLatin1String("engine/")) ||
            relative.startsWith(QLatin1String("store/")))
            continue;
        QFile file(path);
        // An unreadable file is recorded as a test failure, but the scan goes on. readAll on an
        // unopened QFile yields nothing, so that file contributes no names.
        if (!file.open(QIODevice::ReadOnly))
            ADD_FAILURE() << "cannot read " << path.toStdString();
        int lineNumber = 0;
        // Line numbers count from 1 and are reported with the relative path as file:line.
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            ++lineNumber;
            // Only whole-line comments and include lines are skipped. A comment that trails code
            // on the same line is still scanned.
            if (line.trimmed().startsWith(QLatin1String("//")) || line.contains(QLatin1String("#include")))
                continue;
            for (auto it = literal.globalMatch(line); it.hasNext();) {
                const auto match = it.next();
                const QString name = match.captured(2);
                // A u-prefixed literal counts on its own only under ui/. Elsewhere it needs one of
                // the other two reasons to be kept.
                const bool wide = !match.captured(1).isEmpty() && relative.startsWith(QLatin1String("ui/"));
                // File-system types ("fuse.rclone") are dotted too.
                if (notSymbols.contains(name) || name.startsWith(QLatin1String("fuse.")))
                    continue;
                // A name is kept when it is dotted, when its line mentions symbol or icon, or when
                // it is a wide literal under ui/. So a plain "trash" on an unrelated line outside
                // ui/ is not collected.
                if (dotted.match(name).hasMatch() || mentions.match(line).hasMatch() || wide)
                    found.insert(name, QStringLiteral("%1:%2").arg(relative).arg(lineNumber));
            }
        }
    }
    return found;
}

// Each listed name goes through every public entry point, and its drawing must be neither empty
// nor a filled square.
TEST(SymbolsTest, EveryNameHasAThemeIconAndADrawingOfItsOwn)
{
    // Called before any icon or pixmap is made. Every test in this file that draws does the same.
    test::widgetApplication();
    const QStringList names = knownSymbols();
    // A floor on the catalogue's size, so an empty or cut-short list fails here instead of passing
    // the loop with nothing to check.
    ASSERT_GE(names.size(), 90);
    // Building a set drops duplicates, so any difference in size means a name appears more than
    // once.
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size()) << "a name listed twice";
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(isKnownSymbol(name));
        EXPECT_FALSE(symbolThemeName(name).isEmpty());
        EXPECT_FALSE(symbolIcon(name).isNull());
        EXPECT_FALSE(symbolIcon(name).pixmap(24, 24).isNull());
        // The tinted overload must also produce an icon, not only the default-coloured one.
        EXPECT_FALSE(symbolIcon(name, Qt::red).isNull());
        // Something is drawn, and it is no blot filling the square.
        const int lit = litPixels(name, Qt::black);
        // More than 20 of the 1024 pixels must be lit.
        EXPECT_GT(lit, 20);
        // The bound is 32 * 32 * 9 / 10, which is 9216 / 10 and truncates to 921. So at most 920
        // pixels may be lit, leaving about a tenth of the square transparent.
        EXPECT_LT(lit, 32 * 32 * 9 / 10);
        // litPixels reads only alpha, so the two counts agree only if the colour tints the same
        // shape without changing it.
        EXPECT_EQ(litPixels(name, Qt::white), lit) << "the drawing depends on its colour";
    }
}

TEST(SymbolsTest, FilledAndOutlinedVariantsAreDrawnDifferently)
{
    test::widgetApplication();
    // Each pair is an outline and its .fill variant. The filled one must light strictly more
    // pixels than the outline.
    for (const auto& [outlined, filled] : {std::pair{"checkmark.circle", "checkmark.circle.fill"},
                                           std::pair{"xmark.circle", "xmark.circle.fill"},
                                           std::pair{"exclamationmark.triangle", "exclamationmark.triangle.fill"},
                                           std::pair{"internaldrive", "internaldrive.fill"},
                                           std::pair{"star", "star.fill"}}) {
        SCOPED_TRACE(filled);
        EXPECT_GT(litPixels(QString::fromLatin1(filled), Qt::black), litPixels(QString::fromLatin1(outlined), Qt::black));
    }
}

TEST(SymbolsTest, EverySymbolNameUsedInTheSourcesResolves)
{
    test::widgetApplication();
    // Collects every symbol name the scanned sources spell out, mapped to the file:line where it
    // was last seen.
    const QMap<QString, QString> used = symbolNamesInSources();
    // The scan finds the names of the cells, the toolbar, the sheets and the
    // windows; an empty scan means the sources were not found.
    for (const char* expected : {"doc.text.magnifyingglass", "line.3.horizontal.decrease.circle", "wand.and.stars",
                                 "icloud.and.arrow.down", "internaldrive.fill", "clock.arrow.circlepath", "trash",
                                 "ruler", "memorychip.fill", "lightbulb.fill"})
        EXPECT_TRUE(used.contains(QString::fromLatin1(expected))) << expected;
    // Each collected name, with its location in the trace, must resolve to a known symbol with a
    // non-null icon.
    for (auto it = used.cbegin(); it != used.cend(); ++it) {
        SCOPED_TRACE((it.key() + QStringLiteral(" at ") + it.value()).toStdString());
        EXPECT_TRUE(isKnownSymbol(it.key()));
        EXPECT_FALSE(symbolIcon(it.key()).isNull());
    }
    // The wizard presets' icon names, held as std::string, are checked as well, one trace per
    // preset id.
    for (const auto& preset : discovery::WizardPreset::all()) {
        SCOPED_TRACE(preset.id);
        EXPECT_FALSE(symbolIcon(QString::fromStdString(preset.icon)).isNull());
    }
}

TEST(SymbolsTest, AnUnknownNameGivesNothingInsteadOfAStandIn)
{
    test::widgetApplication();
    // An unknown name gives no fallback drawing: the icon is null, no pixel is lit and the theme
    // name is empty.
    EXPECT_FALSE(isKnownSymbol(u"no.such.symbol"));
    EXPECT_TRUE(symbolIcon(u"no.such.symbol").isNull());
    EXPECT_TRUE(symbolIcon(u"no.such.symbol", Qt::black).isNull());
    // The pixmap for an unknown name is null, so litPixels returns 0 without looping.
    EXPECT_EQ(litPixels(QStringLiteral("no.such.symbol"), Qt::black), 0);
    EXPECT_TRUE(symbolThemeName(u"no.such.symbol").isEmpty());
}

// Secondary and tertiary text stay visibly lighter than primary text, in a
// light and a dark palette, also once the colour loses its alpha channel.
TEST(TextStylesTest, SecondaryAndTertiaryTextAreLighterThanPrimaryInBothPalettes)
{
    test::widgetApplication();
    // Light palette: a window at 0xef grey with black text.
    QPalette light;
    light.setColor(QPalette::Window, QColor(0xef, 0xef, 0xef));
    light.setColor(QPalette::WindowText, Qt::black);
    // Dark palette: a window at 0x2a grey with 0xf0 text.
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2a, 0x2a, 0x2a));
    dark.setColor(QPalette::WindowText, QColor(0xf0, 0xf0, 0xf0));
    for (const QPalette& palette : {light, dark}) {
        const QColor text = palette.color(QPalette::WindowText);
        const QColor background = palette.color(QPalette::Window);
        // Distance is the absolute difference in HSL lightness from the window colour, on Qt's
        // 0–255 scale.
        const auto distance = [&](const QColor& c) { return std::abs(c.lightness() - background.lightness()); };
        // name() gives #rrggbb without alpha. A colour made lighter only through transparency
        // would therefore keep the primary's distance here and fail.
        const QColor secondary = QColor(secondaryColor(palette).name());  // as a style sheet without alpha sees it
        const QColor tertiary = QColor(tertiaryColor(palette).name());
        // In the light palette the text is 239 away (black on 0xef), so secondary must be under
        // 199. In the dark palette 0xf0 on 0x2a is 198 away, so secondary must be under 158.
        // Tertiary must be more than 30 closer than secondary, yet still more than 40 away.
        EXPECT_LT(distance(secondary), distance(text) - 40);
        EXPECT_LT(distance(tertiary), distance(secondary) - 30);
        EXPECT_GT(distance(tertiary), 40) << "tertiary text must still be readable";
    }
    // Alpha 128 becomes 128 / 255 ≈ 0.50196, written with three decimals as 0.502.
    EXPECT_EQ(cssColor(QColor(10, 20, 30, 128)), QStringLiteral("rgba(10, 20, 30, 0.502)"));
}

TEST(TextStylesTest, FiguresGetDigitsOfOneWidth)
{
    test::widgetApplication();
    QFont base = QApplication::font();
    base.setPointSize(13);
    // The digit-width conversion must keep the 13-point size it was given.
    const QFont figures = monospacedDigitsFont(base);
    EXPECT_TRUE(hasMonospacedDigits(figures));
    EXPECT_EQ(figures.pointSize(), 13);
    // Every face here whose digits differ in width gives way to one whose do not.
    for (const QString& family : QFontDatabase::families()) {
        const QFont proportional(family, 13);
        // Skips families that QFontInfo reports as replaced by another face, and faces whose
        // digits already share one width. Only real proportional-digit faces are tested.
        if (QFontInfo(proportional).family() != family || hasMonospacedDigits(proportional))
            continue;
        EXPECT_TRUE(hasMonospacedDigits(monospacedDigitsFont(proportional))) << family.toStdString();
    }
}

}  // namespace
}  // namespace kelvane::ui
