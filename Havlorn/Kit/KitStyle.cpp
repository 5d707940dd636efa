#include "Havlorn/Kit/KitStyle.h"

#include "Havlorn/Kit/Colors.h"

#include <QImage>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace havlorn::Kit {

namespace {

class KitStyle : public QProxyStyle {
  public:
    KitStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}

    // A list paints a tick box on every row, each as costly as a row's
    // texts: the box is drawn once per look and size, and copied.
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        const qreal s = wholeScale(*painter);
        if (element != PE_IndicatorCheckBox || s == 0 || option->rect.isEmpty()) {
            drawBox(element, option, painter, widget);
            return;
        }
        const TickKey key{option->rect.width(), option->rect.height(),      s,
                          uint(option->state),  option->palette.cacheKey(), int(option->direction),
                          widget != nullptr};
        auto it = ticks_.find(key);
        if (it == ticks_.end()) {
            if (ticks_.size() >= kTickLimit) ticks_.clear();
            QImage box(option->rect.size() * s, QImage::Format_ARGB32_Premultiplied);
            box.setDevicePixelRatio(s);
            box.fill(Qt::transparent);
            {
                QPainter b(&box);
                b.setRenderHints(painter->renderHints());
                b.translate(-option->rect.topLeft());
                drawBox(element, option, &b, widget);
            }
            it = ticks_.emplace(key, std::move(box)).first;
        }
        painter->drawImage(option->rect.topLeft(), it->second);
    }

  private:
    void drawBox(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                 const QWidget* widget) const {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        if (element != PE_IndicatorCheckBox || appearanceOf(option->palette) != Appearance::dark) return;
        // Fusion's edge is the window colour darkened, lost on the dark base: draw it again.
        QColor edge = color(ColorRole::primary, option->palette);
        edge.setAlphaF(option->state & State_Enabled ? 0.45f : 0.25f);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(QPen(edge, 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -1.5, -1.5), 2, 2);
        painter->restore();
    }

  public:
    // Qt's raster engine hands every blended fill of 96 rows or more (the
    // groove's gradient, its edge lines) to the global thread pool and waits
    // for it: a tall scroll bar cost more in waking threads than in pixels.
    // So it is drawn a band of rows at a time into a small image, and each
    // band blitted. (A clip per band would not do: Fusion sets its own clip
    // for the groove's edge, which then was drawn once per band.)
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override {
        const qreal s = wholeScale(*painter);
        const QRect r = option->rect;
        if (control != CC_ScrollBar || s == 0 || r.height() * s < kBandRows) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        const int rows = std::max(1, int(kBandRows / s));
        QImage band(QSize(r.width(), rows) * s, QImage::Format_ARGB32_Premultiplied);
        band.setDevicePixelRatio(s);
        for (int y = r.top(); y <= r.bottom(); y += rows) {
            band.fill(Qt::transparent);
            {
                QPainter b(&band);
                b.setRenderHints(painter->renderHints());
                b.translate(-r.left(), -y);
                QProxyStyle::drawComplexControl(control, option, &b, widget);
            }
            const int h = std::min(rows, r.bottom() + 1 - y);
            painter->drawImage(QRect(r.left(), y, r.width(), h), band,
                               QRect(0, 0, int(r.width() * s), int(h * s)));
        }
    }

  private:
    // The painter's scale when it maps whole pixels onto whole device pixels
    // at full opacity, drawing over; else 0 (a drawing copied there would not
    // match one drawn in place).
    static qreal wholeScale(const QPainter& painter) {
        const QTransform t = painter.deviceTransform();
        const qreal s = t.m22();
        if (t.type() > QTransform::TxScale || t.m11() != s || (s != 1 && s != 2 && s != 4) ||
            t.dx() != std::round(t.dx()) || t.dy() != std::round(t.dy()) || painter.opacity() != 1.0 ||
            painter.compositionMode() != QPainter::CompositionMode_SourceOver)
            return 0;
        return s;
    }

    // Qt threads a fill of 96 rows or more; a band stays just under that.
    static constexpr int kBandRows = 95;
    static constexpr std::size_t kTickLimit = 64;
    // Size, scale, state, palette, direction, and whether a widget was given.
    using TickKey = std::tuple<int, int, qreal, uint, qint64, int, bool>;
    mutable std::map<TickKey, QImage> ticks_;
};

} // namespace

QStyle* makeStyle() { return new KitStyle; }

} // namespace havlorn::Kit
