/*
 * Paints one widget's content into a rectangle: background and border first, then the figure tile,
 * the four cells of the overview or the not-running card, whichever the content holds. render does
 * the same into a new image of the widget's own size. The three layouts work down from the top of
 * the padded area, adding up line heights as they go. Text reaches the painter through drawLine;
 * wrap breaks longer text beforehand, and fitted shrinks a value that is too wide.
 */
#include "HavlornWidgets/WidgetPainter.h"

#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/SymbolIcon.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <vector>

namespace havlorn::WidgetPainter {

namespace {

// Taken off on all four sides: a 170 by 170 widget keeps 138 by 138 for its content.
constexpr qreal padding = 16;

QFont systemFont(qreal points, QFont::Weight weight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(Fonts::pointSizeF(points));
    font.setWeight(weight);
    return font;
}

using Kit::qs;

// A figure's digits are all of one width, so a value that changes keeps its place.
QFont figureFont(qreal points) { return Fonts::monospacedDigits(systemFont(points, QFont::Bold)); }

// Up to `maxLines` lines of `width`; the last one cut with an ellipsis when text remains.
std::vector<QString> wrap(const QString& text, const QFont& font, qreal width, int maxLines) {
    std::vector<QString> lines;
    // No text gives no lines, so an empty detail takes no height in paintFigure.
    if (text.isEmpty() || maxLines < 1) return lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (static_cast<int>(lines.size()) < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        if (static_cast<int>(lines.size()) == maxLines - 1) {
            // The last allowed line gets all the remaining text, not just the part laid out on it;
            // otherwise elidedText could not tell that more follows. simplified turns line breaks
            // into spaces, since this is drawn as one line.
            const QString rest = text.mid(line.textStart());
            lines.push_back(QFontMetricsF(font).elidedText(rest.simplified(), Qt::ElideRight, width));
        } else {
            lines.push_back(text.mid(line.textStart(), line.textLength()).trimmed());
        }
    }
    layout.endLayout();
    return lines;
}

// The font at its size, or smaller down to `minimumScale` so that `text` fits `width`.
QFont fitted(const QString& text, QFont font, qreal width, qreal minimumScale) {
    const qreal full = font.pointSizeF();
    const qreal natural = QFontMetricsF(font).horizontalAdvance(text);
    // The second test keeps a text without width out of the division below.
    if (natural <= width || natural <= 0) return font;
    // A text 184 wide in a room of 138 is scaled by 0.75. At 345 wide the ratio would be 0.4, and
    // a minimum of 0.5 wins.
    font.setPointSizeF(full * std::max(minimumScale, width / natural));
    // Text width does not follow the point size exactly, so quarter-point steps finish the job.
    // The inner max lands on the minimum itself, which ends the loop; text still too wide there is
    // cut by drawLine.
    while (QFontMetricsF(font).horizontalAdvance(text) > width && font.pointSizeF() > full * minimumScale)
        font.setPointSizeF(std::max(full * minimumScale, font.pointSizeF() - 0.25));
    return font;
}

struct Colors {
    QColor primary;
    QColor secondary;
};

// One line at `top`, cut when it is still too wide; returns its height.
qreal drawLine(QPainter& p, const QString& text, const QFont& font, const QColor& color, qreal left,
               qreal top, qreal width) {
    const QFontMetricsF metrics(font);
    p.setFont(font);
    p.setPen(color);
    p.drawText(QRectF(left, top, width, metrics.height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
               metrics.elidedText(text, Qt::ElideRight, width));
    // Depends on the font alone, so an empty text takes a full line too and the rows of the
    // overview stay level across its columns.
    return metrics.height();
}

qreal drawLines(QPainter& p, const std::vector<QString>& lines, const QFont& font, const QColor& color,
                qreal left, qreal top, qreal width) {
    qreal y = top;
    for (const auto& line : lines)
        y += drawLine(p, line, font, color, left, y, width);
    return y - top;
}

void paintFigure(QPainter& p, const QRectF& area, const FigureTile& tile, const Colors& colors) {
    constexpr qreal spacing = 4;
    const QFont titleFont = systemFont(13, QFont::DemiBold);
    const QFont fullValue = figureFont(34);
    const QFont valueFont = fitted(qs(tile.value), fullValue, area.width(), 0.5);
    const QFont detailFont = systemFont(12, QFont::Normal);
    const auto detail = wrap(qs(tile.detail), detailFont, area.width(), 2);

    const qreal labelHeight = QFontMetricsF(titleFont).height();
    // Measured with the full-size font, so the layout does not move when the value has to shrink.
    const qreal valueHeight = QFontMetricsF(fullValue).height();
    const qreal detailHeight = QFontMetricsF(detailFont).height() * static_cast<qreal>(detail.size());
    // Five children, four gaps; the two spacers share what is left, the first at least 2.
    const qreal fixed = labelHeight + valueHeight + detailHeight + 4 * spacing;
    // In an area 138 high with 110 fixed, each spacer is 14. Above 134 fixed the minimum of 2
    // applies, and the content is pushed towards the bottom edge, where the clip set in paint ends
    // it.
    const qreal spacer = std::max(2.0, (area.height() - fixed) / 2);

    const int symbolSide = SymbolIcon::sideForPoints(11);
    const QRectF symbolRect(area.left(), area.top() + (labelHeight - symbolSide) / 2, symbolSide, symbolSide);
    SymbolIcon::paint(p, symbolRect, tile.symbol, accent());
    const qreal titleLeft = area.left() + symbolSide + 5;
    drawLine(p, qs(tile.title), titleFont, colors.secondary, titleLeft, area.top(), area.right() - titleLeft);

    // Label, gap, first spacer, gap. The second spacer is never added: it is the room left under
    // the detail.
    qreal y = area.top() + labelHeight + spacing + spacer + spacing;
    // A shrunk value stays on the baseline of the full-size one.
    const qreal shrink = QFontMetricsF(fullValue).ascent() - QFontMetricsF(valueFont).ascent();
    drawLine(p, qs(tile.value), valueFont, tile.tint == Tint::warning ? warning() : colors.primary,
             area.left(), y + shrink, area.width());
    // Steps by the full-size height, not by what drawLine returned for a shrunk font, so the
    // detail stays where the heights above reserved its place.
    y += valueHeight + spacing;
    drawLines(p, detail, detailFont, colors.secondary, area.left(), y, area.width());
}

void paintOverview(QPainter& p, const QRectF& area, const OverviewTiles& tiles, const Colors& colors) {
    constexpr qreal columnSpacing = 14, cellSpacing = 10, lineSpacing = 1;
    const QFont titleFont = systemFont(11, QFont::DemiBold);
    const QFont valueFont = figureFont(22);
    const QFont detailFont = systemFont(10.5, QFont::Normal);
    // The 364 wide overview has an area of 332, which gives two columns of 159.
    const qreal columnWidth = (area.width() - columnSpacing) / 2;
    for (int column = 0; column < 2; ++column) {
        const qreal left = area.left() + column * (columnWidth + columnSpacing);
        qreal y = area.top();
        for (int row = 0; row < 2; ++row) {
            // Cells run down the columns: 0 and 1 on the left, 2 and 3 on the right.
            const auto& cell = tiles.cells[static_cast<std::size_t>(column * 2 + row)];
            y += drawLine(p, qs(cell.title), titleFont, colors.secondary, left, y, columnWidth) + lineSpacing;
            const QFont value = fitted(qs(cell.value), valueFont, columnWidth, 0.6);
            const qreal shrink = QFontMetricsF(valueFont).ascent() - QFontMetricsF(value).ascent();
            drawLine(p, qs(cell.value), value, colors.primary, left, y + shrink, columnWidth);
            // The full-size height again, so a shrunk value does not lift its detail above the one
            // in the other column.
            y += QFontMetricsF(valueFont).height() + lineSpacing;
            y += drawLine(p, qs(cell.detail), detailFont, colors.secondary, left, y, columnWidth) +
                 cellSpacing;
        }
    }
}

void paintNotRunning(QPainter& p, const QRectF& area, const NotRunning& card, const Colors& colors) {
    constexpr qreal spacing = 6;
    const int side = SymbolIcon::sideForPoints(20);
    SymbolIcon::paint(p, QRectF(area.left(), area.top(), side, side), card.symbol(), accent());
    qreal y = area.top() + side + spacing;
    const QFont titleFont = systemFont(13, QFont::DemiBold);
    y += drawLines(p, wrap(qs(card.title()), titleFont, area.width(), 3), titleFont, colors.primary,
                   area.left(), y, area.width()) +
         spacing;
    const QFont bodyFont = systemFont(11, QFont::Normal);
    // Whole lines that fit under the title: 50 left at 15 a line gives 3. A long title can leave
    // no room, and then the minimum of 1 still shows the start of the body, as wrap returns
    // nothing below 1.
    const int room = std::max(1, static_cast<int>((area.bottom() - y) / QFontMetricsF(bodyFont).height()));
    drawLines(p, wrap(qs(card.body()), bodyFont, area.width(), room), bodyFont, colors.secondary, area.left(),
              y, area.width());
}

} // namespace

// This colour and the warning one are the same under every palette; the window, border and text
// colours in paint follow it.
QColor accent() {
    static const QColor colour(139, 123, 255);
    return colour;
}

QColor warning() {
    static const QColor colour(232, 116, 61);
    return colour;
}

void paint(QPainter& p, const QRect& rect, const WidgetContent& content, const QPalette& palette) {
    // Hints, pen, brush and clip all change below; the matching restore hands the caller's painter
    // back as it was.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.fillRect(rect, palette.color(QPalette::Window));
    p.setPen(QPen(Kit::color(ColorRole::cardStroke, palette), 1));
    p.setBrush(Qt::NoBrush);
    // Half a unit inwards puts the centre of the 1 wide line in the middle of the outermost pixels
    // at ratio 1. On the edge itself, antialiasing would spread it over two pixels and half would
    // fall outside.
    p.drawRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5));

    const Colors colors{palette.color(QPalette::WindowText), Kit::color(ColorRole::secondary, palette)};
    const QRectF area = QRectF(rect).adjusted(padding, padding, -padding, -padding);
    // One unit of slack keeps antialiased edges whole, while content that is too tall or wide
    // still stops inside the margin.
    p.setClipRect(area.adjusted(-1, -1, 1, 1));
    std::visit(
        [&](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            // The last branch takes whatever type is left, so an unrelated type added to
            // WidgetContent fails to compile at the paintNotRunning call until it gets a branch of
            // its own.
            if constexpr (std::is_same_v<T, FigureTile>)
                paintFigure(p, area, value, colors);
            else if constexpr (std::is_same_v<T, OverviewTiles>)
                paintOverview(p, area, value, colors);
            else
                paintNotRunning(p, area, value, colors);
        },
        content);
    p.restore();
}

QImage render(DesktopWidget widget, const WidgetContent& content, const QPalette& palette, qreal ratio) {
    const QSize size(info(widget).width, info(widget).height);
    // The image is sized in device pixels: 170 by 170 at ratio 2 makes 340 by 340. Once the ratio
    // is set on it, the painter counts in logical units, so paint still gets the 170 by 170
    // rectangle.
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    // A new QImage starts with undefined pixels, and at a fractional ratio the rectangle may not
    // cover the last ones fully: 170 at 1.25 is 212.5, rounded to 213.
    image.fill(palette.color(QPalette::Window));
    QPainter painter(&image);
    paint(painter, QRect(QPoint(0, 0), size), content, palette);
    // Ended by hand because the painter's destructor would run only after the return value is
    // made, with the painter still active on the image.
    painter.end();
    return image;
}

} // namespace havlorn::WidgetPainter
