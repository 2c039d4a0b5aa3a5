// SPDX-License-Identifier: MIT
// Measures the contrast of the text and symbols on screenshots against what
// they are drawn on, and names every glyph under 4.5:1.
//   contrast_check FILE.png...   exit 0: all readable; 1: some are not; 2: unusable input
//
// A glyph is found as the pixels that stand out from a flat surround (a
// window, a cell, a button's face): a connected patch (a glyph, or a few that
// touch) at most 40 pixels tall and 7 at least, 120 wide at most, on one surround colour. Its colour is its pixel
// that contrasts most with that surround (a stroke's core, past the smoothed
// edges); a glyph too thin to have a core takes the colour of the glyphs
// beside it whose blend it is. Lines, frames and areas larger than a glyph,
// a check box's outline, a small button's shaded face, edges between two surfaces, the style's
// small arrows and the dots of "…" are not glyphs. Rectangles listed in
// FILE.png.exempt ("x y w h" a line; the screenshot programs write them for
// disabled controls, whose text may be faint, and for the clear button the
// style draws in a search field) are left out.
#include "ContrastMeasure.h"

#include <QGuiApplication>
#include <QImage>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: contrast_check FILE.png...\n");
        return 2;
    }
    int failures = 0;
    for (int i = 1; i < argc; ++i) {
        const QString file = QString::fromLocal8Bit(argv[i]);
        const QImage image(file);
        if (image.isNull()) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 2;
        }
        const auto found = kelvane::tools::unreadableGlyphs(image, kelvane::tools::readExemptions(file + ".exempt"));
        for (const auto& glyph : found)
            std::printf("%s: %d,%d %dx%d %s on %s %.2f:1\n", argv[i], glyph.box.x(), glyph.box.y(), glyph.box.width(),
                        glyph.box.height(), qPrintable(glyph.ink.name()), qPrintable(glyph.surround.name()),
                        glyph.contrast);
        failures += static_cast<int>(found.size());
    }
    std::printf("%d glyph(s) under %.1f:1\n", failures, kelvane::tools::minimumContrast);
    return failures == 0 ? 0 : 1;
}
