#include "Havlorn/Kit/Card.h"

#include "Havlorn/Kit/CardGround.h"
#include "Havlorn/Kit/Colors.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

namespace havlorn {

namespace Kit {

namespace {

void fillCard(QPainter& p, const QRectF& rect, qreal radius, const QColor& fill) {
    QPainterPath shape;
    shape.addRoundedRect(rect, radius, radius);
    p.fillPath(shape, fill);
}

void strokeCard(QPainter& p, const QRectF& rect, qreal radius, const QColor& stroke) {
    QPen pen(stroke, 0.5);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(rect.adjusted(0.25, 0.25, -0.25, -0.25), std::max<qreal>(0, radius - 0.25),
                      std::max<qreal>(0, radius - 0.25));
}

void fillRounded(QPainter& p, const QRectF& rect, qreal radius, const QColor& fill) {
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(rect, radius, radius);
}

// A card or rounded fill, drawn as it always is (antialiasing on).
void drawShape(QPainter& p, const QRectF& rect, qreal radius, const QColor& fill,
               const std::optional<QColor>& stroke) {
    if (stroke) {
        fillCard(p, rect, radius, fill);
        strokeCard(p, rect, radius, *stroke);
    } else {
        fillRounded(p, rect, radius, fill);
    }
}

// Qt's raster engine hands every fill of 96 spans or more to its thread
// pool and waits for it; a tall antialiased shape (every card at 2x) costs
// more in waking threads than in pixels. So a tall shape is put together
// from a small drawing of the same shape at the same pixel offsets: its
// corners and edge pieces are blitted (blits never go to the pool) and the
// plain middle is filled in bands of fewer rows. The middle's pixels are the
// ones a whole fill gives; the blitted edges are the same shape composited
// first, which over an opaque background can differ by a step or two of 255.
constexpr int kTile = 128;
constexpr int kSmallTile = 16;
constexpr int kBand = 64;
// Below this many device rows a shape stays one fill (a chip at 2x already
// crosses the line with its antialiased edges).
constexpr qreal kMinRows = 16;

using PieceKey = std::tuple<qreal, qreal, qreal, qreal, qreal, qreal, QRgb, QRgb, bool, int, int>;

const QImage& piecesOf(const PieceKey& key, const QRectF& modelRect, qreal scale, int width, int height,
                       qreal radius, const QColor& fill, const std::optional<QColor>& stroke) {
    // Unlocked: GUI thread only. Painters on pool threads must not reach paintCard or paintRounded.
    static std::map<PieceKey, QImage> cache;
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    if (cache.size() >= 128) cache.clear();
    QImage model(width, height, QImage::Format_ARGB32_Premultiplied);
    model.fill(Qt::transparent);
    {
        QPainter m(&model);
        m.setRenderHint(QPainter::Antialiasing);
        m.scale(scale, scale);
        drawShape(m, modelRect, radius, fill, stroke);
    }
    return cache.emplace(key, std::move(model)).first->second;
}

bool drawInPieces(QPainter& p, const QRectF& rect, qreal radius, const QColor& fill,
                  const std::optional<QColor>& stroke) {
    const QTransform t = p.deviceTransform();
    if (t.type() > QTransform::TxScale || t.m11() != t.m22()) return false;
    const qreal s = t.m11();
    // Scales whose inverse is exact, at whole device pixels.
    if (s != 1 && s != 2 && s != 4) return false;
    if (t.dx() != std::round(t.dx()) || t.dy() != std::round(t.dy())) return false;
    if (p.opacity() != 1.0 || p.compositionMode() != QPainter::CompositionMode_SourceOver) return false;
    const QRectF d = t.mapRect(rect.normalized());
    if (d.height() < kMinRows) return false;
    // A pixel of room all round: a stroke's corners reach a little past the rect.
    const int left = static_cast<int>(std::floor(d.left())) - 1, top = static_cast<int>(std::floor(d.top())) - 1;
    const int right = static_cast<int>(std::ceil(d.right())) + 1,
              bottom = static_cast<int>(std::ceil(d.bottom())) + 1;
    // How far the corner and its antialiasing reach in from the pixel box.
    const int edge = static_cast<int>(std::ceil(std::max<qreal>(radius, 1) * s)) + 3;
    const int w = right - left, h = bottom - top;
    if (w <= 2 * edge || h <= 2 * edge) return false;
    // Two tile lengths, so shapes of many sizes share a few drawings.
    auto tileFor = [](int length) { return length >= kTile ? kTile : std::min(kSmallTile, length); };
    const int tileW = tileFor(w - 2 * edge), tileH = tileFor(h - 2 * edge);
    const int modelW = 2 * edge + tileW, modelH = 2 * edge + tileH;
    const QRectF modelDevice(d.left() - left, d.top() - top, d.width() - (w - modelW), d.height() - (h - modelH));
    const PieceKey key{s,
                       radius,
                       modelDevice.left(),
                       modelDevice.top(),
                       modelDevice.right() - modelW,
                       modelDevice.bottom() - modelH,
                       fill.rgba(),
                       stroke ? stroke->rgba() : 0,
                       stroke.has_value(),
                       modelW,
                       modelH};
    const QRectF modelRect(modelDevice.left() / s, modelDevice.top() / s, modelDevice.width() / s,
                           modelDevice.height() / s);
    const QImage& model = piecesOf(key, modelRect, s, modelW, modelH, radius, fill, stroke);

    // How far the straight edges (stroke and antialiasing) reach in.
    const qreal reach = std::max({modelDevice.left(), modelDevice.top(), modelW - modelDevice.right(),
                                  modelH - modelDevice.bottom()}) +
                        (stroke ? 0.5 * s : 0);
    const int side = std::min(edge, static_cast<int>(std::ceil(reach)) + 1);

    p.save();
    const QTransform toLogical = t.inverted();
    // A repaint of a small part (a label, a bar inside the card) draws only
    // the pieces it reaches: each drawing call costs even when clipped away.
    QRect exposed(left, top, w, h);
    if (const QPaintEngine* engine = p.paintEngine(); engine && !engine->systemClip().isEmpty())
        exposed &= engine->systemClip().boundingRect();
    if (p.hasClipping()) exposed &= t.mapRect(p.clipBoundingRect()).toAlignedRect();
    // Device pixel rect (x, y, w, h) of the target from model pixels (sx, sy).
    auto blit = [&](int x, int y, int sx, int sy, int bw, int bh) {
        if (!exposed.intersects(QRect(left + x, top + y, bw, bh))) return;
        const QRectF target = toLogical.mapRect(QRectF(left + x, top + y, bw, bh));
        p.drawImage(target, model, QRectF(sx, sy, bw, bh));
    };
    // Corners.
    blit(0, 0, 0, 0, edge, edge);
    blit(w - edge, 0, modelW - edge, 0, edge, edge);
    blit(0, h - edge, 0, modelH - edge, edge, edge);
    blit(w - edge, h - edge, modelW - edge, modelH - edge, edge, edge);
    // The straight edges, a tile at a time.
    for (int x = edge; x < w - edge; x += tileW) {
        const int bw = std::min(tileW, w - edge - x);
        blit(x, 0, edge, 0, bw, side);
        blit(x, h - side, edge, modelH - side, bw, side);
    }
    for (int y = edge; y < h - edge; y += tileH) {
        const int bh = std::min(tileH, h - edge - y);
        blit(0, y, 0, edge, side, bh);
        blit(w - side, y, modelW - side, edge, side, bh);
    }
    // The plain middle: between the top and bottom edges, then beside it
    // between the corners.
    p.setRenderHint(QPainter::Antialiasing, false);
    auto fillRows = [&](int x, int y, int fw, int fh) {
        const QRect rows = QRect(left + x, top + y, fw, fh) & exposed;
        for (int row = rows.top(); row <= rows.bottom(); row += kBand)
            p.fillRect(
                toLogical.mapRect(QRectF(rows.left(), row, rows.width(), std::min(kBand, rows.bottom() + 1 - row))),
                fill);
    };
    fillRows(edge, side, w - 2 * edge, h - 2 * side);
    if (edge > side) {
        fillRows(side, edge, edge - side, h - 2 * edge);
        fillRows(w - edge, edge, edge - side, h - 2 * edge);
    }
    p.restore();
    return true;
}

void paintShape(QPainter& p, const QRectF& rect, qreal radius, const QColor& fill,
                const std::optional<QColor>& stroke) {
    if (drawInPieces(p, rect, radius, fill, stroke)) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    drawShape(p, rect, radius, fill, stroke);
    p.restore();
}

} // namespace

void paintCard(QPainter& p, const QRectF& rect, qreal radius, const QWidget* colours) {
    paintShape(p, rect, radius, color(ColorRole::cardFill, colours), color(ColorRole::cardStroke, colours));
}

QColor solidOver(const QColor& fill, const QColor& ground) {
    // Asked in every paint of the widgets that use it, for a handful of pairs
    // that change only with the theme.
    static std::map<std::pair<quint64, quint64>, QColor> blended;
    const std::pair key{quint64(fill.rgba64()), quint64(ground.rgba64())};
    if (const auto it = blended.find(key); it != blended.end()) return it->second;
    if (blended.size() >= 64) blended.clear();
    QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
    pixel.fill(ground);
    QPainter p(&pixel);
    p.fillRect(pixel.rect(), fill);
    p.end();
    return blended.emplace(key, pixel.pixelColor(0, 0)).first->second;
}

QColor cardGround(const QWidget* colours) {
    return solidOver(color(ColorRole::cardFill, colours), color(ColorRole::windowBackground, colours));
}

void paintRounded(QPainter& p, const QRectF& rect, qreal radius, const QColor& fill) {
    paintShape(p, rect, radius, fill, std::nullopt);
}

bool paintKept(QPainter& p, const QRect& rect, const QColor& ground, const QString& key,
               const std::function<void(QPainter&)>& draw) {
    const QTransform t = p.deviceTransform();
    const qreal s = t.m11();
    const QRectF device = t.mapRect(QRectF(rect));
    if (t.type() > QTransform::TxScale || s != t.m22() || s <= 0 || ground.alpha() != 255 ||
        device != QRectF(device.toRect()) || p.opacity() != 1.0 ||
        p.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    using Key = std::tuple<QString, int, int, qreal, QRgb>;
    // Unlocked: GUI thread only.
    static std::map<Key, QImage> kept;
    Key k{key, rect.width(), rect.height(), s, ground.rgba()};
    auto it = kept.find(k);
    if (it == kept.end()) {
        if (kept.size() >= 512) kept.clear();
        QImage image(device.toRect().size(), QImage::Format_RGB32);
        image.setDevicePixelRatio(s);
        image.fill(ground);
        {
            QPainter m(&image);
            draw(m);
        }
        it = kept.emplace(std::move(k), std::move(image)).first;
    }
    p.drawImage(rect.topLeft(), it->second);
    return true;
}

} // namespace Kit

Card::Card(qreal radius, QWidget* parent) : QWidget(parent), radius_(radius) {}

void Card::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Kit::paintCard(p, QRectF(rect()), radius_, this);
}

ShadedPanel::ShadedPanel(ColorRef fill, qreal radius, QWidget* parent)
    : QWidget(parent), fill_(fill), radius_(radius) {}

void ShadedPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Kit::paintRounded(p, QRectF(rect()), radius_, Kit::resolve(fill_, this));
}

} // namespace havlorn
