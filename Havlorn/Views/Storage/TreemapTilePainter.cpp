#include "Havlorn/Views/Storage/TreemapTilePainter.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

namespace havlorn {

void paintRoundedTileAsPaths(QPainter& p, const RoundedTile& t) {
    QPainterPath shape;
    shape.addRoundedRect(t.rect, t.radius, t.radius);
    p.fillPath(shape, t.fill);
    if (t.stripes.style() != Qt::NoBrush) {
        const QPointF origin = p.brushOrigin();
        p.setBrushOrigin(t.rect.topLeft());
        p.fillPath(shape, t.stripes);
        p.setBrushOrigin(origin);
    }
    if (t.outlineWidth > 0) {
        p.setPen(QPen(t.outline, t.outlineWidth));
        p.setBrush(Qt::NoBrush);
        p.drawPath(shape);
    }
}

namespace {

float clamp01(float v) { return v < 0.f ? 0.f : v > 1.f ? 1.f : v; }

// How much of a pixel an edge leaves inside the shape, the pixel's centre
// lying `inside` past the edge: Qt's coverage of a straight edge.
float edgeCoverage(float inside) { return clamp01(inside + 0.5f); }

// One corner in device pixels. The shape's two edges meet at (ex, ey) and
// the shape lies towards (sx, sy) of them; the arc's centre is `radius`
// inside both edges. `pixels` is the square redone here: the arc, the
// outline's reach beyond the edges and the straight bits up to a pixel line.
struct Corner {
    float ex, ey;
    float sx, sy;
    QRect pixels;
};

struct Weights {
    float shape; // of the shape, relative to the rectangle Qt filled
    float ring;  // of the outline
};

// Coverage is judged from the pixel's centre: half a pixel of blur across
// each edge and the arc, as Qt's antialiasing gives. `ux`, `uy`: how far the
// centre lies inside each edge; `d`: its distance from the arc's centre when
// `onArc`.
Weights weigh(float ux, float uy, bool onArc, float d, float radius, float half) {
    const auto straight = [&](float grow) { return edgeCoverage(ux + grow) * edgeCoverage(uy + grow); };
    // The shape with its edges moved out by `grow`, around the same centre.
    const auto shape = [&](float grow) {
        const float r = radius + grow;
        if (!onArc || r <= 0) return straight(grow);
        return std::min(clamp01(r - d + 0.5f), straight(grow));
    };
    const float rect = straight(0);
    Weights w;
    w.shape = rect > 0 ? std::min(1.f, shape(0) / rect) : 0.f;
    w.ring = half > 0 ? clamp01(shape(half) - shape(-half)) : 0.f;
    return w;
}

std::uint32_t mix(std::uint32_t before, std::uint32_t after, float weight) {
    const int w = static_cast<int>(weight * 256 + 0.5f);
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int b = static_cast<int>((before >> shift) & 0xff);
        const int a = static_cast<int>((after >> shift) & 0xff);
        out |= static_cast<std::uint32_t>(b + (((a - b) * w) >> 8)) << shift;
    }
    return out;
}

// `colour`: premultiplied alpha, red, green, blue in 0..1.
std::uint32_t over(const float colour[4], float weight, std::uint32_t dst) {
    const float keep = 1 - colour[0] * weight;
    std::uint32_t out = 0;
    for (int c = 0; c < 4; ++c) {
        const int shift = 24 - 8 * c;
        const float d = static_cast<float>((dst >> shift) & 0xff);
        const float v = colour[c] * weight * 255.f + d * keep;
        out |= static_cast<std::uint32_t>(std::min(v, 255.f) + 0.5f) << shift;
    }
    return out;
}

} // namespace

void paintRoundedTile(QPainter& p, const RoundedTile& t) {
    QPaintDevice* device = p.device();
    const QTransform m = p.deviceTransform();
    auto* image = device && device->devType() == QInternal::Image ? static_cast<QImage*>(device) : nullptr;
    const bool plain = image && image->format() == QImage::Format_ARGB32_Premultiplied &&
                       m.type() <= QTransform::TxScale && m.m11() > 0 && m.m11() == m.m22() &&
                       p.compositionMode() == QPainter::CompositionMode_SourceOver;
    const double scale = m.m11();
    const double half = t.outlineWidth / 2;
    const QRectF d = m.mapRect(t.rect);
    const float radius = static_cast<float>(t.radius * scale);
    // Pixel lines where the corners end: the straight runs between them are Qt's.
    const int xs = static_cast<int>(std::ceil(d.left() + radius));
    const int xe = static_cast<int>(std::floor(d.right() - radius));
    const int ys = static_cast<int>(std::ceil(d.top() + radius));
    const int ye = static_cast<int>(std::floor(d.bottom() - radius));
    if (!plain || half > t.radius || xs > xe || ys > ye) {
        paintRoundedTileAsPaths(p, t);
        return;
    }
    const float h = static_cast<float>(half * scale);
    const int reach = static_cast<int>(std::ceil(h)) + 1;
    const int left = static_cast<int>(std::floor(d.left())) - reach;
    const int top = static_cast<int>(std::floor(d.top())) - reach;
    const int right = static_cast<int>(std::ceil(d.right())) + reach;
    const int bottom = static_cast<int>(std::ceil(d.bottom())) + reach;
    const float l = static_cast<float>(d.left()), r = static_cast<float>(d.right());
    const float tp = static_cast<float>(d.top()), b = static_cast<float>(d.bottom());
    const Corner corners[4] = {
        {l, tp, 1, 1, QRect(QPoint(left, top), QPoint(xs - 1, ys - 1))},
        {r, tp, -1, 1, QRect(QPoint(xe, top), QPoint(right - 1, ys - 1))},
        {l, b, 1, -1, QRect(QPoint(left, ye), QPoint(xs - 1, bottom - 1))},
        {r, b, -1, -1, QRect(QPoint(xe, ye), QPoint(right - 1, bottom - 1))},
    };
    // The pieces of each corner this paint may change, and their pixels as they were.
    QRegion allowed(image->rect());
    if (p.hasClipping()) allowed &= m.map(p.clipRegion());
    struct Piece {
        int corner;
        QRect pixels;
    };
    thread_local std::vector<Piece> pieces;
    thread_local std::vector<std::uint32_t> before;
    pieces.clear();
    before.clear();
    for (int k = 0; k < 4; ++k) {
        const QRegion parts = allowed.intersected(corners[k].pixels);
        for (const QRect& part : parts)
            pieces.push_back({k, part});
    }
    uchar* const first = image->bits();
    const qsizetype stride = image->bytesPerLine();
    const auto bits = [&](int y) { return reinterpret_cast<std::uint32_t*>(first + y * stride); };
    for (const Piece& piece : pieces)
        for (int y = piece.pixels.top(); y <= piece.pixels.bottom(); ++y) {
            const std::uint32_t* row = bits(y);
            before.insert(before.end(), row + piece.pixels.left(), row + piece.pixels.right() + 1);
        }

    p.fillRect(t.rect, t.fill);
    if (t.stripes.style() != Qt::NoBrush) {
        const QPointF origin = p.brushOrigin();
        p.setBrushOrigin(t.rect.topLeft());
        p.fillRect(t.rect, t.stripes);
        p.setBrushOrigin(origin);
    }

    QColor outline = t.outline;
    outline.setAlphaF(static_cast<float>(outline.alphaF() * p.opacity()));
    const float a = outline.alphaF();
    const float ink[4] = {a, outline.redF() * a, outline.greenF() * a, outline.blueF() * a};
    const float ringHalf = t.outlineWidth > 0 ? h : 0;
    // Pixels well inside keep what Qt painted; those well outside get back
    // what lay beneath; only the band along the arc and edges is weighed.
    const float inner = std::max(radius - ringHalf - 0.5f, 0.f);
    const float outer = radius + ringHalf + 0.5f;
    const float sure = ringHalf + 0.5f;
    std::size_t at = 0;
    for (const Piece& piece : pieces) {
        const Corner& k = corners[piece.corner];
        for (int y = piece.pixels.top(); y <= piece.pixels.bottom(); ++y) {
            std::uint32_t* row = bits(y);
            const float uy = k.sy * (static_cast<float>(y) + 0.5f - k.ey);
            for (int x = piece.pixels.left(); x <= piece.pixels.right(); ++x, ++at) {
                const float ux = k.sx * (static_cast<float>(x) + 0.5f - k.ex);
                const bool onArc = ux < radius && uy < radius;
                float d = 0;
                if (onArc) {
                    const float dx = radius - ux, dy = radius - uy;
                    const float squared = dx * dx + dy * dy;
                    if (squared >= outer * outer) {
                        row[x] = before[at];
                        continue;
                    }
                    if (squared <= inner * inner && ux >= sure && uy >= sure) continue;
                    d = std::sqrt(squared);
                } else if (ux >= sure && uy >= sure) {
                    continue;
                }
                const Weights w = weigh(ux, uy, onArc, d, radius, ringHalf);
                std::uint32_t px = w.shape >= 1 ? row[x] : mix(before[at], row[x], w.shape);
                if (w.ring > 0) px = over(ink, w.ring, px);
                row[x] = px;
            }
        }
    }

    // The outline's straight runs between the corners: bands across whole
    // pixels along them, weighed by how much of each pixel the band covers
    // (a thin rectangle through Qt costs more than its pixels).
    if (t.outlineWidth <= 0) return;
    const auto covered = [&](int pixel, float centre) {
        return std::max(0.f, std::min(static_cast<float>(pixel) + 1, centre + h) -
                                 std::max(static_cast<float>(pixel), centre - h));
    };
    const auto from = [&](float centre) { return static_cast<int>(std::floor(centre - h)); };
    const auto till = [&](float centre) { return static_cast<int>(std::ceil(centre + h)) - 1; };
    struct Run {
        QRect pixels;
        bool across; // runs along x
        float centre;
    };
    const Run runs[4] = {
        {QRect(QPoint(xs, from(tp)), QPoint(xe - 1, till(tp))), true, tp},
        {QRect(QPoint(xs, from(b)), QPoint(xe - 1, till(b))), true, b},
        {QRect(QPoint(from(l), ys), QPoint(till(l), ye - 1)), false, l},
        {QRect(QPoint(from(r), ys), QPoint(till(r), ye - 1)), false, r},
    };
    // Along a run the weight changes only across it: the ink at each weight
    // is worked out once per row or column and laid on in whole bytes.
    struct Blend {
        std::uint32_t ink = 0; // premultiplied
        std::uint32_t keep = 256;
    };
    const auto blendAt = [&](float weight) {
        Blend b;
        if (weight <= 0) return b;
        b.ink = over(ink, weight, 0);
        b.keep = static_cast<std::uint32_t>(std::lround((1 - ink[0] * weight) * 256));
        return b;
    };
    const auto lay = [](const Blend& b, std::uint32_t dst) {
        const std::uint32_t rb = (((dst & 0x00ff00ffu) * b.keep) >> 8) & 0x00ff00ffu;
        const std::uint32_t ag = (((dst >> 8) & 0x00ff00ffu) * b.keep) & 0xff00ff00u;
        return b.ink + (rb | ag);
    };
    thread_local std::vector<Blend> across;
    for (const Run& run : runs) {
        const QRegion parts = allowed.intersected(run.pixels);
        for (const QRect& part : parts) {
            if (!run.across) {
                across.resize(static_cast<std::size_t>(part.width()));
                for (int x = part.left(); x <= part.right(); ++x)
                    across[static_cast<std::size_t>(x - part.left())] = blendAt(covered(x, run.centre));
            }
            for (int y = part.top(); y <= part.bottom(); ++y) {
                std::uint32_t* row = bits(y);
                if (run.across) {
                    const Blend b = blendAt(covered(y, run.centre));
                    if (b.keep == 256 && b.ink == 0) continue;
                    for (int x = part.left(); x <= part.right(); ++x)
                        row[x] = lay(b, row[x]);
                } else {
                    for (int x = part.left(); x <= part.right(); ++x)
                        row[x] = lay(across[static_cast<std::size_t>(x - part.left())], row[x]);
                }
            }
        }
    }
}

namespace {

constexpr int shadowRings = 6;

QRectF shadowRing(const QRectF& shadow, int ring) { return shadow.adjusted(-ring, -ring, ring, ring); }
double shadowRadius(int ring) { return 6 + ring; }

// Along a side, away from every ring's corner, the rings' coverage depends
// on one coordinate: there they are blended at once, as a strip of their
// combined alpha; only the four corner squares get the rings themselves.
// In device pixels through a painter of its own; false when the painter
// is not a plain one on an image or the shadow has no straight sides.
bool paintShadowInStrips(QPainter& p, const QRectF& shadow, const QColor& black, const QRect& area) {
    QPaintDevice* device = p.device();
    auto* image = device && device->devType() == QInternal::Image ? static_cast<QImage*>(device) : nullptr;
    const QTransform m = p.deviceTransform();
    if (!image || image->format() != QImage::Format_ARGB32_Premultiplied || m.type() > QTransform::TxScale ||
        m.m11() <= 0 || m.m11() != m.m22() || p.compositionMode() != QPainter::CompositionMode_SourceOver ||
        p.opacity() != 1 || p.hasClipping())
        return false;
    const QRectF fence = m.mapRect(QRectF(area));
    QRect bounds = fence.toRect();
    if (std::abs(fence.left() - bounds.left()) > 1e-6 || std::abs(fence.top() - bounds.top()) > 1e-6 ||
        std::abs(fence.width() - bounds.width()) > 1e-6 || std::abs(fence.height() - bounds.height()) > 1e-6)
        return false;
    bounds &= image->rect();
    const double scale = m.m11();
    QRectF rings[shadowRings];
    float radii[shadowRings];
    // The straight runs every ring shares, as paintRoundedTile finds them.
    int xs = INT_MIN, xe = INT_MAX, ys = INT_MIN, ye = INT_MAX;
    for (int k = 0; k < shadowRings; ++k) {
        rings[k] = m.mapRect(shadowRing(shadow, k + 1));
        radii[k] = static_cast<float>(shadowRadius(k + 1) * scale);
        xs = std::max(xs, static_cast<int>(std::ceil(rings[k].left() + radii[k])));
        xe = std::min(xe, static_cast<int>(std::floor(rings[k].right() - radii[k])));
        ys = std::max(ys, static_cast<int>(std::ceil(rings[k].top() + radii[k])));
        ye = std::min(ye, static_cast<int>(std::floor(rings[k].bottom() - radii[k])));
    }
    const QRectF& outer = rings[shadowRings - 1];
    const int left = static_cast<int>(std::floor(outer.left()));
    const int top = static_cast<int>(std::floor(outer.top()));
    const int right = static_cast<int>(std::ceil(outer.right()));
    const int bottom = static_cast<int>(std::ceil(outer.bottom()));
    if (xs >= xe || ys >= ye) return false;

    // Each ring blends black at its alpha times its coverage; together
    // they leave 1 - A of what lay beneath, A = 1 - product(1 - a * cover).
    const float a = static_cast<float>(qAlpha(black.rgba())) / 255.f;
    const auto combined = [&](int pixel, bool across) {
        float keep = 1;
        const float centre = static_cast<float>(pixel) + 0.5f;
        for (const QRectF& r : rings) {
            const float from = static_cast<float>(across ? r.top() : r.left());
            const float till = static_cast<float>(across ? r.bottom() : r.right());
            keep *= 1 - a * edgeCoverage(centre - from) * edgeCoverage(till - centre);
        }
        return static_cast<std::uint32_t>((1 - keep) * 255.f + 0.5f) << 24;
    };
    thread_local std::vector<std::uint32_t> strip;
    const auto blend = [&](QPainter& d, const QRect& whole, bool across) {
        const QRect side = whole & bounds;
        if (side.isEmpty()) return;
        const int w = side.width(), h = side.height();
        strip.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
        if (across)
            for (int y = 0; y < h; ++y)
                std::fill_n(strip.begin() + static_cast<std::ptrdiff_t>(y) * w, w, combined(side.top() + y, true));
        else {
            for (int x = 0; x < w; ++x)
                strip[static_cast<std::size_t>(x)] = combined(side.left() + x, false);
            for (int y = 1; y < h; ++y)
                std::copy_n(strip.begin(), w, strip.begin() + static_cast<std::ptrdiff_t>(y) * w);
        }
        const QImage piece(reinterpret_cast<const uchar*>(strip.data()), w, h, w * 4,
                           QImage::Format_ARGB32_Premultiplied);
        d.drawImage(side.topLeft(), piece);
    };

    QImage pixels(image->bits(), image->width(), image->height(), image->bytesPerLine(),
                  QImage::Format_ARGB32_Premultiplied);
    QPainter d(&pixels);
    blend(d, QRect(QPoint(xs, top), QPoint(xe - 1, ys - 1)), true);
    blend(d, QRect(QPoint(xs, ye), QPoint(xe - 1, bottom - 1)), true);
    blend(d, QRect(QPoint(left, ys), QPoint(xs - 1, ye - 1)), false);
    blend(d, QRect(QPoint(xe, ys), QPoint(right - 1, ye - 1)), false);
    const std::uint32_t middle = combined(ys, true);
    d.fillRect(QRect(QPoint(xs, ys), QPoint(xe - 1, ye - 1)) & bounds, QColor(0, 0, 0, static_cast<int>(middle >> 24)));
    d.end();
    // The corner squares pixel by pixel, the six rings' coverage combined as
    // along the sides: as many painted rings cost more in Qt's calls and
    // their clips than in pixels. The rings' arcs share one centre, each a
    // device step `scale` beyond the one inside it, so a pixel's depth
    // inside the smallest ring gives its coverage of every ring.
    const QRect corners[4] = {
        QRect(QPoint(left, top), QPoint(xs - 1, ys - 1)),
        QRect(QPoint(xe, top), QPoint(right - 1, ys - 1)),
        QRect(QPoint(left, ye), QPoint(xs - 1, bottom - 1)),
        QRect(QPoint(xe, ye), QPoint(right - 1, bottom - 1)),
    };
    const QRectF& inner = rings[0];
    const float radius = radii[0];
    const float step = static_cast<float>(scale);
    uchar* const first = image->bits();
    const qsizetype stride = image->bytesPerLine();
    for (const QRect& whole : corners) {
        const QRect corner = whole & bounds;
        for (int y = corner.top(); y <= corner.bottom(); ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(first + y * stride);
            const float cy = static_cast<float>(y) + 0.5f;
            const float uy = std::min(cy - static_cast<float>(inner.top()), static_cast<float>(inner.bottom()) - cy);
            for (int x = corner.left(); x <= corner.right(); ++x) {
                const float cx = static_cast<float>(x) + 0.5f;
                const float ux =
                    std::min(cx - static_cast<float>(inner.left()), static_cast<float>(inner.right()) - cx);
                // How far the pixel's centre lies inside the smallest ring's edge.
                float depth = std::min(ux, uy);
                if (ux < radius && uy < radius) {
                    const float dx = radius - ux, dy = radius - uy;
                    depth = radius - std::sqrt(dx * dx + dy * dy);
                }
                float keep = 1;
                for (int k = 0; k < shadowRings; ++k)
                    keep *= 1 - a * edgeCoverage(depth + static_cast<float>(k) * step);
                if (keep >= 1) continue;
                // Black over what lies beneath: every channel keeps `keep`, alpha gains the rest.
                const std::uint32_t px = row[x];
                std::uint32_t out = 0;
                for (int shift = 0; shift < 24; shift += 8)
                    out |= static_cast<std::uint32_t>(static_cast<float>((px >> shift) & 0xff) * keep + 0.5f) << shift;
                const float alpha = static_cast<float>(px >> 24) * keep + (1 - keep) * 255.f;
                row[x] = out | static_cast<std::uint32_t>(std::min(alpha + 0.5f, 255.f)) << 24;
            }
        }
    }
    return true;
}

} // namespace

void paintTileShadow(QPainter& p, const QRectF& tile, const QRect& area) {
    const QRectF shadow = tile.translated(0, 2);
    const float alpha = 0.28f / 6.0f;
    QColor c(0, 0, 0);
    c.setAlphaF(alpha);
    if (paintShadowInStrips(p, shadow, c, area)) return;
    RoundedTile layer;
    layer.fill = c;
    // Well inside the smallest ring's corners every ring covers each pixel
    // wholly, so there the six add up to one fill; the rings themselves are
    // painted only in the band around it, a side at a time under a clip of
    // whole points (one rectangle keeps Qt on its fast path).
    const QRectF within = shadow.adjusted(6, 6, -6, -6);
    const QRect inner(QPoint(static_cast<int>(std::ceil(within.left())), static_cast<int>(std::ceil(within.top()))),
                      QPoint(static_cast<int>(std::floor(within.right())) - 1,
                             static_cast<int>(std::floor(within.bottom())) - 1));
    const bool banded = inner.isValid() && area.contains(inner);
    std::vector<QRect> sides{area};
    if (banded)
        sides = {QRect(area.topLeft(), QPoint(area.right(), inner.top() - 1)),
                 QRect(QPoint(area.left(), inner.bottom() + 1), area.bottomRight()),
                 QRect(QPoint(area.left(), inner.top()), QPoint(inner.left() - 1, inner.bottom())),
                 QRect(QPoint(inner.right() + 1, inner.top()), QPoint(area.right(), inner.bottom()))};
    p.save();
    for (const QRect& side : sides) {
        if (side.isEmpty()) continue;
        p.setClipRect(side);
        for (int ring = 6; ring >= 1; --ring) {
            layer.rect = shadow.adjusted(-ring, -ring, ring, ring);
            layer.radius = 6 + ring;
            paintRoundedTile(p, layer);
        }
    }
    p.restore();
    if (!banded) return;
    QColor all(0, 0, 0);
    all.setAlphaF(1.0f - std::pow(1.0f - alpha, 6.0f));
    p.fillRect(inner, all);
}

} // namespace havlorn
