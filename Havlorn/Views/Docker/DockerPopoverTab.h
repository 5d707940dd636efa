// The popover's Docker tab. While the engine runs: the container count with
// the memory and CPU they use together, the eight containers using the most
// memory and a link to the main window's Docker tab for the rest; the Docker
// monitor polls while that card is on screen. Otherwise the Docker section,
// collapsed.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/Docker/DockerViews.h"
#include "Havlorn/Views/TabContents.h"

#include <memory>

namespace havlorn {

class DockerSection;
class MoreLink;
class PopCard;
class PopRow;
template <typename W> class KeyedRows;

class DockerPopoverTab : public TabContentView {
  public:
    DockerPopoverTab(TabContext context, QWidget* parent);
    ~DockerPopoverTab() override;
    void update(const std::optional<std::string>& selection) override;

    bool showsRunning() const;
    QWidget* runningCard() const;
    DockerSection* section() const { return section_; }
    const DockerPopoverModel& model() const { return model_; }
    PopRow* row(const std::string& id) const;

  private:
    TabContext ctx_;
    PopCard* running_;
    PopCard* stopped_;
    DockerSection* section_;
    PopHero* hero_;
    std::unique_ptr<KeyedRows<PopRow>> rows_;
    MoreLink* more_;
    DockerPopoverModel model_;
    bool built_ = false;
};

} // namespace havlorn
