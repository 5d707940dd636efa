// The launch-agent rows of the settings pane as a list model: one row per
// scanned item, with its texts and which action its button offers. A rescan
// that finds the same items in the same order changes rows in place
// (dataChanged for those that differ); any other list resets.
// Thread-safety: GUI thread.
#pragma once

#include "HavlornCore/launchagents/LaunchAgentScanner.h"

#include <QAbstractListModel>

#include <optional>
#include <vector>

namespace havlorn {

class LaunchAgentListModel final : public QAbstractListModel {
  public:
    // Havlorn's own autostart entry: shown, never changed here.
    static constexpr const char* ownEntry = "app.havlorn.Havlorn.desktop";
    // The badges, in the order they show.
    static constexpr const char* staleBadge = "Stale";
    static constexpr const char* devLeftoverBadge = "Dev leftover";
    static constexpr const char* disabledBadge = "Disabled";
    static constexpr const char* noProgram = "No program";

    enum Role {
        ProgramRole = Qt::UserRole + 1, // QString: the program, or "No program"
        StatusRole,                     // QString: the state line
        StaleRole,                      // bool: "Stale" (its program is missing)
        DevLeftoverRole,                // bool: "Dev leftover"
        DisabledRole,                   // bool: "Disabled" (switched off by Havlorn)
        ActionRole,                     // QString: "disable", "enable", or empty for the own entry
        BusyRole,                       // bool: an action or scan runs, buttons disabled
    };

    enum class Action { none, disable, enable };

    explicit LaunchAgentListModel(QObject* parent = nullptr);

    void setItems(std::vector<LaunchAgentItem> items);
    void setBusy(bool busy);
    bool busy() const { return busy_; }
    const std::vector<LaunchAgentItem>& items() const { return items_; }
    // The first row showing `label`.
    std::optional<int> rowOf(const std::string& label) const;

    // "Not loaded (disabled by Havlorn)", "Runs at login" (an autostart
    // entry), "Loaded", "Not loaded".
    static QString statusText(const LaunchAgentItem& item);
    static Action actionOf(const LaunchAgentItem& item);
    static QString actionTitle(Action action);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

  private:
    std::vector<LaunchAgentItem> items_;
    bool busy_ = false;
};

} // namespace havlorn
