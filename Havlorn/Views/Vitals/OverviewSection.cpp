/*
 * Lays out an overview section's heading as a single row, with the title on the left and an
 * optional control at the far right.
 */
#include "Havlorn/Views/Vitals/OverviewSection.h"

#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"

#include <QBoxLayout>

namespace havlorn {

OverviewSection::OverviewSection(const QString& title, QWidget* trailing, QWidget* parent)
    : QWidget(parent), trailing_(trailing) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 0);
    title_ = Kit::plainLabel(title, Fonts::sans(17, QFont::Bold), ColorRole::primary, this);
    title_->setObjectName("overviewSectionTitle");
    row->addWidget(title_, 0, Qt::AlignVCenter);
    // The stretch takes all the spare width, which keeps the control at the right edge.
    row->addStretch(1);
    if (trailing_) {
        trailing_->setParent(this);
        row->addWidget(trailing_, 0, Qt::AlignVCenter);
    }
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

} // namespace havlorn
