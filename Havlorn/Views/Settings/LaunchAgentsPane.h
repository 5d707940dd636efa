// The user's launch agents: systemd user units and autostart entries, with
// Disable / Re-enable and Show in File Manager. Scans and actions run on the
// pane's own lane; their results come back through watchers the pane owns,
// so a closed window drops them. Row buttons stay disabled while one runs.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Views/Settings/SettingsPanes.h"

#include "HavlornCore/launchagents/LaunchAgentScanner.h"

#include <memory>

namespace havlorn {

class Lane;

class LaunchAgentsPane : public SettingsPageView {
  public:
    static constexpr const char* ownEntry = "app.havlorn.Havlorn.desktop";
    explicit LaunchAgentsPane(SettingsWindow& window);
    ~LaunchAgentsPane() override;
    void appear() override;
    // Lays out the rows for `items` (also the scan's own end); when only
    // which units run changed, the rows stay and their status lines follow.
    void showItems(std::vector<LaunchAgentItem> items);
    bool busy() const { return busy_; }
    Label* errorLine() const { return error_; }
    QWidget* rows() const { return rows_; }

    // "Loaded", "Not loaded", "Runs at login", "Off", "Disabled by Havlorn".
    static QString statusText(const LaunchAgentItem& item);

  private:
    void scan();
    void act(LaunchAgentItem item, bool disable);
    void setBusy(bool busy);

    std::shared_ptr<const LaunchAgentScanner> scanner_;
    std::unique_ptr<Lane> lane_;
    QWidget* rows_;
    // What the rows show, and each row's status line (none while the rows hold a placeholder).
    std::vector<LaunchAgentItem> shown_;
    std::vector<Label*> statuses_;
    Label* error_;
    bool busy_ = false;
};

} // namespace havlorn
