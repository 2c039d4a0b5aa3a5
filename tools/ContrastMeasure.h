// SPDX-License-Identifier: MIT
#pragma once

// Finds the glyphs of a screenshot whose colour does not stand out from what
// they are drawn on by 4.5:1 (see contrast_check.cpp for the rules).

#include <QColor>
#include <QFile>
#include <QImage>
#include <QRect>
#include <QString>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <vector>

namespace kelvane::tools {

inline constexpr double minimumContrast = 4.5;

inline double relativeLuminance(QRgb c)
{
    const auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

inline double contrastOf(QRgb a, QRgb b)
{
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct Glyph {
    QRect box;
    QColor ink;
    QColor surround;
    double contrast = 0;
};

inline std::vector<QRect> readExemptions(const QString& file)
{
    std::vector<QRect> rects;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text))
        return rects;
    QTextStream text(&in);
    while (!text.atEnd()) {
        int x, y, w, h;
        text >> x >> y >> w >> h;
        if (text.status() != QTextStream::Ok)
            break;
        rects.emplace_back(x, y, w, h);
    }
    return rects;
}

inline std::vector<Glyph> unreadableGlyphs(const QImage& source, const std::vector<QRect>& exempt = {})
{
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    const int width = image.width(), height = image.height();
    const auto at = [&](int x, int y) { return reinterpret_cast<const QRgb*>(image.constScanLine(y))[x] & 0xffffff; };
    const auto near = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) <= 6 && std::abs(qGreen(a) - qGreen(b)) <= 6 &&
               std::abs(qBlue(a) - qBlue(b)) <= 6;
    };

    // Flat: most of the 7 by 7 pixels around are of the pixel's colour. A
    // stroke of text, up to four pixels thick, is never flat.
    std::vector<char> flat(static_cast<std::size_t>(width) * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const QRgb c = at(x, y);
            int same = 0, seen = 0;
            for (int dy = -3; dy <= 3; ++dy)
                for (int dx = -3; dx <= 3; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= width || ny >= height)
                        continue;
                    ++seen;
                    same += near(c, at(nx, ny));
                }
            flat[static_cast<std::size_t>(y) * width + x] = same * 49 >= 30 * seen;
        }
    std::vector<char> skip(flat.size(), 0);
    for (const QRect& r : exempt)
        for (int y = std::max(0, r.top()); y <= std::min(height - 1, r.bottom()); ++y)
            for (int x = std::max(0, r.left()); x <= std::min(width - 1, r.right()); ++x)
                skip[static_cast<std::size_t>(y) * width + x] = 1;

    std::vector<Glyph> candidates, found;
    std::vector<char> taken(flat.size(), 0);
    std::vector<int> stack;
    std::vector<int> patch;
    for (int start = 0; start < width * height; ++start) {
        if (flat[start] || taken[start] || skip[start])
            continue;
        // One patch of pixels that stand out, eight-connected.
        patch.clear();
        stack.assign(1, start);
        taken[start] = 1;
        bool exempted = false;
        while (!stack.empty()) {
            const int p = stack.back();
            stack.pop_back();
            patch.push_back(p);
            const int px = p % width, py = p / width;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = px + dx, ny = py + dy;
                    if (nx < 0 || ny < 0 || nx >= width || ny >= height)
                        continue;
                    const int n = ny * width + nx;
                    if (skip[n])
                        exempted = true;
                    if (flat[n] || taken[n] || skip[n])
                        continue;
                    taken[n] = 1;
                    stack.push_back(n);
                }
        }
        int left = width, right = -1, top = height, bottom = -1;
        for (const int p : patch) {
            left = std::min(left, p % width);
            right = std::max(right, p % width);
            top = std::min(top, p / width);
            bottom = std::max(bottom, p / width);
        }
        const QRect box(QPoint(left, top), QPoint(right, bottom));
        // Glyphs of text are 7 pixels tall at least; below are the style's
        // arrows and the dots of "…".
        if (exempted || box.width() > 120 || box.height() > 40 || box.width() < 3 || box.height() < 7 ||
            patch.size() < 12)
            continue;
        // A filled area (a small button's shaded face) is not a glyph either.
        if (box.width() >= 16 && box.height() >= 16 &&
            patch.size() * 10 >= static_cast<std::size_t>(box.width()) * box.height() * 6)
            continue;
        // An outline (a check box's or a button's frame) is a control, not a glyph.
        if (box.width() >= 14 && box.height() >= 14) {
            std::size_t onFrame = 0;
            for (const int p : patch) {
                const int px = p % width, py = p / width;
                onFrame += px - box.left() <= 3 || box.right() - px <= 3 || py - box.top() <= 3 || box.bottom() - py <= 3;
            }
            if (onFrame * 100 >= patch.size() * 85)
                continue;
        }
        // The surround: the flat pixels next to the patch, by colour.
        std::map<QRgb, int> ring;
        int ringSize = 0;
        for (const int p : patch) {
            const int px = p % width, py = p / width;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = px + dx, ny = py + dy;
                    if (nx < 0 || ny < 0 || nx >= width || ny >= height || !flat[ny * width + nx])
                        continue;
                    ++ring[at(nx, ny)];
                    ++ringSize;
                }
        }
        if (ring.empty())
            continue;
        const QRgb surround =
            std::max_element(ring.begin(), ring.end(), [](const auto& a, const auto& b) { return a.second < b.second; })
                ->first;
        // Two surfaces that differ: the patch is the edge between them (a
        // symbol's outline, a stroke too thick to be text), not a glyph on one.
        int elsewhere = 0;
        for (const auto& [colour, count] : ring)
            if (contrastOf(colour, surround) >= 1.5)
                elsewhere += count;
        if (elsewhere * 4 >= ringSize)
            continue;
        QRgb ink = at(patch.front() % width, patch.front() / width);
        for (const int p : patch)
            if (const QRgb c = at(p % width, p / width); contrastOf(c, surround) > contrastOf(ink, surround))
                ink = c;
        candidates.push_back({box, QColor(ink), QColor(surround), contrastOf(ink, surround)});
    }

    // A glyph too thin to cover a whole pixel anywhere ("○", a hairline)
    // shows only blends of its colour with the surround: it takes the
    // colour of the glyphs beside it on the same line and surround whose
    // blend it is. A glyph of another colour (a red word beside a white
    // symbol) keeps its own.
    const auto isBlendOf = [](QRgb blend, QRgb ink, QRgb surround) {
        double share = -1;
        for (const int shift : {16, 8, 0}) {
            const auto channel = [shift](QRgb c) { return static_cast<int>((c >> shift) & 0xff); };
            const int span = channel(ink) - channel(surround), got = channel(blend) - channel(surround);
            if (std::abs(span) <= 24) {
                if (std::abs(got) > 24)
                    return false;
                continue;
            }
            const double t = static_cast<double>(got) / span;
            if (t < -0.05 || t > 1.05 || (share >= 0 && std::abs(t - share) > 0.2))
                return false;
            share = std::max(share, t);
        }
        return true;
    };
    for (const Glyph& glyph : candidates) {
        double best = glyph.contrast;
        for (const Glyph& other : candidates) {
            if (other.surround != glyph.surround || other.contrast <= best)
                continue;
            const int overlap = std::min(glyph.box.bottom(), other.box.bottom()) - std::max(glyph.box.top(), other.box.top());
            const int gap = std::max(glyph.box.left(), other.box.left()) - std::min(glyph.box.right(), other.box.right());
            if (overlap * 2 < std::min(glyph.box.height(), other.box.height()) || gap > 12)
                continue;
            if (isBlendOf(glyph.ink.rgb() & 0xffffff, other.ink.rgb() & 0xffffff, glyph.surround.rgb() & 0xffffff))
                best = other.contrast;
        }
        if (best < minimumContrast)
            found.push_back(glyph);
    }
    return found;
}

}  // namespace kelvane::tools
