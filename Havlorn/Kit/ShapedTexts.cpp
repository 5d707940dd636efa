#include "Havlorn/Kit/ShapedTexts.h"

#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QPainter>

#include <cmath>

namespace havlorn {

namespace {

// Where draw() puts a text's box in `rect`.
QPointF placed(const QRect& rect, Qt::Alignment align, QSizeF size) {
    qreal x = rect.left();
    if (align & Qt::AlignRight)
        x = rect.left() + rect.width() - size.width();
    else if (align & Qt::AlignHCenter)
        x = rect.left() + (rect.width() - size.width()) / 2;
    return {x, rect.top() + (rect.height() - size.height()) / 2};
}

// A text drawn over its ground, at the box's offset within its first device
// pixel: the same offset draws the same pixels wherever the box lands. The
// offset is kept exact, as each glyph's own position rounds from it.
struct GroundKey {
    QString text;
    QFont font;
    QRgb pen = 0, ground = 0;
    qreal scale = 1;
    qreal x = 0, y = 0;
    bool operator==(const GroundKey&) const = default;
};

size_t qHash(const GroundKey& k, size_t seed = 0) {
    return qHashMulti(seed, k.text, k.font, k.pen, k.ground, k.scale, k.x, k.y);
}

struct GroundImage {
    QImage image;
    QPoint offset; // of the image's first pixel from the box's, in device pixels
};

} // namespace

ShapedTexts::ShapedTexts(QFont font) : font_(std::move(font)) {}

void ShapedTexts::setFont(const QFont& font) {
    if (font == font_) return;
    font_ = font;
    laidOut_.clear();
    elided_.clear();
}

const QStaticText& ShapedTexts::laidOut(const QString& text) {
    auto it = laidOut_.find(text);
    if (it == laidOut_.end()) {
        if (laidOut_.size() >= limit) laidOut_.clear();
        QStaticText laid(text);
        laid.setTextFormat(Qt::PlainText);
        laid.setPerformanceHint(QStaticText::AggressiveCaching);
        laid.prepare(QTransform(), font_);
        it = laidOut_.insert(text, laid);
    }
    return *it;
}

const QString& ShapedTexts::elided(const QString& text, int width, Qt::TextElideMode mode) {
    const QString key =
        QString::number(width) + QChar(u'\n') + QString::number(int(mode)) + QChar(u'\n') + text;
    auto it = elided_.find(key);
    if (it == elided_.end()) {
        if (elided_.size() >= limit) elided_.clear();
        it = elided_.insert(key, QFontMetrics(font_).elidedText(text, mode, width));
    }
    return *it;
}

qreal ShapedTexts::draw(QPainter& p, const QRect& rect, Qt::Alignment align, const QString& text) {
    if (text.isEmpty()) return 0;
    const QStaticText& laid = laidOut(text);
    const QSizeF size = laid.size();
    p.setFont(font_);
    p.drawStaticText(placed(rect, align, size), laid);
    return size.width();
}

qreal ShapedTexts::drawOnGround(QPainter& p, const QRect& rect, Qt::Alignment align, const QString& text,
                                const QColor& ground) {
    if (text.isEmpty()) return 0;
    const QSizeF size = laidOut(text).size();
    drawOnGround(p, placed(rect, align, size), text, ground);
    return size.width();
}

void ShapedTexts::drawOnGround(QPainter& p, QPointF topLeft, const QString& text, const QColor& ground) {
    if (text.isEmpty()) return;
    const QStaticText& laid = laidOut(text);
    const QTransform t = p.deviceTransform();
    const QPen& pen = p.pen();
    if (ground.alpha() != 255 || t.type() > QTransform::TxScale || t.m11() != t.m22() || t.m11() <= 0 ||
        p.opacity() != 1.0 || p.compositionMode() != QPainter::CompositionMode_SourceOver ||
        pen.style() == Qt::NoPen || pen.brush().style() != Qt::SolidPattern) {
        p.setFont(font_);
        p.drawStaticText(topLeft, laid);
        return;
    }
    const QSizeF size = laid.size();
    const QPointF device = t.map(topLeft);
    const QPoint pixel(int(std::floor(device.x())), int(std::floor(device.y())));
    const qreal s = t.m11();
    GroundKey key{
        text, font_, pen.color().rgba(), ground.rgba(), s, device.x() - pixel.x(), device.y() - pixel.y()};
    // Unlocked: GUI thread only.
    static QHash<GroundKey, GroundImage> kept;
    auto it = kept.find(key);
    if (it == kept.end()) {
        if (kept.size() >= limit) kept.clear();
        // The glyphs' ink can reach past the box: sideways by the font's
        // largest bearings, up and down a little (marks), and antialiasing a
        // pixel further. Measuring this text's ink would lay it out again.
        const QFontMetricsF metrics(font_);
        const QRectF reach = QRectF(QPointF(0, 0), size)
                                 .adjusted(std::min<qreal>(0, metrics.minLeftBearing()) - 1, -2,
                                           -std::min<qreal>(0, metrics.minRightBearing()) + 1, 2);
        const QPointF within(key.x, key.y);
        const QPoint first(int(std::floor(within.x() + reach.left() * s)),
                           int(std::floor(within.y() + reach.top() * s)));
        const QPoint end(int(std::ceil(within.x() + reach.right() * s)),
                         int(std::ceil(within.y() + reach.bottom() * s)));
        QImage image(end.x() - first.x(), end.y() - first.y(), QImage::Format_RGB32);
        image.setDevicePixelRatio(s);
        image.fill(ground);
        {
            QPainter m(&image);
            m.setPen(pen);
            m.setFont(font_);
            m.drawStaticText((within - QPointF(first)) / s, laid);
        }
        it = kept.insert(std::move(key), {std::move(image), first});
    }
    p.drawImage(t.inverted().map(QPointF(pixel + it->offset)), it->image);
}

} // namespace havlorn
