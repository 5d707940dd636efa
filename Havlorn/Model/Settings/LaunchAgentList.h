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

    enum Role {
        ProgramRole = Qt::UserRole + 1, // QString, empty without one
        StatusRole,                     // QString
        StaleRole,                      // bool: "Program missing"
        DevLeftoverRole,                // bool: "Dev leftover"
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

    // "Loaded", "Not loaded", "Runs at login", "Off", "Disabled by Havlorn".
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
