#include "Havlorn/Shell/StatusIconPainter.h"

#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/Model/VitalsGeometry.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace havlorn::StatusIconPainter {

namespace {

const QColor lightColor(0xF5, 0xF5, 0xF7);
const QColor rimColor(0x1C, 0x1C, 0x1E);

// The dark drawing stamped around the light one, made once per symbol and
// size: the SVG render and the stamping cost more than the rest of an icon.
QImage rimmedSymbolImage(std::string_view name, int side, int rim) {
    static QHash<QString, QImage> cache;
    const QString key = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) + '/' +
                        QString::number(side) + '/' + QString::number(rim);
    if (const auto it = cache.constFind(key); it != cache.constEnd()) return *it;
    QImage image(side + 2 * rim, side + 2 * rim, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    const QImage dark = SymbolIcon::image(name, side, rimColor);
    const QImage light = SymbolIcon::image(name, side, lightColor);
    for (int dx = -rim; dx <= rim; ++dx)
        for (int dy = -rim; dy <= rim; ++dy)
            if (dx != 0 || dy != 0) p.drawImage(QPoint(rim + dx, rim + dy), dark);
    p.drawImage(QPoint(rim, rim), light);
    p.end();
    cache.insert(key, image);
    return image;
}

void rimmedSymbol(QPainter& p, std::string_view name, const QRect& box, int rim) {
    p.drawImage(box.topLeft() - QPoint(rim, rim), rimmedSymbolImage(name, box.width(), rim));
}

// The figure centred in `box`, as large as fits its height and width, its
// dark rim stamped around it (glyphs are cached; stroking outlines is not).
void rimmedText(QPainter& p, const QString& text, const QRectF& box, qreal rim) {
    QFont font = Fonts::sans(10, QFont::DemiBold);
    const int tallest = std::max(6, static_cast<int>(std::floor(box.height())));
    font.setPixelSize(tallest);
    // Shrink to fit the width ("↓1.2 MB/s" is long): advances scale with the size.
    const qreal wide = QFontMetricsF(font).horizontalAdvance(text);
    if (wide > box.width())
        font.setPixelSize(std::max(5, static_cast<int>(std::floor(tallest * box.width() / wide))));
    const QFontMetricsF metrics(font);
    const qreal width = metrics.horizontalAdvance(text);
    const qreal x = box.left() + std::max<qreal>(0, (box.width() - width) / 2);
    const qreal baseline = box.top() + (box.height() + metrics.ascent() - metrics.descent()) / 2;
    p.setFont(font);
    p.setPen(rimColor);
    for (const QPointF offset :
         {QPointF(-rim, 0), QPointF(rim, 0), QPointF(0, -rim), QPointF(0, rim), QPointF(-rim, -rim),
          QPointF(rim, rim), QPointF(-rim, rim), QPointF(rim, -rim)})
        p.drawText(QPointF(x, baseline) + offset, text);
    p.setPen(lightColor);
    p.drawText(QPointF(x, baseline), text);
}

// The 30 × 16 chart scaled to the box's width, on the box's bottom edge.
void bars(QPainter& p, const StatusFigure& figure, const QRectF& box, qreal rim) {
    using namespace StatusBarsGeometry;
    const qreal scale = std::min(box.width() / width, box.height() / height);
    const QRectF chart(box.left() + (box.width() - width * scale) / 2, box.bottom() - height * scale,
                       width * scale, height * scale);
    QPainterPath path;
    // With no values yet a hairline keeps the item findable in the panel.
    if (figure.series.empty())
        path.addRect(QRectF(chart.left(), chart.bottom() - scale, chart.width(), scale));
    for (const auto& bar : StatusBarsGeometry::bars(figure.series, figure.ceiling))
        path.addRect(QRectF(chart.left() + bar.x * scale, chart.bottom() - bar.height * scale,
                            barWidth * scale, bar.height * scale));
    p.setPen(QPen(rimColor, 2 * rim));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.setPen(Qt::NoPen);
    p.setBrush(lightColor);
    p.drawPath(path);
}

} // namespace

QImage paint(MenuBarMetric metric, MenuBarStyle style, const StatusFigure& figure, int pixels) {
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal unit = pixels / 22.0;
    const qreal rim = 0.75 * unit;
    // A panel-sized icon has room for the short form only ("1.2M", not "↓1.2 MB/s").
    const QString text = QString::fromStdString(pixels < 32 ? compactFigureText(figure.text) : figure.text);
    const qreal half = pixels / 2.0;
    switch (style) {
    case MenuBarStyle::number: {
        const int side = static_cast<int>(std::lround(10 * unit));
        rimmedSymbol(p, symbolName(metric), QRect((pixels - side) / 2, static_cast<int>(unit), side, side),
                     std::max(1, pixels / 22));
        rimmedText(p, text, QRectF(rim, half, pixels - 2 * rim, half - rim), rim);
        break;
    }
    case MenuBarStyle::graph:
        // The chart's 30:16 keeps its shape, centred in the square.
        bars(p, figure,
             QRectF(rim, rim, pixels - 2 * rim, (pixels + 16.0 / 30 * (pixels - 2 * rim)) / 2 - rim), rim);
        break;
    case MenuBarStyle::both:
        rimmedText(p, text, QRectF(rim, rim, pixels - 2 * rim, half - rim), rim);
        bars(p, figure, QRectF(rim, half + rim, pixels - 2 * rim, half - 2 * rim), rim);
        break;
    }
    return image;
}

QIcon icon(MenuBarMetric metric, MenuBarStyle style, const StatusFigure& figure) {
    QIcon icon;
    for (const int side : sizes)
        icon.addPixmap(QPixmap::fromImage(paint(metric, style, figure, side)));
    return icon;
}

} // namespace havlorn::StatusIconPainter
