/*
 * Keeps two optional percentages and paints each as an arc over a full track ring. Both the
 * constructor and setValues rebuild the tooltip from the same values the rings show, so the two
 * must change together.
 */
#include "Havlorn/Kit/PlanRings.h"

#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Model/Plans/PlanTexts.h"
#include "Havlorn/Model/VitalsGeometry.h"

#include <QPainter>

namespace havlorn {

PlanRings::PlanRings(std::optional<double> session, std::optional<double> week, QWidget* parent)
    : QWidget(parent), session_(session), week_(week) {
    setFixedSize(sizeHint());
    setToolTip(Kit::qs(PlanTexts::ringsToolTip(session_, week_)));
}

void PlanRings::setValues(std::optional<double> session, std::optional<double> week) {
    session_ = session;
    week_ = week;
    setToolTip(Kit::qs(PlanTexts::ringsToolTip(session_, week_)));
    update();
}

void PlanRings::paintEvent(QPaintEvent*) {
    using namespace PlanRingsGeometry;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    const auto ring = [&](double diameter, std::optional<double> percent, ColorRole role) {
        // The stroke lies inside the ring's diameter.
        const double r = (diameter - thickness) / 2;
        const QRectF box(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
        p.setPen(QPen(Kit::color(ColorRole::track, this), thickness, Qt::SolidLine, Qt::FlatCap));
        p.drawEllipse(box);
        // A share of zero draws no arc, just as a missing value does.
        if (const auto share = fill(percent); share && *share > 0) {
            const auto arc = DonutGeometry::arc(0, *share);
            p.setPen(QPen(Kit::color(role, this), thickness, Qt::SolidLine, Qt::RoundCap));
            p.drawArc(box, arc.qtStart, arc.qtSpan);
        }
    };
    ring(outerDiameter, session_, ColorRole::brand);
    ring(innerDiameter, week_, ColorRole::agent);
}

} // namespace havlorn
