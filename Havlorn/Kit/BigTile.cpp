/*
 * Builds a dashboard tile as one vertical column whose child widgets live as long as the tile,
 * apart from the stat lines, which are rebuilt when their number changes. The figure, unit and
 * caption are painted by one child, so they share a baseline and the figure can give way to the
 * other two. Margins, spacing and heights follow a stored setting: applyDensity reads it at the
 * end of the constructor and at the start of each paint, and does nothing when the sizes are
 * unchanged. Pointer events flip a flag that the next paint turns into an outline.
 */
#include "Havlorn/Kit/BigTile.h"

#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/PillView.h"
#include "Havlorn/Kit/PlanRings.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/Model/StoredDefaults.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace havlorn {

namespace {
// Shared by the card's shape and the hover outline, so both follow the same curve.
constexpr qreal tileRadius = 16;
constexpr qreal figurePoints = 40;
constexpr qreal smallestScale = 0.6;
QFont figureFont(qreal points) { return Fonts::monospacedDigits(Fonts::figure(points)); }
} // namespace

// Value, unit and caption on the value's baseline. The value takes the room
// the unit and caption leave, shrinking to 60 % and then cut short.
class BigTile::FigureText : public QWidget {
  public:
    explicit FigureText(const QString& value, QWidget* parent) : QWidget(parent), value_(value) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAccessibleName(value);
    }
    void setValue(const QString& value) { set(value_, value); }
    void setUnit(const QString& unit) { set(unit_, unit); }
    void setCaption(const QString& caption) { set(caption_, caption); }

    QSize sizeHint() const override {
        return {static_cast<int>(std::ceil(QFontMetricsF(figureFont(figurePoints)).horizontalAdvance(value_) +
                                           tailWidth())),
                height()};
    }
    // Zero width lets the layout make this narrower than its text, which is what brings the
    // shrinking in paintEvent into play.
    QSize minimumSizeHint() const override { return {0, height()}; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        // Taken from the full-size font even when the figure is drawn smaller, so the baseline
        // stays put as the value grows or shrinks.
        const qreal baseline = QFontMetricsF(figureFont(figurePoints)).ascent();
        const qreal room = std::max<qreal>(0, width() - tailWidth());
        QFont figure = figureFont(figurePoints);
        QString shown = value_;
        // Tries nine sizes, 40 points down to 24 in steps of 5 %, and stops at the first that
        // fits. With 140 px of room, a value 160 px wide at full size needs about 144 at 0.9 and
        // 136 at 0.85, so 0.85 is taken. The 1e-9 keeps rounding in the repeated subtraction from
        // dropping the last step.
        for (qreal scale = 1.0; scale >= smallestScale - 1e-9; scale -= 0.05) {
            figure = figureFont(figurePoints * scale);
            if (QFontMetricsF(figure).horizontalAdvance(value_) <= room) break;
        }
        const QFontMetricsF fm(figure);
        // Still too wide at the smallest size, so the text is cut with an ellipsis.
        if (fm.horizontalAdvance(value_) > room) shown = fm.elidedText(value_, Qt::ElideRight, room);
        p.setFont(figure);
        p.setPen(Kit::color(ColorRole::primary, this));
        p.drawText(QPointF(0, baseline), shown);
        // Measured on the text as drawn, so the unit follows a shrunk or shortened figure closely.
        qreal x = fm.horizontalAdvance(shown) + gap;
        p.setFont(unitFont());
        p.setPen(Kit::color(ColorRole::secondary, this));
        p.drawText(QPointF(x, baseline), unit_);
        x += QFontMetricsF(unitFont()).horizontalAdvance(unit_) + gap;
        if (!caption_.isEmpty()) {
            p.setFont(captionFont());
            p.drawText(QPointF(x, baseline), caption_);
        }
    }

  private:
    static constexpr qreal gap = 4;
    static QFont unitFont() { return Fonts::sans(17, QFont::DemiBold); }
    static QFont captionFont() { return Fonts::sans(13); }
    // Hides QWidget::height(): this is the line height of the full-size font, not the widget's
    // current height. Both size hints use it, so a shrunk figure leaves the row as tall as before.
    int height() const {
        return static_cast<int>(std::ceil(QFontMetricsF(figureFont(figurePoints)).height()));
    }
    // Must add up the same gaps and widths that paintEvent steps through after the figure, or the
    // caption would run past the right edge. An empty unit still costs one gap.
    qreal tailWidth() const {
        qreal w = gap + QFontMetricsF(unitFont()).horizontalAdvance(unit_);
        if (!caption_.isEmpty()) w += gap + QFontMetricsF(captionFont()).horizontalAdvance(caption_);
        return w;
    }
    // Shared by the three setters; `field` is one of the members below, so the spoken name is put
    // together after the assignment. Value 42, unit % and caption used give "42 %, used".
    void set(QString& field, const QString& value) {
        if (field == value) return;
        field = value;
        // Painted, so the tile that reads it takes this name.
        QString spoken = unit_.isEmpty() ? value_ : value_ + QLatin1Char(' ') + unit_;
        if (!caption_.isEmpty()) spoken += QStringLiteral(", ") + caption_;
        setAccessibleName(spoken);
        // The width hint depends on all three texts.
        updateGeometry();
        update();
    }
    QString value_, unit_, caption_;
};

BigTile::BigTile(const std::string& symbol, ColorRef tint, const QString& title, const QString& value,
                 QWidget* strip, QWidget* parent)
    : Card(tileRadius, parent), tint_(tint), strip_(strip) {
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    column_ = new QVBoxLayout(this);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(new SymbolView(symbol, 13, tint, this));
    header->addWidget(Kit::plainLabel(title, Fonts::sans(13, QFont::DemiBold), ColorRole::secondary, this));
    header->addStretch(1);
    header->addWidget(new SymbolView("chevron.right", 11, ColorRole::tertiary, this));
    column_->addLayout(header);

    auto* line = new QHBoxLayout;
    line->setSpacing(4);
    figure_ = new FigureText(value, this);
    // The stretch of 1 gives the figure the width that the pill and rings leave. While hidden,
    // those two take up no room in the line.
    line->addWidget(figure_, 1, Qt::AlignVCenter);
    pill_ = new PillView({}, tint, this);
    pill_->hide();
    line->addWidget(pill_, 0, Qt::AlignVCenter);
    rings_ = new PlanRings(std::nullopt, std::nullopt, this);
    rings_->hide();
    line->addWidget(rings_, 0, Qt::AlignVCenter);
    column_->addLayout(line);

    stats_ = new QVBoxLayout;
    stats_->setSpacing(5);
    column_->addLayout(stats_);
    column_->addStretch(1);

    // A null strip becomes an empty widget, so applyDensity can set its height without a check.
    if (!strip_) strip_ = new QWidget;
    strip_->setParent(this);
    column_->addWidget(strip_);
    // Comes last because it uses both column_ and strip_.
    applyDensity();
}

void BigTile::setValue(const QString& value) { figure_->setValue(value); }
void BigTile::setUnit(const QString& unit) { figure_->setUnit(unit); }
void BigTile::setCaption(const QString& caption) { figure_->setCaption(caption); }

// An empty optional hides the pill and leaves its old text and tint in place until the next value
// sets them.
void BigTile::setPill(const std::optional<PillSpec>& pill) {
    if (pill) {
        pill_->setText(pill->text);
        pill_->setTint(pill->tint);
    }
    pill_->setVisible(pill.has_value());
}

void BigTile::setRings(const std::optional<Rings>& rings) {
    if (rings) rings_->setValues(rings->session, rings->week);
    rings_->setVisible(rings.has_value());
}

void BigTile::setStats(const Stats& stats) {
    // Each reading gives the same lines: their texts change in place, so a
    // screen reader hears a figure that changed and no line made anew.
    if (stats.size() == statLabels_.size()) {
        for (std::size_t i = 0; i < stats.size(); ++i) {
            statLabels_[i].first->setText(stats[i].first);
            statLabels_[i].second->setText(stats[i].second);
        }
        return;
    }
    // takeAt hands each item over to the caller. The labels are children of the tile, not of their
    // row, so deleting the row alone would leave them on screen. The stretch between them has no
    // widget, and deleting null does nothing.
    while (auto* item = stats_->takeAt(0)) {
        if (auto* layout = item->layout()) {
            while (auto* inner = layout->takeAt(0)) {
                delete inner->widget();
                delete inner;
            }
        }
        delete item;
    }
    // The pointers now refer to deleted labels, so they must go before new pairs are added in the
    // order of `stats`.
    statLabels_.clear();
    const QFont font = Fonts::sans(12.5);
    for (const auto& [label, value] : stats) {
        auto* row = new QHBoxLayout;
        auto* name = Kit::plainLabel(label, font, ColorRole::secondary, this);
        auto* figure = Kit::plainLabel(value, Fonts::monospacedDigits(font), ColorRole::primary, this);
        row->addWidget(name);
        row->addStretch(1);
        row->addWidget(figure);
        stats_->addLayout(row);
        statLabels_.emplace_back(name, figure);
    }
}

void BigTile::applyDensity() {
    const auto wanted = BigTileGeometry::metrics(
        BigTileGeometry::compact(storedDefaults::readString(BigTileGeometry::densityKey)));
    // Stops the paint, layout, paint cycle once the sizes match. applied_ forces the first run
    // through, since metrics_ might equal the wanted sizes before the layout has received them.
    if (applied_ && wanted == metrics_) return;
    applied_ = true;
    metrics_ = wanted;
    const int pad = static_cast<int>(metrics_.padding);
    column_->setSpacing(static_cast<int>(metrics_.spacing));
    column_->setContentsMargins(pad, pad, pad, pad);
    setMinimumHeight(static_cast<int>(metrics_.minHeight));
    strip_->setFixedHeight(static_cast<int>(metrics_.stripHeight));
}

void BigTile::paintEvent(QPaintEvent* event) {
    // A new density relays the tile out, which paints it again.
    applyDensity();
    Card::paintEvent(event);
    if (!hover_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor outline = Kit::resolve(tint_, this);
    // Scales the tint's own alpha, so a tint at 0.8 gives an outline at 0.4.
    outline.setAlphaF(outline.alphaF() * 0.5);
    // Half a pixel in, so the whole 1-px line lies on the tile's pixels.
    p.setPen(QPen(outline, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), tileRadius, tileRadius);
}

void BigTile::enterEvent(QEnterEvent* event) {
    // Set ahead of the repaint request because paintEvent decides by this flag whether to draw the
    // outline.
    hover_ = true;
    update();
    Card::enterEvent(event);
}

void BigTile::leaveEvent(QEvent* event) {
    hover_ = false;
    update();
    Card::leaveEvent(event);
}

} // namespace havlorn
