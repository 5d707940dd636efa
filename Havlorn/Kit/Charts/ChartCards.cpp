/*
 * Builds the vitals widgets and moves each tick's values into them. The hero card, stat tile and
 * mini chart card create their children once, then call their own `set`, the same call that later
 * refreshes make, so values flow down into IconTitle, the labels, Meter and ChartView. Badge,
 * Meter, the legend and the per-core bars compare new values with those they hold and return early
 * when nothing they show has changed. The per-core bars go further: `set` repaints just the bars
 * whose drawn height moves, and `paintEvent` pieces them together from layer images that
 * `fitLayers` must have brought up to date first.
 */
#include "Havlorn/Kit/Charts/ChartCards.h"

#include "Havlorn/Kit/CardGround.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/CombinedAccessible.h"
#include "Havlorn/Kit/DesignKit.h"
#include "Havlorn/Kit/FittedLine.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/IconCache.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/Model/KitGeometry.h"
#include "Havlorn/Model/KitTexts.h"
#include "Havlorn/Model/ValueTexts.h"
#include "HavlornLogic/foundation/Text.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>
#include <numeric>

namespace havlorn {

namespace {

// Gives `w` a vertical layout with one margin on all four sides. The layout is constructed on `w`,
// so `w` owns it and must not have a layout already.
QVBoxLayout* column(QWidget* w, int spacing, int margin) {
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(margin, margin, margin, margin);
    l->setSpacing(spacing);
    return l;
}

} // namespace

// The 24 by 24 rounded square behind a title's symbol. The tint is kept as a ColorRef and resolved
// against this widget at each paint, so a repaint picks up the colours then in force.
class IconTitle::Badge : public QWidget {
  public:
    Badge(std::string symbol, ColorRef tint, QWidget* parent)
        : QWidget(parent), symbol_(std::move(symbol)), tint_(tint) {
        setFixedSize(24, 24);
    }
    void set(const std::string& symbol, ColorRef tint) {
        // Cards pass the same symbol and tint on every tick, so this comparison spares a repaint
        // each time.
        if (symbol == symbol_ && tint == tint_) return;
        symbol_ = symbol;
        tint_ = tint;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QColor fill = Kit::resolve(tint_, this);
        // The tint's own alpha is scaled, not replaced: an opaque tint gives 0.16, one at half
        // alpha gives 0.08. The symbol is then drawn over it at the tint's full strength.
        fill.setAlphaF(fill.alphaF() * 0.16);
        Kit::paintRounded(p, QRectF(rect()), 6, fill);
        const int side = SymbolIcon::sideForPoints(12);
        // Centres the symbol: with a side of 16, for example, it starts at (24 - 16) / 2 = 4 from
        // the left and the top. An odd side gives a half unit, hence the division by 2.0.
        SymbolIcon::paint(p, QRectF((24 - side) / 2.0, (24 - side) / 2.0, side, side), symbol_,
                          Kit::resolve(tint_, this));
    }

  private:
    std::string symbol_;
    ColorRef tint_;
};

// The badge already holds the symbol and tint when `set` runs at the end, so that call leaves the
// badge alone and serves to fill in the title.
IconTitle::IconTitle(const std::string& symbol, ColorRef tint, const QString& title, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    badge_ = new Badge(symbol, tint, this);
    row->addWidget(badge_);
    title_ = new FittedLine(this);
    title_->setObjectName("iconTitle");
    title_->setWraps(true);
    row->addWidget(title_, 1);
    set(symbol, tint, title);
}

// The width is added up from the parts so that it is the title's full one-line width, while the
// height stays the layout's. A title 100 wide asks for 24 + 8 + 100 = 132.
QSize IconTitle::sizeHint() const {
    const QSize laid = QWidget::sizeHint();
    return {badge_->width() + layout()->spacing() + title_->sizeHint().width(), laid.height()};
}

void IconTitle::set(const std::string& symbol, ColorRef tint, const QString& title) {
    badge_->set(symbol, tint);
    title_->set({{title, Fonts::sans(13, QFont::DemiBold), ColorRole::primary}});
}

// The format is captured by value because the chart keeps the returned function long after the
// argument has gone. `extra` is passed through to the formatter; ChartView uses it when it works
// out its axis labels.
std::function<QString(double, int)> axisFormat(const std::string& format) {
    return [format](double v, int extra) { return Kit::qs(text::formatPrinted(format, v, extra)); };
}

// Settings for a chart inside a card. Style and step are not touched here, so they keep
// LiveChart's defaults.
static LiveChart liveChart(const std::string& format, std::optional<double> yMax, int height, bool legend) {
    LiveChart c;
    c.format = axisFormat(format);
    c.yMax = yMax;
    c.height = height;
    c.legend = legend;
    return c;
}

// --- hero

HeroChartCard::HeroChartCard(const VitalsHero& hero, QWidget* parent)
    : Card(16, parent), format_(hero.format) {
    // One element: its title, figure and subtitle (the chart has its own reading).
    Kit::combineAccessibleTexts(this);
    // The chart's 150 plus the top and bottom margins of 16 make 182, so this minimum leaves a
    // little room beyond the chart even without a legend.
    setMinimumHeight(190);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(18);
    auto* figure = new QWidget(this);
    figure->setFixedWidth(190);
    auto* col = column(figure, 8, 0);
    title_ = new IconTitle(hero.symbol, hero.tint, Kit::qs(hero.title), figure);
    col->addWidget(title_);
    col->addStretch(1);
    auto* valueRow = new QHBoxLayout();
    valueRow->setSpacing(4);
    // The value, unit and subtitle start empty and get their texts from `set` at the end of the
    // constructor, so the mapping from VitalsHero to labels is written once.
    value_ = Kit::plainLabel({}, Fonts::monospacedDigits(Fonts::figure(52)), ColorRole::primary, figure);
    value_->setElide(Qt::ElideRight);
    value_->setOnCardGround(true);
    unit_ = Kit::plainLabel({}, Fonts::sans(20, QFont::DemiBold), ColorRole::secondary, figure);
    unit_->setOnCardGround(true);
    valueRow->addWidget(value_);
    valueRow->addWidget(unit_);
    // The figure is set at size 52 and its unit at 20, so centring them on each other would leave
    // the unit floating above the line the figure stands on.
    Kit::alignOnBaseline(valueRow, {value_, unit_});
    valueRow->addStretch(1);
    col->addLayout(valueRow);
    subtitle_ = Kit::plainLabel({}, Fonts::sans(12), ColorRole::secondary, figure);
    subtitle_->setWordWrap(true);
    subtitle_->setMaxLines(2);
    col->addWidget(subtitle_);
    col->addStretch(1);
    row->addWidget(figure, 0, Qt::AlignTop);
    // The axis format, the height and the legend switch are taken here and not in `set`. A later
    // VitalsHero with another format leaves the axis as it was; the upper limit and the series do
    // follow it.
    chart_ = new ChartView(liveChart(hero.format, hero.yMax, 150, hero.legend), this);
    chart_->setObjectName("heroChart");
    row->addWidget(chart_, 1, Qt::AlignTop);
    set(hero);
}

void HeroChartCard::set(const VitalsHero& hero) {
    title_->set(hero.symbol, hero.tint, Kit::qs(hero.title));
    // The figure's face follows the user's choice, read anew at each refresh.
    value_->setFont(Fonts::monospacedDigits(Fonts::figure(52)));
    value_->setText(Kit::qs(hero.value));
    unit_->setText(Kit::qs(hero.unit));
    subtitle_->setText(Kit::qs(hero.subtitle));
    // The subtitle stops at two lines, so the tooltip carries the whole text.
    subtitle_->setToolTip(Kit::qs(hero.subtitle));
    Kit::setAccessibleNameIfNew(
        this, Kit::qs(tileAccessibleLabel(hero.title, hero.value, hero.unit, hero.subtitle)));
    // Limit and series each mark the chart's picture stale if they differ from what it holds. The
    // drawing waits for the next paint event, so changing both in one tick costs one rendering.
    chart_->setYMax(hero.yMax);
    chart_->setSeries(hero.series);
}

QString HeroChartCard::value() const { return value_->text(); }
QString HeroChartCard::subtitle() const { return subtitle_->text(); }

// --- side card

SideCard::SideCard(const QString& title, QWidget* content, int width, QWidget* parent) : Card(16, parent) {
    // The width includes the margins: the default of 320 leaves 320 - 2 * 16 = 288 for the
    // content, which is the width StackedBarLegend and CoreBarsView hint.
    setFixedWidth(width);
    auto* col = column(this, 10, 16);
    col->addWidget(Kit::plainLabel(title, Fonts::sans(12, QFont::DemiBold), ColorRole::secondary, this));
    // The card becomes the content's parent and so deletes it; the caller must not delete it after
    // the card is gone or share it with another card.
    content->setParent(this);
    col->addWidget(content);
    col->addStretch(1);
}

// --- stat tile

// The bar and the caption: side by side while the caption fits beside the
// bar (shrunk as far as a fitted line goes), else the caption on its own line
// under the bar, where it may shrink and wrap again.
class StatTile::Meter : public QWidget {
  public:
    Meter(ColorRef tint, QWidget* parent) : QWidget(parent) {
        bar_ = new ProgressBar(0, tint, this);
        bar_->setOnCardGround(true);
        caption_ = new FittedLine(this);
        caption_->setObjectName("tileCaption");
        caption_->setWraps(true);
        caption_->setOnCardGround(true);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // Without a fraction the bar is hidden and the caption takes the full width. The bar keeps its
    // last fraction while hidden, and gets a new one before it is shown again.
    void set(const std::optional<double>& fraction, ColorRef tint, const QString& caption) {
        const bool barShown = fraction.has_value();
        if (barShown) bar_->setFraction(*fraction);
        // Fraction and tint are applied before the early return below, since either may change
        // while the caption stays the same. Neither affects the layout.
        bar_->setTint(tint);
        // What follows asks the parent layout to measure again, so it runs only when the bar
        // appears or goes, or the caption's text changes. A tick that moves just the bar stops
        // here.
        if (barShown == barShown_ && caption == caption_->text()) return;
        barShown_ = barShown;
        bar_->setVisible(barShown);
        caption_->set({{caption, Fonts::sans(11), ColorRole::secondary}});
        // The caption lies outside any layout: its height is this one's.
        updateGeometry();
        // The new height request may leave this widget's size as it is, and then no resize event
        // comes, so the children are placed here as well.
        place();
    }
    // Whether the caption stands on its own line under the bar at `width`.
    bool below(int width) const {
        if (!barShown_ || caption_->text().isEmpty()) return false;
        // At a width of 150 the caption has 150 - 60 - 8 = 82 beside the bar. At 68 or less
        // nothing is left, and the caption goes below without being measured.
        const int room = width - barWidth - spacing;
        if (room <= 0) return true;
        const auto beside = caption_->fit(room);
        // Beside the bar there is height for one line, so a caption that would wrap counts as not
        // fitting, just like one that would be cut.
        return beside.cut || beside.lines > 1;
    }
    bool hasHeightForWidth() const override { return true; }
    // The three cases here match those in `place`, and both ask `below`. Change one and the other
    // must follow, or the caption is given a height that its position does not allow for.
    int heightForWidth(int width) const override {
        const int line = caption_->minimumSizeHint().height();
        if (!barShown_) return caption_->heightForWidth(width);
        if (!below(width)) return line;
        return barHeight + spacing / 2 + caption_->heightForWidth(width);
    }
    QSize sizeHint() const override {
        // At this width the room beside the bar is exactly the caption's full width, so the height
        // asked for is normally that of a single line.
        const int w = (barShown_ ? barWidth + spacing : 0) + caption_->sizeHint().width();
        return {w, heightForWidth(w)};
    }
    QSize minimumSizeHint() const override {
        // The narrowest useful width is the bar alone, since `below` then moves the caption under
        // it. The caption's width is left out so that a long one cannot hold the tile wide.
        return {barShown_ ? barWidth : 0, caption_->minimumSizeHint().height()};
    }

  protected:
    void resizeEvent(QResizeEvent*) override { place(); }

  private:
    static constexpr int barWidth = 60;
    static constexpr int spacing = 8;
    static constexpr int barHeight = int(ProgressBarGeometry::thickness);
    void place() {
        const int line = caption_->minimumSizeHint().height();
        if (!barShown_) {
            caption_->setGeometry(0, 0, width(), height());
        } else if (below(width())) {
            bar_->setGeometry(0, 0, barWidth, barHeight);
            caption_->setGeometry(0, barHeight + spacing / 2, width(), height() - barHeight - spacing / 2);
        } else {
            // The bar lies along the bottom of its box, level with the caption's line.
            bar_->setGeometry(0, 0, barWidth, line);
            // Between being made and being laid out the widget may be narrower than bar and gap
            // together, so the caption's width is held at 0 or more.
            caption_->setGeometry(barWidth + spacing, 0, std::max(0, width() - barWidth - spacing), line);
        }
    }
    ProgressBar* bar_;
    FittedLine* caption_;
    // Starts true because the bar is created without being hidden; the comparison in `set` relies
    // on this matching the bar's real state.
    bool barShown_ = true;
};

StatTile::StatTile(const VitalsTile& tile, std::function<void()> action, QWidget* parent)
    : Card(14, parent), action_(std::move(action)) {
    // One element of its title, figure and caption; a tile that opens a page is a button.
    if (action_)
        Kit::makeAccessibleButton(this, [this] { action_(); });
    else
        Kit::combineAccessibleTexts(this);
    auto* col = column(this, 8, 14);
    auto* header = new QHBoxLayout();
    header->setSpacing(6);
    title_ = new IconTitle(tile.symbol, tile.tint, Kit::qs(tile.title), this);
    header->addWidget(title_, 1);
    chevron_ = new SymbolView("chevron.right", 11, ColorRole::tertiary, this);
    // The chevron follows the action given at construction, which does not change afterwards, so
    // `set` has no need to touch it.
    chevron_->setVisible(bool(action_));
    header->addWidget(chevron_);
    col->addLayout(header);
    auto* valueRow = new QHBoxLayout();
    valueRow->setSpacing(5);
    icon_ = new QLabel(this);
    icon_->setFixedSize(20, 20);
    // The figure beside it names the app.
    Kit::hideFromAccessibility(icon_);
    icon_->hide();
    valueRow->addWidget(icon_, 0, Qt::AlignVCenter);
    value_ = new FittedLine(this);
    value_->setObjectName("tileValue");
    // The figure shrinks to half its size before it is cut; the unit keeps its size.
    value_->setSmallestScale(0.5);
    value_->setGap(5);
    value_->setOnCardGround(true);
    valueRow->addWidget(value_, 1, Qt::AlignVCenter);
    col->addLayout(valueRow);
    meter_ = new Meter(tile.tint, this);
    col->addWidget(meter_);
    col->addStretch(1);
    if (action_) setCursor(Qt::PointingHandCursor);
    set(tile);
}

// Takes the widest of three rows at full size: the header, the figure and the meter. The 6 and 5
// repeat the spacings of the header and value rows in the constructor and must change with them.
QSize StatTile::sizeHint() const {
    const QMargins m = layout()->contentsMargins();
    const int header =
        title_->sizeHint().width() + (chevron_->isVisibleTo(this) ? 6 + chevron_->sizeHint().width() : 0);
    const int figure = (icon_->isVisibleTo(this) ? icon_->width() + 5 : 0) + value_->sizeHint().width();
    const int widest = std::max({header, figure, meter_->sizeHint().width()});
    return {widest + m.left() + m.right(), Card::sizeHint().height()};
}

QSize StatTile::minimumSizeHint() const {
    QSize s = Card::minimumSizeHint();
    // The width is capped at 120 so that long texts cannot stop a grid from narrowing the tile,
    // since they shrink or wrap instead. The height is raised to at least 104.
    return {std::min(s.width(), 120), std::max(s.height(), 104)};
}

void StatTile::set(const VitalsTile& tile) {
    // The whole tile is kept so that `setFigureSize` can apply it again without its caller
    // supplying the values.
    tile_ = tile;
    title_->set(tile.symbol, tile.tint, Kit::qs(tile.title));
    const bool hasIcon = !tile.icon.empty();
    icon_->setVisible(hasIcon);
    if (hasIcon) showAppIcon(icon_, Kit::qs(tile.icon), 20);
    std::vector<FittedLine::Part> figure{
        {Kit::qs(tile.value),
         Fonts::monospacedDigits(Fonts::figure(hasIcon ? std::min<qreal>(18, figureSize_) : figureSize_)),
         tile.valueColor.value_or(ColorRef(ColorRole::primary))}};
    if (!tile.unit.empty())
        figure.push_back({Kit::qs(tile.unit), Fonts::sans(12, QFont::DemiBold), ColorRole::secondary, false});
    value_->set(std::move(figure));
    // The figure may be cut once it has shrunk to its smallest, so the tooltip keeps it readable
    // in full.
    value_->setToolTip(Kit::qs(tile.value));
    meter_->set(tile.fraction, tile.tint, Kit::qs(tile.caption));
    Kit::setAccessibleNameIfNew(
        this, Kit::qs(tileAccessibleLabel(tile.title, tile.value, tile.unit, tile.caption)));
}

void StatTile::setFigureSize(qreal points) {
    // Runs the full `set` because the font is chosen there. It is handed its own `tile_`, so the
    // assignment at its start changes nothing.
    figureSize_ = points;
    set(tile_);
}

// A click counts on release, and only while the pointer is still over the tile, so pressing and
// then dragging off cancels it.
void StatTile::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && action_ && rect().contains(event->position().toPoint()))
        action_();
    // The base class is called after the action has run, so the action must not delete this tile
    // before it returns; deleteLater is the way to drop it from there.
    Card::mouseReleaseEvent(event);
}

// --- mini chart card

MiniChartCard::MiniChartCard(const VitalsMini& mini, QWidget* parent) : Card(16, parent) {
    auto* col = column(this, 8, 16);
    auto* header = new QHBoxLayout();
    title_ = new IconTitle(mini.symbol, mini.tint, Kit::qs(mini.title), this);
    header->addWidget(title_, 1, Qt::AlignTop);
    // Left empty here: `set` adds a box for each figure as it first needs one.
    figures_ = new QHBoxLayout();
    figures_->setSpacing(10);
    header->addLayout(figures_);
    col->addLayout(header);
    chart_ = new ChartView(liveChart(mini.format, mini.yMax, 90, false), this);
    col->addWidget(chart_);
    set(mini);
}

void MiniChartCard::set(const VitalsMini& mini) {
    title_->set(mini.symbol, mini.tint, Kit::qs(mini.title));
    // The boxes only grow in number. With two boxes and three figures one box is added; if the
    // next tick brings one figure, the other two are hidden below and kept for reuse, so no widget
    // is deleted during a refresh.
    while (figureLabels_.size() < mini.figures.size()) {
        auto* box = new QWidget(this);
        // "Average, 35%": one element.
        Kit::combineAccessibleTexts(box);
        auto* c = column(box, 1, 0);
        auto* label = Kit::plainLabel({}, Fonts::sans(10), ColorRole::secondary, box);
        auto* value = Kit::plainLabel({}, Fonts::monospacedDigits(Fonts::sans(13, QFont::Bold)),
                                      ColorRole::primary, box);
        label->setAlignment(Qt::AlignRight);
        value->setAlignment(Qt::AlignRight);
        c->addWidget(label);
        c->addWidget(value);
        figures_->addWidget(box);
        figureLabels_.emplace_back(label, value);
    }
    for (std::size_t i = 0; i < figureLabels_.size(); ++i) {
        const bool shown = i < mini.figures.size();
        // Label and value share one parent box, so hiding the label's parent takes both out of the
        // row, together with their spacing.
        figureLabels_[i].first->parentWidget()->setVisible(shown);
        if (!shown) continue;
        figureLabels_[i].first->setText(Kit::qs(mini.figures[i].first));
        figureLabels_[i].second->setText(Kit::qs(mini.figures[i].second));
    }
    chart_->setYMax(mini.yMax);
    chart_->setSeries(mini.series);
}

// --- stacked bar legend

StackedBarLegend::StackedBarLegend(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void StackedBarLegend::set(std::vector<LegendPart> parts) {
    // Takes the parts by value and compares them first, so an unchanged tick neither repaints nor
    // disturbs the layout.
    if (parts == parts_) return;
    parts_ = std::move(parts);
    updateGeometry();
    update();
}

// The bar is 10 high and each part adds a row of 28: three parts make 94. Rows start at 20 and are
// 18 high, so the third spans 76 to 94 and ends exactly at the hint. Keep this in step with
// `paintEvent`.
QSize StackedBarLegend::sizeHint() const { return {288, 10 + int(parts_.size()) * 28}; }

// Draws the bar across the top, then one row per part with its dot and label on the left, its
// figure and its share on the right. `values` and `shares` run parallel to `parts_`.
void StackedBarLegend::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    std::vector<double> values;
    for (const auto& part : parts_)
        values.push_back(std::max(part.value, 0.0));
    // The floor keeps the division below defined when there are no parts or all of them are zero;
    // each width then comes out as 0 and no segment is painted.
    const double total = std::max(std::accumulate(values.begin(), values.end(), 0.0), 0.0001);
    const auto shares = VitalsPages::legendShares(values);
    double x = 0;
    for (std::size_t i = 0; i < parts_.size(); ++i) {
        // Each segment gives up 2 of its width to the gap after it. At a width of 300, values of 1
        // and 2 give 98 at x = 0 and 198 at x = 100.
        const double w = std::max(0.0, width() * values[i] / total - 2);
        if (w > 0) Kit::paintRounded(p, QRectF(x, 0, w, 10), 2, Kit::resolve(parts_[i].color, this));
        x += w + 2;
    }
    const QFont font = Fonts::sans(12);
    // The figures and shares change in place: digits of one width.
    const QFont share = Fonts::monospacedDigits(font);
    const QFont bold = Fonts::monospacedDigits(Fonts::sans(12, QFont::DemiBold));
    for (std::size_t i = 0; i < parts_.size(); ++i) {
        const int y = 20 + int(i) * 28;
        const QRect line(0, y, width(), 18);
        p.setPen(Qt::NoPen);
        p.setBrush(Kit::resolve(parts_[i].color, this));
        p.drawEllipse(QRectF(0, line.center().y() - 3.5, 7, 7));
        p.setFont(font);
        p.setPen(Kit::color(ColorRole::primary, this));
        p.drawText(line.adjusted(14, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, Kit::qs(parts_[i].label));
        p.setFont(share);
        p.setPen(Kit::color(ColorRole::secondary, this));
        p.drawText(line, Qt::AlignRight | Qt::AlignVCenter, QString::number(shares[i]) + "%");
        p.setFont(bold);
        p.setPen(Kit::color(ColorRole::primary, this));
        // The 44 on the right is kept free for the share drawn above, so the figures line up in a
        // column of their own whatever the share's length.
        p.drawText(line.adjusted(0, 0, -44, 0), Qt::AlignRight | Qt::AlignVCenter, Kit::qs(parts_[i].text));
    }
}

// --- per-core bars

CoreBarsView::CoreBarsView(ColorRef tint, QWidget* parent) : QWidget(parent), tint_(tint) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // It fills its ground itself: a tick repaints bars, not the card around them.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

namespace {
constexpr double coreBarsHeight = 120;

// Where bar i of n lies across `width`.
std::pair<double, double> coreBarSpan(int i, int n, int width) {
    // Above 32 bars the gap narrows to leave the bars some width. At a width of 288, 8 bars get
    // (288 - 35) / 8 = 31.625 each and 64 bars about 2.5. `n` must be above 0, which the callers
    // check.
    const double gap = n > 32 ? 2 : 5;
    const double w = std::max(1.0, (width - gap * (n - 1)) / n);
    return {i * (w + gap), w};
}
} // namespace

// Labels under the bars take 14 of the 120, leaving 106. The total stays the same, so the line of
// text below does not move.
double CoreBarsView::barHeight() const { return coreBarsHeight - (bars_.labels.empty() ? 0 : 14); }

double CoreBarsView::filled(double percent) const {
    // Whole device pixels: a top edge between pixels moves every tick, and the
    // kit keeps a rounded shape's drawing only for the offsets it has seen.
    const double ratio = devicePixelRatioF();
    const double h = std::round(barHeight() * std::clamp(percent, 0.0, 100.0) / 100 * ratio) / ratio;
    // An idle core still shows 2 units of fill. At a height of 120 and a scale of 1, both 0% and
    // 1% come out as 2, so a move between them repaints nothing.
    return std::max(2.0, h);
}

void CoreBarsView::set(const CoreBars& bars) {
    if (bars == bars_) return;
    const int n = int(bars.percents.size());
    // Other labels can change the bar height and another count moves every bar, so these cases
    // repaint the whole widget. Below this point the two lists have equal length and can be
    // compared index by index.
    if (bars.labels != bars_.labels || bars.line != bars_.line || n != int(bars_.percents.size())) {
        bars_ = bars;
        update();
        return;
    }
    // Only the bars whose drawn height moves.
    std::vector<int> moved;
    for (int i = 0; i < n; ++i) {
        const auto at = std::size_t(i);
        // Compares drawn heights and not percentages: at a height of 120 and a scale of 1, going
        // from 50.0% to 50.3% rounds to 60 both times and is left out.
        if (filled(bars.percents[at]) != filled(bars_.percents[at])) moved.push_back(i);
    }
    bars_ = bars;
    // One rectangle around them: a clip of many is dearer than the pixels between.
    QRect changed;
    for (const int i : moved) {
        const auto [x, w] = coreBarSpan(i, n, width());
        // toAlignedRect rounds outwards to whole units, and one more on either side takes in the
        // antialiased edges. `barHeight` leaves out the labels, which have not changed here.
        changed |= QRectF(x, 0, w, barHeight()).toAlignedRect().adjusted(-1, 0, 1, 0);
    }
    if (!changed.isEmpty()) update(changed);
}

int CoreBarsView::endRows(double barWidth, double ratio) const {
    // The corner radius is 3, or half the width of a thin bar. A bar 31.6 wide at a scale of 2
    // gives ceil(3 * 2) + 1 = 7 rows.
    return int(std::ceil(std::min(3.0, barWidth / 2) * ratio)) + 1;
}

// Redraws the three layers when the width, bar count, scale, height or one of the three colours
// differs from what they were drawn with. The percentages are not part of this, so ordinary ticks
// reuse the images.
void CoreBarsView::fitLayers(double ratio) {
    const int n = int(bars_.percents.size());
    const QColor ground = Kit::cardGround(this), track = Kit::color(ColorRole::track, this),
                 fill = Kit::resolve(tint_, this);
    const double height = barHeight();
    Layers& l = layers_;
    if (l.width == width() && l.bars == n && l.ratio == ratio && l.height == height &&
        l.ground == ground.rgba() && l.track == track.rgba() && l.fill == fill.rgba())
        return;
    // Clears the kept bands too, since they were drawn for the old geometry and colours. The
    // fields below must be filled before the first `filledTo`, which reads them from `layers_`.
    l = {};
    l.width = width();
    l.bars = n;
    l.ratio = ratio;
    l.height = height;
    l.ground = ground.rgba();
    l.track = track.rgba();
    l.fill = fill.rgba();
    l.rows = int(std::lround(height * ratio));
    l.middle = l.rows / 2;
    l.ends = n > 0 ? endRows(coreBarSpan(0, n, width()).second, ratio) : 0;
    l.empty = filledTo(0);
    l.full = filledTo(l.rows);
    // A fill of this many rows has its top edge exactly at row `middle`, which is where
    // `paintEvent` copies the rounded top from. Subtracting keeps that true for odd counts: of 121
    // rows the middle is 60 and the fill 61.
    l.capped = filledTo(l.rows - l.middle);
}

// Rows [rows - 2 ends, rows) of a short fill, rows [0, 2 ends) of a tall one.
const QImage& CoreBarsView::band(int rows) {
    Layers& l = layers_;
    // The map keeps its entries in place as others are added, so the returned reference holds
    // until `fitLayers` resets the layers.
    if (auto it = l.bands.find(rows); it != l.bands.end()) return it->second;
    // With 240 rows and ends of 7, a fill of 5 rows keeps rows 226 to 240, where its shape meets
    // the track's bottom; a fill of 238 keeps rows 0 to 14, where it meets the track's top.
    const int from = rows < 2 * l.ends ? l.rows - 2 * l.ends : 0;
    QImage rowsOf = filledTo(rows).copy(0, from, int(std::ceil(l.width * l.ratio)), 2 * l.ends);
    return l.bands.emplace(rows, std::move(rowsOf)).first->second;
}

// Draws all the bars at one height, `rows` device rows of fill, on the opaque ground. The result
// has no transparent pixels, so copying a piece of it replaces what was there.
QImage CoreBarsView::filledTo(int rows) const {
    const Layers& l = layers_;
    const QSize device(int(std::ceil(l.width * l.ratio)), int(std::lround(l.height * l.ratio)));
    QImage image(device, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(l.ratio);
    image.fill(QColor::fromRgba(l.ground));
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // Device rows turned back into the painter's units: 60 rows at a scale of 2 are 30 units,
        // so in a height of 120 the fill starts at 90.
        const double from = l.height - rows / l.ratio;
        for (int i = 0; i < l.bars; ++i) {
            const auto [x, w] = coreBarSpan(i, l.bars, l.width);
            Kit::paintRounded(p, QRectF(x, 0, w, l.height), std::min(3.0, w / 2), QColor::fromRgba(l.track));
            if (rows > 0)
                Kit::paintRounded(p, QRectF(x, from, w, l.height - from), std::min(3.0, w / 2),
                                  QColor::fromRgba(l.fill));
        }
    }
    return image;
}

void CoreBarsView::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    // The widget promises to paint every pixel it is asked for, so the ground goes down first,
    // covering the gaps and the strip under the bars.
    p.fillRect(event->rect(), Kit::cardGround(this));
    p.setRenderHint(QPainter::Antialiasing);
    const int n = int(bars_.percents.size());
    const bool labelled = !bars_.labels.empty();
    const double barHeight = this->barHeight();
    // Pieces of the layers land on whole device pixels only under a whole scale.
    const QTransform t = p.deviceTransform();
    const double ratio = t.m11();
    // Requires no rotation or shear, one whole scale for both axes and a whole offset. At a scale
    // of 1.5, say, the bars are drawn directly in the last branch instead.
    const bool pieced = t.type() <= QTransform::TxScale && t.m11() == t.m22() && ratio >= 1 &&
                        ratio == std::round(ratio) && t.dx() == std::round(t.dx()) &&
                        t.dy() == std::round(t.dy());
    // Must come before the loop, whose pieced branches read the layers. When the bars are drawn
    // directly the layers are left as they are.
    if (pieced && n > 0) fitLayers(ratio);
    const int rows = int(std::lround(barHeight * ratio));
    // Device rows [from, to) of columns [left, right) of a layer.
    const auto blit = [&](const QImage& layer, int left, int right, int from, int to, int at) {
        if (to <= from) return;
        // The target is in the painter's units and the source in the layer's own pixels, so each
        // device pixel is copied one to one. `at` is the device row where the piece lands.
        p.drawImage(QRectF(left / ratio, at / ratio, (right - left) / ratio, (to - from) / ratio), layer,
                    QRectF(left, from, right - left, to - from));
    };
    if (n > 0) {
        p.setFont(Fonts::sans(9));
        for (int i = 0; i < n; ++i) {
            const auto [x, w] = coreBarSpan(i, n, width());
            // A tick that moved a few bars leaves the others outside the event's rectangle, and
            // they are skipped together with their labels.
            if (!event->rect().intersects(QRectF(x, 0, w, coreBarsHeight).toAlignedRect())) continue;
            const double h = filled(bars_.percents[std::size_t(i)]);
            const int ends = endRows(w, ratio);
            const int top = rows - int(std::lround(h * ratio));
            // Rounded outwards to take in a bar's partly covered edge columns. The gap is at least
            // 2 units, so the pieces of neighbouring bars do not overlap.
            const int left = int(std::floor(x * ratio)), right = int(std::ceil((x + w) * ratio));
            const int fill = rows - top;
            p.setRenderHint(QPainter::Antialiasing, false);
            // With 240 rows, ends of 7 and a load of 50%, `top` is 120: rows 0 to 120 come from
            // the empty layer, 120 to 127 from the capped one and 127 to 240 from the full one.
            // Six ends of height keep the capped layer's middle well clear of both track ends.
            if (pieced && rows >= 6 * ends && top >= ends && fill >= 2 * ends) {
                // The fill's rounded top clear of the track's ends and of its own bottom.
                blit(layers_.empty, left, right, 0, top, 0);
                blit(layers_.capped, left, right, layers_.middle, layers_.middle + ends, top);
                blit(layers_.full, left, right, top + ends, rows, top + ends);
            } else if (pieced && rows >= 6 * ends && fill < 2 * ends) {
                // A low fill, where its rounded top runs into its bottom. At 2% of 240 rows the
                // fill is 5, so the empty layer gives rows 0 to 226 and the band the last 14.
                blit(layers_.empty, left, right, 0, rows - 2 * ends, 0);
                blit(band(fill), left, right, 0, 2 * ends, rows - 2 * ends);
            } else if (pieced && rows >= 6 * ends) {
                // A nearly full bar, where the fill's top lies within the track's rounded end. At
                // 99% of 240 rows `top` is 2, so the band gives the first 14 rows and the full
                // layer the rest.
                blit(band(fill), left, right, 0, 2 * ends, 0);
                blit(layers_.full, left, right, 2 * ends, rows, 2 * ends);
            } else {
                p.setRenderHint(QPainter::Antialiasing);
                // Draws the two shapes directly when the scale is not whole or the bars are too
                // short to be pieced.
                Kit::paintRounded(p, QRectF(x, 0, w, barHeight), std::min(3.0, w / 2),
                                  Kit::color(ColorRole::track, this));
                Kit::paintRounded(p, QRectF(x, barHeight - h, w, h), std::min(3.0, w / 2),
                                  Kit::resolve(tint_, this));
            }
            p.setRenderHint(QPainter::Antialiasing);
            if (labelled && std::size_t(i) < bars_.labels.size()) {
                p.setPen(Kit::color(ColorRole::secondary, this));
                // The box reaches 4 past the bar on both sides to give a label more room than a
                // thin bar has. It starts 2 below the bars and ends at 106 + 2 + 12 = 120.
                p.drawText(QRectF(x - 4, barHeight + 2, w + 8, 12), Qt::AlignCenter,
                           Kit::qs(bars_.labels[std::size_t(i)]));
            }
        }
    }
    p.setFont(Fonts::sans(TextStyle::caption));
    p.setPen(Kit::color(ColorRole::secondary, this));
    // The line stands 4 below the 120 of the bars and labels, and ends at 124 + 18 = 142, the
    // height that `sizeHint` gives.
    p.drawText(QRect(0, 124, width(), 18), Qt::AlignLeft | Qt::AlignVCenter, Kit::qs(bars_.line));
}

} // namespace havlorn
