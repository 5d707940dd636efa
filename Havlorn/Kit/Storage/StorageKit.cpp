/*
 * Paints the storage views' small widgets and keeps their sizes, tooltips and spoken texts in step
 * with their data. Setters return early when nothing changed, otherwise they store the value and
 * ask for a repaint; colours are resolved inside the paint code, so a repaint is enough to pick up
 * a new theme. The capsule and the badge put their drawing in static functions that take a
 * painter, which lets a list row draw the same shape without a widget. The bar's painting and its
 * hit test walk the segments with the same widths and gap, and they have to stay alike. The legend
 * builds its entries once and leaves their placing to a layout that wraps them over lines.
 */
#include "Havlorn/Kit/Storage/StorageKit.h"

#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/CombinedAccessible.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/Kit/Theme.h"
#include "Havlorn/Model/Storage/StoragePalette.h"

#include <QAccessible>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>
#include <functional>
#include <vector>

namespace havlorn {

namespace {

// Shared by the bar and the legend's swatch, so the key shows the same pattern as the bar. The
// caller sets the pen and the clip first: this adds neither, and changes nothing else on the
// painter.
void strokeHatch(QPainter& p, const QRectF& r, double spacing) {
    for (const Hatch::Line& l : Hatch::lines(r.x(), r.y(), r.width(), r.height(), spacing))
        p.drawLine(QPointF(l.x1, l.y1), QPointF(l.x2, l.y2));
}

} // namespace

// ---- capacity bar ------------------------------------------------------------

CapacityBar::CapacityBar(QWidget* parent, int barHeight) : QWidget(parent), height_(barHeight) {
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QString::fromUtf8(CapacityBarGeometry::accessibleName));
    // Outline and hatch read the contrast while painting, so a repaint applies the new value.
    // Passing this as the context ends the connection with the bar, which matters because the
    // theme lives as long as the process.
    connect(&Theme::instance(), &Theme::contrastChanged, this, [this] { update(); });
}

void CapacityBar::setSegments(std::vector<CapacitySegment> segments) {
    // Spares a repaint and a new spoken description when a refresh brings the same data.
    if (segments == segments_) return;
    segments_ = std::move(segments);
    setAccessibleDescription(Kit::qs(CapacityBarGeometry::spokenValue(segments_)));
    update();
}

// Repeats the walk of paintEvent: same widths, same gap after every segment, including one of no
// width. With widths of 100 and 50 and a gap of 2, say, the second segment covers 102 up to but
// not including 152, and x = 101 gives none. Change the two walks together, or the tooltip will
// name a neighbour of the segment under the pointer.
std::optional<std::size_t> CapacityBar::segmentAt(double x) const {
    const auto widths = CapacityBarGeometry::widths(segments_, width());
    double at = 0;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        // The range is half open, so a segment of zero width can't match and an edge belongs to
        // one segment at most.
        if (x >= at && x < at + widths[i]) return i;
        at += widths[i] + CapacityBarGeometry::gap;
    }
    return std::nullopt;
}

bool CapacityBar::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        // The tip is worked out per position, as one widget holds many segments. Over a gap the
        // last segment's tip is taken down so that it doesn't linger.
        if (const auto i = segmentAt(help->pos().x()))
            QToolTip::showText(help->globalPos(), Kit::qs(CapacityBarGeometry::tooltip(segments_[*i])), this);
        else
            QToolTip::hideText();
        // Handled even when no tip was shown; QWidget's own tooltip handling would otherwise run,
        // and an ignored event would go on to the parent.
        return true;
    }
    return QWidget::event(e);
}

void CapacityBar::paintEvent(QPaintEvent*) {
    namespace Bar = CapacityBarGeometry;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool strong = Theme::instance().increasedContrast();
    const QRectF bounds(rect());
    const double radius = Bar::cornerRadius(bounds.height());
    QPainterPath clip;
    clip.addRoundedRect(bounds, radius, radius);
    // The segments are plain rectangles; this clip is what rounds the bar's two ends.
    p.setClipPath(clip);
    const auto widths = Bar::widths(segments_, bounds.width());
    double x = 0;
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        const QRectF r(x, 0, widths[i], bounds.height());
        // Moves on before the skip below, so an empty segment still takes its gap, just as
        // segmentAt counts it.
        x += widths[i] + Bar::gap;
        if (r.width() <= 0) continue;
        const QColor base = Kit::color(segments_[i].color, this);
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        // A light vertical sheen: the top is 8 percent brighter than the segment's colour, and the
        // bottom is its brightness divided by 1.06.
        g.setColorAt(0, base.lighter(108));
        g.setColorAt(1, base.darker(106));
        p.fillRect(r, g);
        if (segments_[i].hatched) {
            p.save();
            // Intersecting keeps the rounded ends as well as the segment's edges; replacing the
            // clip would let the hatch of an end segment run into the corners. The restore below
            // brings back the bar's clip and pen for the next segment.
            p.setClipRect(r, Qt::IntersectClip);
            QColor white(255, 255, 255);
            white.setAlphaF(static_cast<float>(Bar::hatchOpacity(strong)));
            p.setPen(QPen(white, Bar::hatchLineWidth));
            strokeHatch(p, r, Bar::hatchSpacing);
            p.restore();
        }
    }
    // The outline goes on last and unclipped, so the segments can't cover it and the clip can't
    // trim its curves.
    p.setClipping(false);
    const double line = Bar::outlineWidth(strong);
    const QRectF inside = bounds.adjusted(line / 2, line / 2, -line / 2, -line / 2);
    p.setPen(QPen(Kit::resolve(ColorRef(ColorRole::primary, Bar::outlineOpacity(strong)), this), line));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(inside, radius, radius);
}

// ---- capsule, badge, legend -------------------------------------------------------

QFont SafetyCapsule::font() {
    QFont font = Fonts::sans(TextStyle::caption2);
    font.setWeight(QFont::DemiBold);
    return font;
}

SafetyCapsule::SafetyCapsule(DiskSafety safety, QWidget* parent) : QWidget(parent), safety_(safety) {
    // This is the static font() below, which hides QWidget::font(); sizeFor and paint use it too,
    // so the word is measured in the font it is drawn in.
    setFont(font());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A text of its own: the level's full title, where the capsule shows a short word.
    Kit::combineAccessibleTexts(this);
    setAccessibleName(Kit::qs(title(safety_)));
}

void SafetyCapsule::setSafety(DiskSafety safety) {
    if (safety == safety_) return;
    safety_ = safety;
    setAccessibleName(Kit::qs(title(safety_)));
    // Another word has another width, and with a fixed size policy the layout has to ask sizeHint
    // again.
    updateGeometry();
    update();
}

QSize SafetyCapsule::sizeHint() const { return sizeFor(safety_); }

QSize SafetyCapsule::sizeFor(DiskSafety safety) {
    // 6 points either side of the word, 2 above and below.
    const QFontMetrics metrics(font());
    const int w = metrics.horizontalAdvance(Kit::qs(StoragePalette::capsuleText(safety)));
    // A word measuring 30 by 12 gives a capsule of 42 by 16.
    return {w + 12, metrics.height() + 4};
}

void SafetyCapsule::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, QRectF(rect()), safety_, this);
}

// Works on a painter that may belong to a whole row, so every change to it sits between save and
// restore. The widget serves to resolve the colours. The word is centred in the rectangle without
// being shortened, so give it at least the size from sizeFor.
void SafetyCapsule::paint(QPainter& p, const QRectF& rect, DiskSafety safety, const QWidget* widget) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const ColorRole role = StoragePalette::color(safety);
    // Half of the 0.5 pen, so the border stays inside the rectangle. At a height of 16 this leaves
    // 15.5 and a radius of 7.75, which makes the ends half circles.
    const QRectF r = rect.adjusted(0.25, 0.25, -0.25, -0.25);
    const double radius = r.height() / 2;
    p.setPen(QPen(Kit::resolve(ColorRef(role, 0.35), widget), 0.5));
    p.setBrush(Kit::resolve(ColorRef(role, 0.14), widget));
    p.drawRoundedRect(r, radius, radius);
    p.setFont(font());
    p.setPen(Kit::textColor(role, widget));
    p.drawText(rect, Qt::AlignCenter, Kit::qs(StoragePalette::capsuleText(safety)));
    p.restore();
}

CategoryBadge::CategoryBadge(std::string symbol, ColorRole color, int size, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), color_(color), size_(size) {
    setFixedSize(size, size);
    // Its symbol only repeats the category or kind its row names.
    Kit::hideFromAccessibility(this);
}

void CategoryBadge::setLook(std::string symbol, ColorRole color) {
    // The size isn't part of the look, so a change needs a repaint but no new layout.
    if (symbol == symbol_ && color == color_) return;
    symbol_ = std::move(symbol);
    color_ = color;
    update();
}

void CategoryBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, QRectF(rect()), symbol_, color_, this);
}

// Corner and symbol scale with the width alone, which is why the rectangle should be square. At 20
// pixels the corner radius is 5.2 and the symbol's side 11, centred on a tint of its own colour.
void CategoryBadge::paint(QPainter& p, const QRectF& rect, const std::string& symbol, ColorRole color,
                          const QWidget* widget) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double size = rect.width();
    p.setPen(Qt::NoPen);
    p.setBrush(Kit::resolve(ColorRef(color, 0.16), widget));
    p.drawRoundedRect(rect, size * 0.26, size * 0.26);
    const double side = size * 0.55;
    SymbolIcon::paint(p, QRectF(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side),
                      symbol, Kit::color(color, widget));
    p.restore();
}

namespace {

// The legend's key for hatched segments. It has no segment colour beneath it, so its lines take
// the secondary text colour instead of the bar's white.
class HatchSwatch : public QWidget {
  public:
    explicit HatchSwatch(QWidget* parent) : QWidget(parent) { setFixedSize(10, 10); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 2, 2);
        p.setClipPath(clip);
        p.setPen(QPen(Kit::color(ColorRole::secondary, this), 1));
        strokeHatch(p, QRectF(rect()), 3);
    }
};

// Its items left to right at their preferred sizes, a new line wherever the
// width runs out, so a narrow pane keeps every entry whole.
class WrapLayout : public QLayout {
  public:
    WrapLayout(QWidget* parent, int across, int down) : QLayout(parent), across_(across), down_(down) {
        setContentsMargins(0, 0, 0, 0);
    }
    // A QLayout subclass owns its items and must delete them itself, since the base class can't
    // reach them. The widgets inside belong to their parent widget and are not deleted here.
    ~WrapLayout() override {
        while (QLayoutItem* item = WrapLayout::takeAt(0))
            delete item;
    }

    void addItem(QLayoutItem* item) override { items_.push_back(item); }
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override {
        // QLayout walks its items until it gets null, so an index past the end is a normal call.
        return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
    }
    // Ownership passes to the caller. Null for an empty list is what ends the destructor's loop.
    QLayoutItem* takeAt(int index) override {
        if (index < 0 || index >= count()) return nullptr;
        QLayoutItem* item = items_[static_cast<std::size_t>(index)];
        items_.erase(items_.begin() + index);
        return item;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    // A dry run of the code that places the items, so the height promised for a width is the
    // height then used. The rectangle's zero height doesn't matter, as arrange reads its width and
    // position only.
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        arrange(rect, true);
    }
    // One line when there is room for it.
    QSize sizeHint() const override {
        int width = 0;
        int height = 0;
        for (const QLayoutItem* item : items_) {
            const QSize s = item->sizeHint();
            // The gap goes between items, not before the first: widths of 50, 30 and 40 with a gap
            // of 12 make 144.
            width += s.width() + (width > 0 ? across_ : 0);
            height = std::max(height, s.height());
        }
        return QSize(width, height).grownBy(contentsMargins());
    }
    // The widest item sets the least width, so no entry has to be cut. The height is that of one
    // line; heightForWidth tells the layout what the wrapped lines need.
    QSize minimumSize() const override {
        QSize size;
        for (const QLayoutItem* item : items_)
            size = size.expandedTo(item->sizeHint());
        return size.grownBy(contentsMargins());
    }

  private:
    // The height used; the items are placed when `place`.
    int arrange(const QRect& rect, bool place) const {
        const QRect area = rect.marginsRemoved(contentsMargins());
        int x = area.x();
        int y = area.y();
        int line = 0;
        for (QLayoutItem* item : items_) {
            const QSize s = item->sizeHint();
            // The first item of a line stays there even when it is wider than the area; without
            // that test it would leave an empty line above itself. The gap added after the
            // previous item is already in x, so a gap at the line's end never forces a wrap.
            if (x > area.x() && x + s.width() > area.x() + area.width()) {
                x = area.x();
                y += line + down_;
                line = 0;
            }
            if (place) item->setGeometry(QRect(QPoint(x, y), s));
            x += s.width() + across_;
            line = std::max(line, s.height());
        }
        // Measured from the rectangle's top, so it doesn't depend on where the layout sits. The
        // top margin is already in y, the bottom one is added here.
        return y + line - rect.y() + contentsMargins().bottom();
    }

    std::vector<QLayoutItem*> items_;
    int across_;
    int down_;
};

} // namespace

CategoryLegend::CategoryLegend(const std::vector<DiskCategory>& categories, QWidget* parent)
    : QWidget(parent) {
    auto* row = new WrapLayout(this, 12, 4);
    // Puts a mark and its text in one widget, which the wrapping layout moves as a unit, so the
    // two can't land on different lines. The mark comes as a function because its parent, the
    // entry, has to exist first.
    const auto cell = [&](const std::function<QWidget*(QWidget*)>& mark, const QString& text) {
        auto* entry = new QWidget(this);
        auto* box = new QHBoxLayout(entry);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(4);
        box->addWidget(mark(entry));
        box->addWidget(Kit::plainLabel(text, Fonts::sans(TextStyle::caption2), ColorRole::secondary, entry));
        row->addWidget(entry);
    };
    for (const DiskCategory c : categories)
        cell(
            [c](QWidget* entry) {
                return new SymbolView(StoragePalette::symbolName(c), 10, ColorRef(StoragePalette::color(c)),
                                      entry);
            },
            Kit::qs(std::string(title(c))));
    cell([](QWidget* entry) { return new HatchSwatch(entry); }, QStringLiteral("Safe to clear"));
    Kit::combineAccessibleTexts(this);
}

} // namespace havlorn
