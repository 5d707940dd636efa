/*
 * Shows how much is ticked for cleanup and offers to clear the ticks or copy a script. The widget
 * keeps no figures of its own: its buttons call the state, and `refresh` reads the state again
 * when a relevant change is signalled. The constructor calls `refresh` last, since that needs the
 * labels and buttons to exist.
 */
#include "Havlorn/Views/Storage/SelectionBar.h"

#include "Havlorn/Kit/Buttons.h"
#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/CombinedAccessible.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/Model/Storage/StorageTexts.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/PopoverControls.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace havlorn {

SelectionBar::SelectionBar(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName("selectionBar");
    // The fixed height keeps a layout from stretching the bar when space is left over.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 12, 12, 12);
    card_ = new Card(12, this);
    outer->addWidget(card_);
    auto* row = new QHBoxLayout(card_);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(10);
    auto* mark = new SymbolView("checkmark.circle.fill", 13, ColorRef(ColorRole::accent), card_);
    Kit::hideFromAccessibility(mark);
    row->addWidget(mark);
    QFont font = Fonts::sans(TextStyle::callout);
    font.setWeight(QFont::Medium);
    // The size follows every tick: digits of one width.
    summary_ = Kit::plainLabel(QString(), Fonts::monospacedDigits(font), ColorRole::primary, card_);
    summary_->setObjectName("selectionSummary");
    row->addWidget(summary_);
    row->addStretch(1);
    spinner_ = new Spinner(14, card_);
    row->addWidget(spinner_);
    clear_ = Kit::secondaryButton(QStringLiteral("Clear"), card_);
    copy_ = Kit::secondaryButton(QStringLiteral("Copy Script"), card_);
    copy_->setToolTip(QString::fromUtf8(StoragePaneText::copyScriptHelp));
    row->addWidget(clear_);
    row->addWidget(copy_);
    connect(clear_, &QPushButton::clicked, this, [this] { state_.disk().untickAll(); });
    connect(copy_, &QPushButton::clicked, this, [this] { state_.copyCleanupScript(); });
    connect(&state_.disk(), &DiskState::changed, this, [this](DiskField f) {
        if (f == DiskField::ticked || f == DiskField::planning || f == DiskField::result) refresh();
    });
    refresh();
}

void SelectionBar::refresh() {
    const DiskState& disk = state_.disk();
    const bool any = !disk.ticked().empty();
    summary_->setText(Kit::qs(StoragePaneText::selection(disk.ticked().size(), disk.tickedBytes())));
    // The same figures again, with `DiskSize::spoken` wording the size for screen readers.
    summary_->setAccessibleName(
        Kit::qs(StoragePaneText::selection(disk.ticked().size(), disk.tickedBytes(), DiskSize::spoken)));
    spinner_->setVisible(disk.planning());
    // No further script can be requested from here while planning runs; the button comes back with
    // the `planning` change.
    copy_->setEnabled(!disk.planning());
    // Hosted in a layout, the hidden bar takes no room.
    if (!isWindow()) setVisible(any);
}

QString SelectionBar::summary() const { return summary_->text(); }
// `isHidden` reflects the widget's own setting alone. `isVisible` would also be false whenever the
// bar or its window is not shown, even while planning runs.
bool SelectionBar::spinning() const { return !spinner_->isHidden(); }

} // namespace havlorn
