// The metric status items: one panel icon per switched-on record of the
// user's list ("menubar.items"), made through a TrayIconFactory, redrawn
// every 2 s while any shows. The list is applied again on each change of the
// key; a metric switched on twice gets one item, for the record nearer the
// top, and a metric that stays on keeps its icon (the host orders icons). While items show, the controller is
// one watcher of the system monitor (2 s sampling) and gives the watch back when the last item goes or at
// stop(). A click stores the metric's tab under "mainWindowTab" and asks the
// shell to open the main window. Pixmaps and tooltips are set again only
// when what they show changes, since hosts fetch them over D-Bus each time.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/MenuBarItemConfig.h"
#include "Havlorn/Model/StatusFigure.h"
#include "Havlorn/Shell/TrayIconFactory.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>
#include <vector>

namespace havlorn {

class AppState;

class StatusItemsController : public QObject {
    Q_OBJECT

  public:
    static constexpr std::chrono::milliseconds interval{2'000};

    // Applies the stored list at once and follows the preferences.
    StatusItemsController(AppState& state, TrayIconFactory& factory, QObject* parent = nullptr);
    ~StatusItemsController() override;

    // Reads the list and brings items, timer and monitor watch in line with it.
    void rebuild();
    // Redraws every item whose figure changed.
    void refresh();
    // What a click on the metric's item does.
    void activate(MenuBarMetric metric);
    // Removes every item and gives the watch back (at quit, before the state
    // shuts down); the preferences are not followed afterwards.
    void stop();

    // The metrics that have an item, in list order.
    std::vector<MenuBarMetric> shownMetrics() const;
    bool watching() const { return watching_; }
    bool ticking() const { return timer_.isActive(); }

  Q_SIGNALS:
    void activated(havlorn::MenuBarItemConfig::Metric metric);
    // After a rebuild that applied a changed list.
    void rebuilt();

  private:
    struct Item {
        MenuBarItemConfig record;
        std::unique_ptr<StatusIcon> icon;
        StatusFigure figure;
    };

    StatusReadings readings() const;
    void setWatching(bool watch);

    AppState& state_;
    TrayIconFactory& factory_;
    QTimer timer_;
    std::vector<MenuBarItemConfig> config_;
    std::vector<Item> items_;
    bool watching_ = false;
    bool stopped_ = false;
};

} // namespace havlorn
