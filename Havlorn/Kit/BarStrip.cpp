/*
 * Paints a row of small bars for a series of values. The setters store new input and ask for a
 * repaint; paintEvent() gets the slots from BarStripGeometry and draws each as a rounded
 * rectangle.
 */
#include "Havlorn/Kit/BarStrip.h"

#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Model/VitalsGeometry.h"

#include <QPainter>

namespace havlorn {

BarStrip::BarStrip(std::vector<double> values, ColorRef tint, std::optional<double> maxValue, int bars,
                   QWidget* parent)
    : QWidget(parent), values_(std::move(values)), tint_(tint), maxValue_(maxValue), bars_(bars) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void BarStrip::setValues(std::vector<double> values) {
    // Unchanged values cost no repaint.
    if (values == values_) return;
    values_ = std::move(values);
    update();
}

void BarStrip::setMaxValue(std::optional<double> maxValue) {
    maxValue_ = maxValue;
    update();
}

void BarStrip::setBars(int bars) {
    bars_ = bars;
    update();
}

void BarStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Resolved at each paint, so no colour is cached between paints.
    const QColor tint = Kit::resolve(tint_, this);
    const QColor stub = Kit::color(ColorRole::hoverFill, this);
    for (const auto& slot : BarStripGeometry::slots(values_, maxValue_, bars_, width(), height())) {
        // Slots without a value keep the stub colour.
        QColor fill = stub;
        if (slot.filled) {
            fill = tint;
            // Multiplied, so a translucent tint stays so: alpha 0.8 at opacity 0.5 gives 0.4.
            fill.setAlphaF(tint.alphaF() * slot.opacity);
        }
        Kit::paintRounded(p, QRectF(slot.x, slot.y, slot.width, slot.height), 1, fill);
    }
}

} // namespace havlorn
