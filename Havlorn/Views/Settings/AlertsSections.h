// The Alerts pane's rule sections above the system alerts: agent
// notifications with one hook row per agent, runaway disk writes, the hog
// alerts (switch, limits, always-allowed patterns), process storms and local
// models. Every control goes through one SettingsBinder, so it follows the
// settings wherever they change.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Views/Settings/DiffPreviewDialog.h"

#include "HavlornCore/integrations/CodexNotifyInstaller.h"
#include "HavlornCore/integrations/HookInstaller.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>
#include <variant>
#include <vector>

class QCheckBox;
class QComboBox;
class QPushButton;
class QVBoxLayout;

namespace havlorn {

class AppState;
class Chip;
class Label;
class SettingsBinder;

namespace Kit {
class Stepper;
}

// One agent whose own configuration can be made to call the command-line
// tool: its state read from the file at each rebuild, install through the
// preview sheet, uninstall without one, and the last outcome in one line.
class AgentHookRow : public QWidget {
  public:
    using Installer = std::variant<HookInstaller, CodexNotifyInstaller>;
    AgentHookRow(AppState& state, const QString& agent, const QString& file, const QString& detail,
                 std::optional<Installer> installer, QWidget* parent = nullptr);
    // Asks the installer whether the change is in the file now.
    void rebuild();
    QPushButton* installButton() const { return install_; }
    QPushButton* uninstallButton() const { return uninstall_; }
    Label* message() const { return message_; }
    Label* unavailable() const { return unavailable_; }
    DiffPreviewDialog* sheet() const { return sheet_; }
    // A preview is being made off the GUI thread; its sheet or message follows.
    bool previewing() const { return previewing_; }

  private:
    void preview();
    void install();
    void uninstall();
    void setMessage(const std::string& text);

    AppState& state_;
    QString agent_;
    QString file_;
    std::optional<Installer> installer_;
    Label* unavailable_;
    Chip* chip_;
    QPushButton* install_;
    QPushButton* uninstall_;
    Label* message_;
    QPointer<DiffPreviewDialog> sheet_;
    bool previewing_ = false;
};

class AgentNotifySettings : public QWidget {
  public:
    AgentNotifySettings(AppState& state, SettingsBinder& binder, QWidget* parent = nullptr);
    // At each appearance: the rows read their files again, the state its hooked agents.
    void appear();
    const std::vector<AgentHookRow*>& hookRows() const { return rows_; }
    QComboBox* approvalDelay() const { return delay_; }
    QComboBox* quietFor() const { return quiet_; }
    Label* awayCaption() const { return away_; }

  private:
    AppState& state_;
    std::vector<AgentHookRow*> rows_;
    QComboBox* delay_;
    QComboBox* quiet_;
    Label* away_;
};

class DiskWriteSettings : public QWidget {
  public:
    DiskWriteSettings(SettingsBinder& binder, QWidget* parent = nullptr);
};

// Sections A to C of the hog alerts.
class HogSettings : public QWidget {
  public:
    HogSettings(AppState& state, SettingsBinder& binder, QWidget* parent = nullptr);
    Kit::Stepper* cpu() const { return cpu_; }
    Kit::Stepper* memory() const { return memory_; }
    Label* energy() const { return energy_; }
    QWidget* allowList() const { return allowed_; }

  private:
    void rebuildAllowed(const std::vector<std::string>& rules);
    AppState& state_;
    Kit::Stepper* cpu_;
    Kit::Stepper* memory_;
    Label* energy_;
    QWidget* allowed_;
    std::optional<std::vector<std::string>> shownRules_;
};

class StormSettings : public QWidget {
  public:
    StormSettings(SettingsBinder& binder, QWidget* parent = nullptr);
    Kit::Stepper* limit() const { return limit_; }

  private:
    Kit::Stepper* limit_;
};

class LocalModelSettings : public QWidget {
  public:
    LocalModelSettings(SettingsBinder& binder, QWidget* parent = nullptr);
};

} // namespace havlorn
