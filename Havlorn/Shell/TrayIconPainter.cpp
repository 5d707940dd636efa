/*
 * Draws the tray icon in layers, each over the one before: the outlined glyph, the cup at the top
 * left, the badge at the bottom right. paint() measures in units of 1/22 of the side, so the
 * layout is the same at each size, and icon() calls it once for each entry of sizes. The tooltip
 * is made apart from the pixels.
 */
#include "Havlorn/Shell/TrayIconPainter.h"

#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/Kit/SymbolTable.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace havlorn::TrayIconPainter {

namespace {

const QColor glyphColor(0xF5, 0xF5, 0xF7);
const QColor outlineColor(0x1C, 0x1C, 0x1E);
const QColor badgeColor(0xE5, 0x48, 0x4D);
const QColor cupPill(0x1C, 0x1C, 0x1E);
const QColor cupColor(0xFF, 0xB3, 0x40);

// The symbol with a dark rim: the dark drawing stamped around the light one,
// so the glyph reads on a white panel as well as on a black one.
void outlinedSymbol(QPainter& p, std::string_view name, const QRect& box, const QColor& fill, int rim) {
    const QImage dark = SymbolIcon::image(name, box.width(), outlineColor);
    const QImage light = SymbolIcon::image(name, box.width(), fill);
    // A rim of 1 stamps 8 dark copies around the glyph, a rim of 2 stamps 24. The light drawing
    // must come last or they would cover it.
    for (int dx = -rim; dx <= rim; ++dx)
        for (int dy = -rim; dy <= rim; ++dy)
            if (dx != 0 || dy != 0) p.drawImage(box.topLeft() + QPoint(dx, dy), dark);
    p.drawImage(box.topLeft(), light);
}

} // namespace

QString badgeText(const TrayLabel& label) {
    if (!label.badge) return {};
    // "12 GB" → "12G": the number and the unit's first letter.
    const QString figure = QString::fromStdString(*label.badge).simplified();
    // simplified() has trimmed the ends and left single spaces, so the first one parts number from
    // unit: "120 MB" gives "120M". A plain count such as "7" has none and is returned whole.
    const qsizetype space = figure.indexOf(' ');
    if (space < 0) return figure;
    const QString unit = figure.mid(space + 1);
    return figure.left(space) + (unit.isEmpty() ? QString() : unit.left(1).toUpper());
}

QImage paint(const TrayLabel& label, int pixels) {
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal unit = pixels / 22.0;
    // 1 px at 22 and 2 px at 44; below 22 the division gives 0, and the minimum keeps an outline.
    const int rim = std::max(1, pixels / 22);

    // The glyph fills the icon, less the rim.
    const int glyphSide = pixels - 2 * rim;
    outlinedSymbol(p, SymbolTable::trayGlyph, QRect(rim, rim, glyphSide, glyphSide), glyphColor, rim);

    if (label.cup) {
        const qreal side = 10 * unit;
        const QRectF pill(0, 0, side, side);
        p.setPen(Qt::NoPen);
        p.setBrush(cupPill);
        p.drawEllipse(pill);
        // The inset leaves the cup 7 of the disc's 10 units: 7 px at 22, 14 px at 44.
        SymbolIcon::paint(p, pill.adjusted(1.5 * unit, 1.5 * unit, -1.5 * unit, -1.5 * unit),
                          "cup.and.saucer.fill", cupColor);
    }

    const QString text = badgeText(label);
    if (!text.isEmpty()) {
        QFont font;
        font.setPixelSize(std::max(7, static_cast<int>(std::lround(9 * unit))));
        font.setBold(true);
        const QFontMetricsF metrics(font);
        const qreal height = 11 * unit;
        // Never narrower than high, nor wider than the icon. At 22 px, text 5 px wide gets an 11
        // px circle, 12 px gets a pill of 16, and 20 px would need 24 but is held to 22.
        const qreal width =
            std::min<qreal>(pixels, std::max(height, metrics.horizontalAdvance(text) + 4 * unit));
        const QRectF pill(pixels - width, pixels - height, width, height);
        QPainterPath path;
        path.addRoundedRect(pill, height / 2, height / 2);
        p.setPen(QPen(outlineColor, unit));
        p.setBrush(badgeColor);
        p.drawPath(path);
        p.setPen(Qt::white);
        p.setFont(font);
        p.drawText(pill, Qt::AlignCenter, text);
    }
    return image;
}

QIcon icon(const TrayLabel& label) {
    QIcon icon;
    for (const int side : sizes)
        icon.addPixmap(QPixmap::fromImage(paint(label, side)));
    return icon;
}

QString toolTip(const TrayLabel& label) {
    const QString title = QString::fromStdString(label.title);
    return label.value.empty() ? title : title + '\n' + QString::fromStdString(label.value);
}

} // namespace havlorn::TrayIconPainter
