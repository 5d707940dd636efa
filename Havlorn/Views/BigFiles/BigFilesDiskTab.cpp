/*
 * Stacks the disk card above the finder's card, shows or hides the former as the finder's phase
 * changes, and passes selection and row queries on to it.
 */
#include "Havlorn/Views/BigFiles/BigFilesDiskTab.h"

#include "Havlorn/Kit/PopoverKit.h"
#include "Havlorn/State/BigFilesState.h"
#include "Havlorn/Views/BigFiles/BigFilesSection.h"

#include <QVBoxLayout>

namespace havlorn {

BigFilesDiskTab::BigFilesDiskTab(TabContentView* diskCard, BigFilesSection* section, QWidget* parent)
    : TabContentView(parent), diskCard_(diskCard), section_(section) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    diskCard_->setParent(this);
    column->addWidget(diskCard_);
    card_ = new PopCard(this);
    card_->setObjectName("bigFilesCard");
    section_->setMaxVisibleRows(6);
    card_->addWidget(section_);
    column->addWidget(card_);
    connect(&section_->state(), &BigFilesState::phaseChanged, this, &BigFilesDiskTab::follow);
    // The signal reports only later changes, so the starting phase is applied by hand.
    follow();
}

void BigFilesDiskTab::follow() {
    diskCard_->setVisible(section_->state().phase() == BigFilesState::Phase::idle);
}

void BigFilesDiskTab::update(const std::optional<std::string>& selection) { diskCard_->update(selection); }

// isVisible() is also false while a parent is hidden, so a tab that is not on screen reports no
// rows.
PopoverController::Rows BigFilesDiskTab::drawnRows() const {
    return diskCard_->isVisible() ? diskCard_->drawnRows() : PopoverController::Rows{};
}

} // namespace havlorn
