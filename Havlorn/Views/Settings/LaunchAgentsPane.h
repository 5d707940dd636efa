// The user's launch agents: systemd user units and autostart entries, with
// Disable / Re-enable and Show in File Manager, in one painted list. Scans
// and actions run on the pane's own lane; their results come back through
// watchers the pane owns, so a closed window drops them. Row buttons stay
// disabled while one runs.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Views/Settings/SettingsPanes.h"

#include "Havlorn/Model/Settings/LaunchAgentList.h"
#include "HavlornCore/launchagents/LaunchAgentScanner.h"

#include <memory>

namespace havlorn {

class Lane;
class LaunchAgentRows;

class LaunchAgentsPane : public SettingsPageView {
  public:
    static constexpr const char* ownEntry = LaunchAgentListModel::ownEntry;
    explicit LaunchAgentsPane(SettingsWindow& window);
    ~LaunchAgentsPane() override;
    void appear() override;
    // Shows the rows for `items` (also the scan's own end); the same items
    // again change only the rows that differ.
    void showItems(std::vector<LaunchAgentItem> items);
    bool busy() const { return busy_; }
    Label* errorLine() const { return error_; }
    LaunchAgentRows* rows() const { return rows_; }
    const LaunchAgentListModel& model() const { return model_; }
    // "No startup items of yours." or why they can't be read.
    Label* placeholder() const { return placeholder_; }

  private:
    void scan();
    void act(LaunchAgentItem item, bool disable);
    void setBusy(bool busy);

    std::shared_ptr<const LaunchAgentScanner> scanner_;
    std::unique_ptr<Lane> lane_;
    LaunchAgentListModel model_;
    LaunchAgentRows* rows_;
    Label* placeholder_;
    Label* error_;
    bool busy_ = false;
};

} // namespace havlorn
