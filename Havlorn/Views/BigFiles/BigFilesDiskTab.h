// The popover's Disk tab: the disk card (the measures, the disk writers and
// the find-space row) while the big-file finder is idle, and always, below
// it, the finder's section in a card of its own. While the finder scans or
// shows what it found, only its card shows.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Views/TabContents.h"

namespace havlorn {

class BigFilesSection;
class PopCard;

class BigFilesDiskTab : public TabContentView {
  public:
    // Takes both: `diskCard` is the tab's measure body.
    BigFilesDiskTab(TabContentView* diskCard, BigFilesSection* section, QWidget* parent);
    void update(const std::optional<std::string>& selection) override;
    PopoverController::Rows drawnRows() const override;

    TabContentView* diskCard() const { return diskCard_; }
    PopCard* card() const { return card_; }
    BigFilesSection* section() const { return section_; }

  private:
    void follow();

    TabContentView* diskCard_;
    PopCard* card_;
    BigFilesSection* section_;
};

} // namespace havlorn
