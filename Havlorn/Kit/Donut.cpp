/*
 * Draws ring charts and the card that pairs one with a legend. Donut turns slice values into
 * integer arcs, and at paint time compares a key of everything that shapes the ring with the key
 * of its kept pixmap, redrawing only on a difference. The centre texts are drawn over the pixmap
 * on each paint, in sizes fitCentre chooses to suit the hole. DonutCard creates its widgets once
 * in the constructor, and setContent then fills, shows or hides them for each new set of slices.
 */
#include "Havlorn/Kit/Donut.h"

#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/CombinedAccessible.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Model/ChartTheme.h"
#include "Havlorn/Model/VitalsGeometry.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace havlorn {

namespace {

// The legend's marker: the icon at 15 × 15, or an 8-px dot centred in the same 15-px column.
class Marker : public QWidget {
  public:
    Marker(ColorRef color, QIcon icon, QWidget* parent)
        : QWidget(parent), color_(color), icon_(std::move(icon)) {
        setFixedSize(15, 15);
    }
    void set(ColorRef color, QIcon icon) {
        // Icons are compared by cache key, as QIcon has no equality operator. Two null icons both
        // give 0, so an unchanged dot is not repainted either.
        if (color == color_ && icon.cacheKey() == icon_.cacheKey()) return;
        color_ = color;
        icon_ = std::move(icon);
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // An icon takes precedence; the colour shows only when there is none.
        if (!icon_.isNull()) {
            icon_.paint(&p, rect());
            return;
        }
        p.setPen(Qt::NoPen);
        p.setBrush(Kit::resolve(color_, this));
        // The offset centres the dot: (15 - 8) / 2 = 3.5.
        p.drawEllipse(QRectF(3.5, 3.5, 8, 8));
    }

  private:
    ColorRef color_;
    QIcon icon_;
};

} // namespace

const std::array<ColorRef, 8>& slicePalette() {
    static const std::array<ColorRef, 8> palette = [] {
        const auto theme = [](ChartTheme::Role role) { return ColorRef(ChartTheme::color(role)); };
        return std::array<ColorRef, 8>{ColorRef(ColorRole::brand),       theme(ChartTheme::Role::cpu),
                                       theme(ChartTheme::Role::network), theme(ChartTheme::Role::disk),
                                       ColorRef(Rgba{8, 145, 178}),      ColorRef(Rgba{232, 116, 61}),
                                       ColorRef(Rgba{226, 82, 140}),     ColorRef(Rgba{142, 142, 147})};
    }();
    return palette;
}

Donut::Donut(std::vector<DonutSlice> slices, const QString& center, const QString& centerCaption,
             qreal lineWidth, QWidget* parent)
    : QWidget(parent), center_(center), caption_(centerCaption), lineWidth_(lineWidth),
      figure_(Fonts::monospacedDigits(Fonts::figure(figurePoints))),
      captionText_(Fonts::sans(captionPoints)) {
    setSlices(std::move(slices));
}

// Turns the values into arcs, then decides whether the ring would look any different. Names,
// details and icons play no part in that, as the donut does not draw them.
void Donut::setSlices(std::vector<DonutSlice> slices) {
    std::vector<double> values;
    values.reserve(slices.size());
    for (const auto& slice : slices)
        values.push_back(slice.value);
    std::vector<std::pair<int, int>> arcs;
    for (const auto& arc : DonutGeometry::arcs(values))
        arcs.emplace_back(arc.qtStart, arc.qtSpan);
    // Only the arcs and colours show: a value that moves less than a
    // sixteenth of a degree repaints nothing.
    bool same = arcs == arcs_ && slices.size() == slices_.size();
    for (std::size_t i = 0; same && i < slices.size(); ++i)
        same = slices[i].color == slices_[i].color;
    // Stored before the early return, so slices_ holds the latest values even when the picture
    // stays the same. The comparison has to come first, because the move empties `slices`.
    slices_ = std::move(slices);
    if (same) return;
    arcs_ = std::move(arcs);
    update();
}

// Leaves the ring's key alone, so the repaint takes the kept pixmap and draws only the texts anew.
void Donut::setCenter(const QString& center, const QString& caption) {
    if (center == center_ && caption == caption_) return;
    center_ = center;
    caption_ = caption;
    update();
}

// Colours enter as resolved RGB values, so a theme change yields a different key without any
// separate notice. The track's colour comes first, which puts slice i at index i + 1. The line
// width is left out because it is set only at construction; a setter for it would have to add it
// here.
Donut::RingKey Donut::ringKey() const {
    RingKey key{arcs_, {Kit::color(ColorRole::hoverFill, this).rgba()}, size(), devicePixelRatioF()};
    for (const auto& slice : slices_)
        key.colors.push_back(Kit::resolve(slice.color, this).rgba());
    return key;
}

void Donut::paintEvent(QPaintEvent*) {
    const qreal side = std::min(width(), height());
    // A pen's stroke straddles its path, so the path is pulled in by half the width. With a side
    // of 128 and a width of 16, the ring's rectangle is 112 across and the stroke just reaches the
    // edge.
    const qreal inset = lineWidth_ / 2;
    const QRectF ring((width() - side) / 2 + inset, (height() - side) / 2 + inset, side - 2 * inset,
                      side - 2 * inset);
    // The ring is drawn once per look (arcs, colours, size, ratio) and kept.
    RingKey key = ringKey();
    if (ring_.isNull() || !(key == ringKey_)) {
        const qreal ratio = key.ratio;
        // This key has no arcs and only the track's colour, so new slice values reuse the track
        // and redraw just the arcs.
        RingKey trackKey{{}, {key.colors[0]}, key.size, ratio};
        if (track_.isNull() || !(trackKey == trackKey_)) {
            // The pixmap is sized in device pixels: 128 at a ratio of 1.5 gives 192. Setting the
            // same ratio on it lets the painter go on using logical coordinates.
            track_ = QPixmap((QSizeF(size()) * ratio).toSize());
            track_.setDevicePixelRatio(ratio);
            track_.fill(Qt::transparent);
            QPainter t(&track_);
            t.setRenderHint(QPainter::Antialiasing);
            t.setBrush(Qt::NoBrush);
            t.setPen(QPen(QColor::fromRgba(key.colors[0]), lineWidth_));
            t.drawEllipse(ring);
            trackKey_ = std::move(trackKey);
        }
        // The arcs go onto a copy; drawn on track_ itself, they would still be there under the
        // next set of slices.
        ring_ = track_.copy();
        QPainter r(&ring_);
        r.setRenderHint(QPainter::Antialiasing);
        r.setBrush(Qt::NoBrush);
        for (std::size_t i = 0; i < arcs_.size(); ++i) {
            const auto [start, span] = arcs_[i];
            // Skipping a zero span keeps the index, so later arcs still find their colours at i +
            // 1. This relies on one arc per slice, in the same order.
            if (span == 0) continue;
            // Flat caps end each arc exactly at its angle. Round or square ones would reach half
            // the line width into the next slice.
            QPen pen(QColor::fromRgba(key.colors[i + 1]), lineWidth_, Qt::SolidLine, Qt::FlatCap,
                     Qt::MiterJoin);
            pen.setMiterLimit(10);
            r.setPen(pen);
            r.drawArc(ring, start, span);
        }
        // Moved only now, since the loop above still reads the key's colours.
        ringKey_ = std::move(key);
        ++ringsDrawn_;
    }
    QPainter p(this);
    p.drawPixmap(0, 0, ring_);

    const qreal radius = DonutGeometry::holeRadius(side, lineWidth_);
    // Must run before the heights are measured, because it may change the fonts of both texts and
    // what they show.
    fitCentre(radius);
    const qreal figureHeight = QFontMetricsF(figure_.font()).height();
    const qreal captionHeight = QFontMetricsF(captionText_.font()).height();
    // An empty caption takes no height, which centres the figure alone. With heights of 26 and 14
    // the block is 40 high and starts 20 above the ring's centre.
    const qreal total = figureHeight + (caption_.isEmpty() ? 0 : captionHeight);
    qreal top = ring.center().y() - total / 2;
    p.setPen(Kit::color(ColorRole::primary, this));
    const QRectF figureRect(ring.left(), top, ring.width(), figureHeight);
    figure_.draw(p, figureRect.toAlignedRect(), Qt::AlignHCenter, shownCenter_);
    if (!caption_.isEmpty()) {
        top += figureHeight;
        p.setPen(Kit::color(ColorRole::secondary, this));
        captionText_.draw(p, QRectF(ring.left(), top, ring.width(), captionHeight).toAlignedRect(),
                          Qt::AlignHCenter, shownCaption_);
    }
}

void Donut::fitCentre(qreal radius) {
    // The search below measures text at many sizes, so it is skipped while radius and texts are
    // unchanged. fittedRadius_ starts at -1, so the first call with a radius of 0 or more goes
    // through.
    if (radius == fittedRadius_ && center_ == fittedCenter_ && caption_ == fittedCaption_) return;
    fittedRadius_ = radius;
    fittedCenter_ = center_;
    fittedCaption_ = caption_;
    // Measures the lines at the given fonts. The caption is left out when empty, so the result has
    // one or two entries, the figure first.
    const auto linesAt = [&](const QFont& figure, const QFont& caption) {
        std::vector<DonutGeometry::Line> lines{
            {QFontMetricsF(figure).horizontalAdvance(center_), QFontMetricsF(figure).height()}};
        if (!caption_.isEmpty())
            lines.push_back(
                {QFontMetricsF(caption).horizontalAdvance(caption_), QFontMetricsF(caption).height()});
        return lines;
    };
    // Both shrink together, neither below the smallest size; the figure from 22, the caption from 11.
    QFont figure, caption;
    std::vector<DonutGeometry::Line> lines;
    bool fits = false;
    // Tries full size first, then 2.5 % less on each pass; the third, at 0.95, tests 20.9 and
    // 10.45. The caption reaches the floor sooner and stays there while the figure goes on
    // shrinking. The loop ends because the falling scale brings both to the floor at last, fit or
    // no fit.
    for (qreal scale = 1.0;; scale -= 0.025) {
        figure = Fonts::monospacedDigits(
            Fonts::figure(std::max(DonutGeometry::smallestText, figurePoints * scale)));
        caption = Fonts::sans(std::max(DonutGeometry::smallestText, captionPoints * scale));
        lines = linesAt(figure, caption);
        fits = DonutGeometry::fitsInHole(lines, radius);
        const bool smallest = figurePoints * scale <= DonutGeometry::smallestText &&
                              captionPoints * scale <= DonutGeometry::smallestText;
        if (smallest || fits) break;
    }
    if (figure != figure_.font()) figure_.setFont(figure);
    if (caption != captionText_.font()) captionText_.setFont(caption);
    // Starts again from the whole texts, so a text cut for a smaller hole comes back in full when
    // there is room.
    shownCenter_ = center_;
    shownCaption_ = caption_;
    if (fits) return;
    // Still too wide at the smallest size: each line cut to the chord at its farther edge.
    const auto room = DonutGeometry::chords(lines, radius);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Rounded down so the cut text stays within the chord: 41.8 allows 41. A negative chord
        // counts as 0.
        const int chord = int(std::floor(std::max(0.0, room[i])));
        QString& shown = i == 0 ? shownCenter_ : shownCaption_;
        shown = (i == 0 ? figure_ : captionText_).elided(shown, chord);
    }
}

// Builds both faces of the card, the empty text and the chart with its legend, and leaves the
// choice between them to setContent at the end.
DonutCard::DonutCard(const QString& title, std::vector<DonutSlice> slices, const QString& center,
                     const QString& centerCaption, const QString& empty, QWidget* parent)
    : Card(16, parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    title_ = Kit::plainLabel(title, Fonts::sans(13, QFont::DemiBold), ColorRole::secondary, this);
    column->addWidget(title_);
    empty_ = Kit::plainLabel(empty, Fonts::sans(TextStyle::callout), ColorRole::secondary, this);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    empty_->setMinimumHeight(140);
    column->addWidget(empty_);
    chart_ = new QWidget(this);
    auto* row = new QHBoxLayout(chart_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    auto* legend = new QVBoxLayout;
    legend->setSpacing(6);
    const QFont lineFont = Fonts::sans(12);
    // Every line the legend can show, made once; a sample with fewer slices hides the rest.
    for (int i = 0; i < legendLimit; ++i) {
        Line line;
        line.row = new QWidget(chart_);
        // A slice's name and its figure read as one.
        Kit::combineAccessibleTexts(line.row);
        auto* layout = new QHBoxLayout(line.row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        line.marker = new Marker(ColorRole::primary, {}, line.row);
        layout->addWidget(line.marker);
        line.name = Kit::plainLabel({}, lineFont, ColorRole::primary, line.row);
        // The name takes the spare width and is the part that shortens, so a long one does not
        // push the figure out of the row.
        line.name->setElide(Qt::ElideRight);
        layout->addWidget(line.name, 1);
        layout->addSpacing(4);
        line.detail = Kit::plainLabel({}, Fonts::monospacedDigits(lineFont), ColorRole::secondary, line.row);
        layout->addWidget(line.detail);
        legend->addWidget(line.row);
        // Keeps plain pointers only: the rows belong to chart_, and the labels and marker to their
        // row, through Qt's parents.
        lines_.push_back(line);
    }
    donut_ = new Donut({}, {}, {}, 16, chart_);
    donut_->setFixedSize(128, 128);
    row->addWidget(donut_, 0, Qt::AlignVCenter);
    row->addLayout(legend, 1);
    column->addWidget(chart_);
    column->addStretch(1);
    setContent(title, std::move(slices), center, centerCaption, empty);
}

void DonutCard::setContent(const QString& title, std::vector<DonutSlice> slices, const QString& center,
                           const QString& centerCaption, const QString& empty) {
    title_->setText(title);
    empty_->setText(empty);
    const bool none = slices.empty();
    empty_->setVisible(none);
    chart_->setVisible(!none);
    // The legend stops at legendLimit but the donut gets every slice: eight slices give eight arcs
    // and six rows.
    const int shown = int(std::min<std::size_t>(slices.size(), legendLimit));
    for (int i = 0; i < legendLimit; ++i) {
        Line& line = lines_[std::size_t(i)];
        if (i < shown) {
            const DonutSlice& slice = slices[std::size_t(i)];
            // The cast holds because the constructor puts a Marker, and nothing else, in this
            // field.
            static_cast<Marker*>(line.marker)->set(slice.color, slice.icon);
            line.name->setText(slice.name);
            line.detail->setText(slice.detail);
        }
        // A row past the count keeps its old texts while hidden, and is refilled before it is
        // shown again.
        line.row->setVisible(i < shown);
    }
    legendLines_ = shown;
    // The slices are moved away here, so everything that reads them has to stand above. An empty
    // set is passed on too, which clears the hidden donut's arcs.
    donut_->setSlices(std::move(slices));
    donut_->setCenter(center, centerCaption);
}

} // namespace havlorn
