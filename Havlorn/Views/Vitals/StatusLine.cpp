/*
 * Fills a one-row footer, a dot and two labels, from the monitor's usage sample. The constructor
 * builds the row, subscribes to the monitor and fills the labels once; from then on only a change
 * of the usage field rewrites their texts.
 */
#include "Havlorn/Views/Vitals/StatusLine.h"

#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/DesignKit.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Model/Vitals/OverviewVitals.h"
#include "Havlorn/State/SystemMonitor.h"

#include <QHBoxLayout>

namespace havlorn {

StatusLine::StatusLine(SystemMonitor& monitor, QWidget* parent) : QWidget(parent), monitor_(monitor) {
    setObjectName("statusLine");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 0);
    row->setSpacing(6);
    row->addWidget(new Dot(7, ColorRole::good, this), 0, Qt::AlignVCenter);
    const auto font = Fonts::sans(11.5);
    counts_ = Kit::plainLabel({}, font, ColorRole::secondary, this);
    counts_->setObjectName("statusCounts");
    row->addWidget(counts_);
    unmeasured_ = Kit::plainLabel({}, font, ColorRole::tertiary, this);
    unmeasured_->setObjectName("statusUnmeasured");
    row->addWidget(unmeasured_);
    row->addStretch(1);
    connect(&monitor_, &SystemMonitor::changed, this, [this](MonitorField field) {
        if (field == MonitorField::usage) refresh();
    });
    // The signal reports later changes only, so without this call both labels would stay blank
    // until the next usage change.
    refresh();
}

void StatusLine::refresh() {
    const auto [counts, unmeasured] = statusLineTexts(monitor_.usage());
    counts_->setText(Kit::qs(counts));
    unmeasured_->setText(Kit::qs(unmeasured));
    unmeasured_->setVisible(!unmeasured.empty());
}

} // namespace havlorn
