/*
 * Builds and paints small widgets: headings, chips, banners, figure tiles, sparklines, progress
 * bars and dots. Text goes either to labels or straight through a QPainter, while the painted
 * colours are kept as references and resolved against the widget at each paint. Constructors set
 * up layouts, size policies and accessibility. Setters then change the content in place, and
 * several of them skip the repaint when nothing visible would differ. The chart widgets leave
 * their coordinates to geometry helpers, and ProgressBar can also reuse a kept drawing when it
 * stands on a card's ground.
 */
#include "Havlorn/Kit/DesignKit.h"

#include "Havlorn/Kit/CardGround.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/CombinedAccessible.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/Model/KitGeometry.h"
#include "Havlorn/Model/KitTexts.h"

#include <QBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace havlorn {

// --- SectionTitle

SectionTitle::SectionTitle(const QString& title, const std::optional<QString>& trailing, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(8);
    title_ = Kit::plainLabel(title, Fonts::sans(13, QFont::DemiBold), ColorRole::secondary);
    trailing_ = Kit::plainLabel(QString(), Fonts::sans(TextStyle::caption), ColorRole::secondary);
    row->addWidget(title_);
    row->addStretch(1);
    row->addWidget(trailing_);
    // Going through the setter gives the first trailing text the same show-or-hide rule as later
    // ones.
    setTrailing(trailing);
}

// No value hides the label, so the layout gives it no room. A value that is present but empty
// still counts as visible.
void SectionTitle::setTrailing(const std::optional<QString>& trailing) {
    trailing_->setText(trailing.value_or(QString()));
    trailing_->setVisible(trailing.has_value());
}

// --- Chip

namespace {
// Measuring and drawing both take this font; if they differed, a chip's text would no longer match
// the size reserved for it.
QFont chipFont() { return Fonts::sans(9.5, QFont::DemiBold); }
} // namespace

Chip::Chip(const QString& text, ChipStyle style, QWidget* parent)
    : QWidget(parent), text_(text), style_(style) {
    setFont(chipFont());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Painted: its name is what it says, so the rows that combine it read it.
    setAccessibleName(text);
}

// The size hint comes from the text and the size policy is Fixed, so the layout has to be told of
// the change as well as the painter. Without updateGeometry the new text would be drawn in the old
// width.
void Chip::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

QSize Chip::sizeHint() const { return sizeFor(text_); }

QSize Chip::sizeFor(const QString& text) {
    const QFontMetrics fm(chipFont());
    // The extra 12 and 2 are the insets that paint takes off again, 6 px at each side and 1 px
    // above and below. A text 30 wide in a font 11 high gives a 42 × 13 chip, which leaves 30 × 11
    // for the text.
    return {fm.horizontalAdvance(text) + 12, fm.height() + 2};
}

// Uses no Chip instance, so a list can draw chips without creating widgets. The caller's painter
// gets its font and pen back through save and restore.
void Chip::paint(QPainter& p, const QRect& rect, const QString& text, ChipStyle style,
                 const QWidget* widget) {
    const ForeBack colours = chipColors(style);
    p.save();
    p.setFont(chipFont());
    Kit::paintRounded(p, QRectF(rect), 5, Kit::resolve(colours.background, widget));
    p.setPen(Kit::textColor(colours.foreground, widget));
    p.drawText(rect.adjusted(6, 1, -6, -1), Qt::AlignCenter | Qt::TextSingleLine, text);
    p.restore();
}

void Chip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, rect(), text_, style_, this);
}

// --- Banner

Banner::Banner(const std::string& symbol, ColorRef tint, const QString& title, const QString& detail,
               QWidget* action, QWidget* parent)
    : QWidget(parent), tint_(tint) {
    Kit::combineAccessibleTexts(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(10);
    row->addWidget(new SymbolView(symbol, 17, tint), 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    title_ = Kit::plainLabel(title, Fonts::sans(12, QFont::DemiBold), ColorRole::primary);
    detail_ = Kit::plainLabel(detail, Fonts::sans(10.5), ColorRole::secondary);
    detail_->setWordWrap(true);
    title_->setWordWrap(true);
    column->addWidget(title_);
    column->addWidget(detail_);
    // The stretch gives all spare width to the texts, which keeps the action at the right end.
    row->addLayout(column, 1);
    // Adding the action to the layout makes the banner its parent, so the banner deletes it. A
    // null action leaves out the extra gap too.
    if (action) {
        row->addSpacing(4);
        row->addWidget(action, 0, Qt::AlignVCenter);
    }
}

void Banner::setTexts(const QString& title, const QString& detail) {
    title_->setText(title);
    detail_->setText(detail);
}

void Banner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Works on a copy, since scaling tint_ itself would make the strip fainter with every paint.
    // The factor multiplies the tint's own opacity: 0.5 becomes 0.07.
    ColorRef fill = tint_;
    fill.opacity *= 0.14;
    Kit::paintRounded(p, QRectF(rect()), 12, Kit::resolve(fill, this));
}

// --- Tile

class Tile::FigureLine : public QWidget {
  public:
    explicit FigureLine(QWidget* parent) : QWidget(parent) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void set(const QString& value, const QString& unit, const QString& side) {
        value_ = value;
        unit_ = unit;
        side_ = side;
        updateGeometry();
        update();
    }
    QSize sizeHint() const override {
        const QFontMetrics fm(Fonts::monospacedDigits(Fonts::figure(21)));
        // Only the value is measured; the 40 px are a flat allowance for the unit and the side
        // note, whatever their length.
        return {fm.horizontalAdvance(value_) + 40, fm.height()};
    }
    // A minimum width of 0 lets a narrow column shrink the line instead of being forced wider by a
    // long value. The height stays fixed.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QFont figure = Fonts::monospacedDigits(Fonts::figure(21));
        const QFont unitFont = Fonts::sans(10.5, QFont::DemiBold);
        const QFont sideFont = Fonts::sans(10.5);
        const QFontMetrics fm(figure);
        // drawText at a QPointF takes y as the baseline, so passing this one value for all three
        // fonts lines up their different sizes.
        const int baseline = fm.ascent();
        p.setFont(figure);
        p.setPen(Kit::color(ColorRole::primary, this));
        p.drawText(QPointF(0, baseline), value_);
        qreal x = fm.horizontalAdvance(value_);
        if (!unit_.isEmpty()) {
            x += 2;
            p.setFont(unitFont);
            p.setPen(Kit::color(ColorRole::secondary, this));
            p.drawText(QPointF(x, baseline), unit_);
            x += QFontMetrics(unitFont).horizontalAdvance(unit_);
        }
        x += 2;
        if (!side_.isEmpty()) {
            const QFontMetrics sm(sideFont);
            const int room = std::max(0, width() - int(x));
            const QString shown = sm.elidedText(side_, Qt::ElideRight, room);
            p.setFont(sideFont);
            p.setPen(Kit::color(ColorRole::secondary, this));
            // Right-aligned by the width of the cut text, not of the full note, which would start
            // too far left.
            p.drawText(QPointF(width() - sm.horizontalAdvance(shown), baseline), shown);
        }
    }

  private:
    QString value_, unit_, side_;
};

Tile::Tile(const std::string& symbol, ColorRef tint, const QString& title, const QString& value,
           const QString& unit, const QString& side, QWidget* chart, QWidget* parent)
    : Card(12, parent), title_(title) {
    // Read as its one label (below), none of its parts.
    Kit::combineAccessibleTexts(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 8, 10, 8);
    column->setSpacing(3);
    auto* head = new QHBoxLayout;
    head->setSpacing(5);
    head->addWidget(new SymbolView(symbol, 10, tint));
    head->addWidget(Kit::plainLabel(title, Fonts::sans(11, QFont::DemiBold), ColorRole::primary), 1);
    column->addLayout(head);
    figures_ = new FigureLine(this);
    column->addWidget(figures_);
    // The frame keeps the chart row at 20 px whatever the chart asks for. Centred in it, a
    // ProgressBar keeps its 5-px hint, while a Sparkline, whose hint is 30, is held to 20. The
    // layout also makes the frame the chart's parent.
    if (chart) {
        auto* frame = new QWidget(this);
        frame->setFixedHeight(20);
        auto* inFrame = new QVBoxLayout(frame);
        inFrame->setContentsMargins(0, 0, 0, 0);
        inFrame->addWidget(chart, 0, Qt::AlignVCenter);
        column->addWidget(frame);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Has to come after figures_ is created, because setFigures writes to it.
    setFigures(value, unit, side);
}

// Updates the drawn line and the accessible name together. The name is the only thing read for the
// tile, so changing the figures elsewhere would leave it announcing old values. title_ is kept to
// rebuild it.
void Tile::setFigures(const QString& value, const QString& unit, const QString& side) {
    figures_->set(value, unit, side);
    setAccessibleName(QString::fromStdString(tileAccessibleLabel(title_.toStdString(), value.toStdString(),
                                                                 unit.toStdString(), side.toStdString())));
}

// --- Sparkline

Sparkline::Sparkline(std::vector<double> values, ColorRef tint, QWidget* parent)
    : QWidget(parent), values_(std::move(values)), tint_(tint) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    Kit::hideFromAccessibility(this);
}

void Sparkline::setValues(std::vector<double> values) {
    if (values == values_) return;
    values_ = std::move(values);
    update();
}

void Sparkline::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = width(), h = height();
    ColorRef faint = tint_;
    faint.opacity *= 0.14;
    const auto pts = SparklineGeometry::points(values_, w, h);
    // With no points, a faint 2-px strip along the bottom stands in for the chart. Returning here
    // also protects the front() calls below, which need at least one point.
    if (pts.empty()) {
        p.fillRect(QRectF(0, h - 2, w, 2), Kit::resolve(faint, this));
        return;
    }
    QPainterPath area;
    const auto outline = SparklineGeometry::area(pts, h);
    area.moveTo(outline.front().x, outline.front().y);
    for (std::size_t i = 1; i < outline.size(); ++i)
        area.lineTo(outline[i].x, outline[i].y);
    area.closeSubpath();
    // The area is filled before the line is stroked, so the line lies on top at full tint.
    p.fillPath(area, Kit::resolve(faint, this));
    QPainterPath line;
    line.moveTo(pts.front().x, pts.front().y);
    for (std::size_t i = 1; i < pts.size(); ++i)
        line.lineTo(pts[i].x, pts[i].y);
    QPen pen(Kit::resolve(tint_, this), 1.5, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
    p.strokePath(line, pen);
}

// --- ProgressBar

ProgressBar::ProgressBar(double fraction, ColorRef tint, QWidget* parent)
    : QWidget(parent), fraction_(fraction), tint_(tint) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    Kit::hideFromAccessibility(this);
}

void ProgressBar::setFraction(double fraction) {
    if (fraction == fraction_) return;
    // A tick's new figure often moves the fill by less than a pixel's 256th
    // (on the card's ground, less than a whole pixel): the same pixels, so
    // the tile around is not repainted for it.
    const double scale = (onCardGround_ ? 1 : 256) * devicePixelRatioF();
    // Compares the two fill lengths on the grid the painting can show. At ratio 1, lengths of 30.2
    // and 30.4 both round to 30 on the card's ground and nothing is repainted; elsewhere they
    // become 7731 and 7782, and the bar is.
    const bool moved = std::lround(ProgressBarGeometry::fillWidth(fraction, width()) * scale) !=
                       std::lround(ProgressBarGeometry::fillWidth(fraction_, width()) * scale);
    // Stored even without a repaint. The rounding grid is fixed, so a run of tiny steps still
    // repaints at the step that crosses a boundary, and a paint for another reason shows the
    // latest value.
    fraction_ = fraction;
    if (moved) update();
}

void ProgressBar::setTint(ColorRef tint) {
    if (tint == tint_) return;
    tint_ = tint;
    update();
}

void ProgressBar::setOnCardGround(bool on) {
    onCardGround_ = on;
    // The attribute tells Qt that this widget covers all its pixels, so nothing is drawn beneath
    // it first. It holds only because paintEvent fills the exposed region with the ground in this
    // mode; the two must change together.
    setAttribute(Qt::WA_OpaquePaintEvent, on);
    update();
}

void ProgressBar::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const qreal t = ProgressBarGeometry::thickness;
    const QColor track = Kit::color(ColorRole::track, this), tint = Kit::resolve(tint_, this);
    // Draws the bar wherever `bar` lies, so it serves both the widget and a kept drawing that
    // starts at 0, 0. The clip holds a very short fill inside the track's rounded end.
    const auto paint = [&](QPainter& m, const QRectF& bar, qreal fill) {
        Kit::paintRounded(m, bar, t / 2, track);
        if (fill <= 0) return;
        m.save();
        QPainterPath clip;
        clip.addRoundedRect(bar, t / 2, t / 2);
        m.setClipPath(clip);
        Kit::paintRounded(m, QRectF(bar.left(), bar.top(), fill, t), t / 2, tint);
        m.restore();
    };
    const qreal fill = ProgressBarGeometry::fillWidth(fraction_, width());
    if (onCardGround_) {
        const QColor ground = Kit::cardGround(this);
        for (const QRect& part : event->region())
            p.fillRect(part, ground);
        // The horizontal scale from logical to device pixels. At scale 2, a fill of 30.3 becomes
        // 61 device pixels and is drawn as 30.5, so every fraction that rounds to 61 shares one
        // drawing.
        const qreal s = p.deviceTransform().m11();
        const long pixels = std::lround(fill * s);
        const QString key =
            QStringLiteral("progress %1 %2 %3").arg(pixels).arg(track.rgba()).arg(tint.rgba());
        // The key names the fill length and both colours, and the ground is passed separately.
        // When paintKept returns false, the bar is drawn directly below, over the ground already
        // filled.
        if (Kit::paintKept(p, QRect(0, height() - int(t), width(), int(t)), ground, key,
                           [&](QPainter& m) { paint(m, QRectF(0, 0, width(), t), pixels / s); }))
            return;
    }
    paint(p, QRectF(0, height() - t, width(), t), fill);
}

// Packs a fixed colour into a ColorRef so both constructors share one paint path. The channels are
// 0 to 255 and fit their bytes; alpha is passed as a fraction.
Dot::Dot(int diameter, const QColor& color, QWidget* parent)
    : Dot(diameter,
          ColorRef(Rgba{static_cast<std::uint8_t>(color.red()), static_cast<std::uint8_t>(color.green()),
                        static_cast<std::uint8_t>(color.blue()), color.alphaF()}),
          parent) {}

Dot::Dot(int diameter, ColorRef color, QWidget* parent) : QWidget(parent), color_(color) {
    setFixedSize(diameter, diameter);
}

void Dot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Without a pen the circle is the fill alone; an outline would add its own width around the
    // diameter.
    painter.setPen(Qt::NoPen);
    painter.setBrush(Kit::resolve(color_, this));
    painter.drawEllipse(rect());
}

} // namespace havlorn
