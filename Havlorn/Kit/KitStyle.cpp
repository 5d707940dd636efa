#include "Havlorn/Kit/KitStyle.h"

#include "Havlorn/Kit/Colors.h"

#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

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
};

} // namespace

QStyle* makeStyle() { return new KitStyle; }

} // namespace havlorn::Kit
