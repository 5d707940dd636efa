#include "Havlorn/Kit/Storage/StorageKit.h"

#include "Havlorn/Kit/Colors.h"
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

namespace havlorn {

namespace {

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
    connect(&Theme::instance(), &Theme::contrastChanged, this, [this] { update(); });
}

void CapacityBar::setSegments(std::vector<CapacitySegment> segments) {
    if (segments == segments_) return;
    segments_ = std::move(segments);
    setAccessibleDescription(Kit::qs(CapacityBarGeometry::spokenValue(segments_)));
    update();
}

std::optional<std::size_t> CapacityBar::segmentAt(double x) const {
    const auto widths = CapacityBarGeometry::widths(segments_, width());
    double at = 0;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        if (x >= at && x < at + widths[i]) return i;
        at += widths[i] + CapacityBarGeometry::gap;
    }
    return std::nullopt;
}

bool CapacityBar::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        if (const auto i = segmentAt(help->pos().x()))
            QToolTip::showText(help->globalPos(), Kit::qs(CapacityBarGeometry::tooltip(segments_[*i])), this);
        else
            QToolTip::hideText();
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
    p.setClipPath(clip);
    const auto widths = Bar::widths(segments_, bounds.width());
    double x = 0;
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        const QRectF r(x, 0, widths[i], bounds.height());
        x += widths[i] + Bar::gap;
        if (r.width() <= 0) continue;
        const QColor base = Kit::color(segments_[i].color, this);
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0, base.lighter(108));
        g.setColorAt(1, base.darker(106));
        p.fillRect(r, g);
        if (segments_[i].hatched) {
            p.save();
            p.setClipRect(r, Qt::IntersectClip);
            QColor white(255, 255, 255);
            white.setAlphaF(static_cast<float>(Bar::hatchOpacity(strong)));
            p.setPen(QPen(white, Bar::hatchLineWidth));
            strokeHatch(p, r, Bar::hatchSpacing);
            p.restore();
        }
    }
    p.setClipping(false);
    const double line = Bar::outlineWidth(strong);
    const QRectF inside = bounds.adjusted(line / 2, line / 2, -line / 2, -line / 2);
    p.setPen(QPen(Kit::resolve(ColorRef(ColorRole::primary, Bar::outlineOpacity(strong)), this), line));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(inside, radius, radius);
}

// ---- capsule, badge, legend -------------------------------------------------------

SafetyCapsule::SafetyCapsule(DiskSafety safety, QWidget* parent) : QWidget(parent), safety_(safety) {
    setFont(Fonts::sans(TextStyle::caption2));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SafetyCapsule::sizeHint() const {
    const int w = fontMetrics().horizontalAdvance(Kit::qs(StoragePalette::capsuleText(safety_)));
    return {w + 14, fontMetrics().height() + 4};
}

void SafetyCapsule::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorRole role = StoragePalette::color(safety_);
    const QRectF r = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    const double radius = r.height() / 2;
    p.setPen(QPen(Kit::resolve(ColorRef(role, 0.35), this), 0.5));
    p.setBrush(Kit::resolve(ColorRef(role, 0.14), this));
    p.drawRoundedRect(r, radius, radius);
    p.setPen(Kit::color(role, this));
    p.drawText(rect(), Qt::AlignCenter, Kit::qs(StoragePalette::capsuleText(safety_)));
}

CategoryBadge::CategoryBadge(std::string symbol, ColorRole color, int size, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), color_(color), size_(size) {
    setFixedSize(size, size);
}

void CategoryBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double radius = size_ * 0.26;
    p.setPen(Qt::NoPen);
    p.setBrush(Kit::resolve(ColorRef(color_, 0.16), this));
    p.drawRoundedRect(QRectF(rect()), radius, radius);
    const double side = size_ * 0.55;
    SymbolIcon::paint(p, QRectF((size_ - side) / 2, (size_ - side) / 2, side, side), symbol_,
                      Kit::color(color_, this));
}

namespace {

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

} // namespace

CategoryLegend::CategoryLegend(const std::vector<DiskCategory>& categories, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    const auto cell = [&](QWidget* mark, const QString& text) {
        auto* box = new QHBoxLayout;
        box->setSpacing(4);
        box->addWidget(mark);
        auto* label = new QLabel(text, this);
        label->setFont(Fonts::sans(TextStyle::caption2));
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, Kit::color(ColorRole::secondary, this));
        label->setPalette(pal);
        box->addWidget(label);
        row->addLayout(box);
    };
    for (const DiskCategory c : categories) {
        auto* symbol =
            new SymbolView(StoragePalette::symbolName(c), 10, ColorRef(StoragePalette::color(c)), this);
        cell(symbol, Kit::qs(std::string(title(c))));
    }
    cell(new HatchSwatch(this), QStringLiteral("Safe to clear"));
    row->addStretch(1);
}

} // namespace havlorn
