#include "Havlorn/Kit/KitStyle.h"

#include "Havlorn/Kit/Colors.h"

#include <QImage>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>
#include <cmath>

namespace havlorn::Kit {

namespace {

class KitStyle : public QProxyStyle {
  public:
    KitStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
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

    // Qt's raster engine hands every blended fill of 96 rows or more (the
    // groove's gradient, its edge lines) to the global thread pool and waits
    // for it: a tall scroll bar cost more in waking threads than in pixels.
    // So it is drawn a band of rows at a time into a small image, and each
    // band blitted. (A clip per band would not do: Fusion sets its own clip
    // for the groove's edge, which then was drawn once per band.)
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override {
        const QTransform t = painter->deviceTransform();
        const qreal s = t.m22();
        const QRect r = option->rect;
        if (control != CC_ScrollBar || t.type() > QTransform::TxScale || t.m11() != s ||
            (s != 1 && s != 2 && s != 4) || t.dx() != std::round(t.dx()) || t.dy() != std::round(t.dy()) ||
            painter->opacity() != 1.0 || painter->compositionMode() != QPainter::CompositionMode_SourceOver ||
            r.height() * s < kBandRows) {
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
    static constexpr int kBandRows = 64;
};

} // namespace

QStyle* makeStyle() { return new KitStyle; }

} // namespace havlorn::Kit
