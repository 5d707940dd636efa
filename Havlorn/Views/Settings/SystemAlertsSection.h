// The Alerts pane's system part: the four alert switches with their limits
// ("alerts.*" in the user defaults, read back through SystemAlerts), and the
// thirty newest alerts with Clear. The list is looked at each monitor tick,
// since alerts fire only there, and redrawn when it changed.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Views/Settings/SettingsPanes.h"

#include "HavlornCore/vitals/SystemAlerts.h"

#include <optional>
#include <vector>

namespace havlorn {

class SystemAlertsSection : public QWidget {
  public:
    explicit SystemAlertsSection(AppState& state, QWidget* parent = nullptr);

  private:
    void refresh();
    AppState& state_;
    SettingsGroup* group_;
};

class SystemAlertHistory : public QWidget {
  public:
    static constexpr int shown = 30;
    explicit SystemAlertHistory(AppState& state, QWidget* parent = nullptr);
    void rebuild();
    QWidget* rows() const { return rows_; }

  private:
    AppState& state_;
    QWidget* rows_;
    // The list as last drawn: a tick that changes nothing keeps the rows,
    // so the keyboard's place on "Clear" survives it.
    std::optional<std::vector<SystemAlerts::Entry>> drawn_;
};

class AgentNotifySettings;
class HogSettings;
class SettingsBinder;

// Agent notifications, disk writes, hogs, storms, local models, then the
// system alerts and their history.
class AlertsPane : public SettingsPageView {
  public:
    explicit AlertsPane(SettingsWindow& window);
    void appear() override;
    AgentNotifySettings* agentNotify() const { return agentNotify_; }
    HogSettings* hogs() const { return hogs_; }

  private:
    SettingsBinder* binder_;
    AgentNotifySettings* agentNotify_;
    HogSettings* hogs_;
};

} // namespace havlorn
