/*
 * Keeps one tray icon per shown metric in step with the stored item list and the monitor's
 * readings. A change of the list's key runs rebuild(), which reuses, adds and drops icons; the
 * timer and a change of units run refresh(), which only updates those present. Both turn one set
 * of readings into figures and compare them with the figure each item kept from last time, so a
 * picture or tooltip is set only when it differs. The monitor is watched only while there are
 * items, and after stop() nothing starts again.
 */
#include "Havlorn/Shell/StatusItemsController.h"

#include "Havlorn/Shell/StatusIconPainter.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/ShownUnits.h"

#include <algorithm>

namespace havlorn {

namespace {

// What an item's picture shows: the figure for number and both, the bars for graph and both.
bool samePicture(MenuBarStyle style, const StatusFigure& a, const StatusFigure& b) {
    if (style != MenuBarStyle::graph && a.text != b.text) return false;
    if (style != MenuBarStyle::number && (a.series != b.series || a.ceiling != b.ceiling)) return false;
    return true;
}

// Whether the items kept from `old` stand in `shown` in the order they
// registered, with every new item after them.
template <typename Items> bool keepsOrder(const Items& old, const std::vector<MenuBarItemConfig>& shown) {
    // The lowest old position the next kept item may have. With old A, B, C and shown A, C, A
    // moves it to 1 and C at 2 passes; with shown C, A, C moves it to 3 and A at 0 fails.
    std::size_t next = 0;
    bool added = false;
    for (const auto& record : shown) {
        const auto kept = std::find_if(old.begin(), old.end(),
                                       [&](const auto& item) { return item.record.metric == record.metric; });
        if (kept == old.end()) {
            added = true;
            continue;
        }
        const auto at = static_cast<std::size_t>(kept - old.begin());
        // A kept item behind a new one fails as well: with old A and shown B, A, B sets added and
        // A then returns false.
        if (added || at < next) return false;
        next = at + 1;
    }
    return true;
}

QString toolTip(MenuBarMetric metric, const StatusFigure& figure) {
    return QString::fromStdString(statusLabel(metric, figure));
}

} // namespace

StatusItemsController::StatusItemsController(AppState& state, TrayIconFactory& factory, QObject* parent)
    : QObject(parent), state_(state), factory_(factory) {
    timer_.setInterval(interval);
    connect(&timer_, &QTimer::timeout, this, &StatusItemsController::refresh);
    connect(&state_.preferences(), &Preferences::changed, this, [this](const QString& key) {
        if (stopped_) return;
        // The list's key can add, drop or reorder items; a units key affects only the figures, so
        // the icons can stay registered.
        if (key == QLatin1String(MenuBarItemConfig::storedKey.data(), MenuBarItemConfig::storedKey.size()))
            rebuild();
        else if (key.startsWith(QLatin1String("units.")))
            refresh();
    });
    rebuild();
}

StatusItemsController::~StatusItemsController() { stop(); }

// The destructor calls this again, which is harmless: the lists are then empty and setWatching()
// ignores a repeated value.
void StatusItemsController::stop() {
    stopped_ = true;
    timer_.stop();
    items_.clear();
    config_.clear();
    setWatching(false);
}

void StatusItemsController::rebuild() {
    if (stopped_) return;
    auto list = MenuBarItemConfig::load(state_.preferences());
    // Every write of the key comes here; an unchanged list changes nothing.
    if (list == config_) return;
    config_ = std::move(list);

    // An item whose metric stays keeps its icon and is redrawn when its
    // style changed. A host lays items out in the order they registered, so
    // when the list puts them in another order (or a new one before a kept
    // one), every icon is registered again in the list's order.
    std::vector<Item> old = std::move(items_);
    items_.clear();
    // Letting go of every old icon here, before the first create() below, makes the whole list
    // register afresh.
    if (!keepsOrder(old, MenuBarItemConfig::shown(config_))) old.clear();
    // Taken once, so all items are drawn from the same readings.
    const StatusReadings now = readings();
    for (const auto& record : MenuBarItemConfig::shown(config_)) {
        const MenuBarMetric metric = record.metric;
        StatusFigure figure = statusFigure(metric, now);
        // The metric is an item's identity; its style may have changed.
        const auto kept =
            std::find_if(old.begin(), old.end(), [&](const Item& i) { return i.record.metric == metric; });
        if (kept != old.end()) {
            // Moved out first, because erase() invalidates kept.
            Item item = std::move(*kept);
            old.erase(kept);
            // The style is tested by itself because an unchanged figure still looks different in
            // another style.
            if (item.record.style != record.style || !samePicture(record.style, figure, item.figure))
                item.icon->setIcon(StatusIconPainter::icon(metric, record.style, figure));
            if (figure.text != item.figure.text) item.icon->setToolTip(toolTip(metric, figure));
            item.record = record;
            item.figure = std::move(figure);
            items_.push_back(std::move(item));
            continue;
        }
        // The callback captures the metric and not the item, since items_ may move its elements as
        // it grows.
        auto icon = factory_.create(StatusIconPainter::icon(metric, record.style, figure),
                                    toolTip(metric, figure), [this, metric] { activate(metric); });
        items_.push_back({record, std::move(icon), std::move(figure)});
    }
    // What is left belongs to metrics the list no longer shows; their icons go before rebuilt() is
    // emitted.
    old.clear();

    setWatching(!items_.empty());
    // start() on a running timer would begin its interval anew, so frequent list changes could
    // keep putting off the next refresh.
    if (items_.empty())
        timer_.stop();
    else if (!timer_.isActive())
        timer_.start();
    Q_EMIT rebuilt();
}

void StatusItemsController::refresh() {
    if (items_.empty()) return;
    const StatusReadings now = readings();
    for (auto& item : items_) {
        const MenuBarMetric metric = item.record.metric;
        StatusFigure figure = statusFigure(metric, now);
        if (!samePicture(item.record.style, figure, item.figure))
            item.icon->setIcon(StatusIconPainter::icon(metric, item.record.style, figure));
        if (figure.text != item.figure.text) item.icon->setToolTip(toolTip(metric, figure));
        // Kept even when nothing was redrawn, so the next comparison is with the latest figure.
        item.figure = std::move(figure);
    }
}

void StatusItemsController::activate(MenuBarMetric metric) {
    const std::string tabName(toString(tab(metric)));
    // Stored here as well, so the choice holds even when no shell is registered.
    state_.preferences().setString("mainWindowTab", tabName);
    if (auto* shell = state_.shell()) shell->openMain(tabName);
    Q_EMIT activated(metric);
}

std::vector<MenuBarMetric> StatusItemsController::shownMetrics() const {
    std::vector<MenuBarMetric> out;
    for (const auto& item : items_)
        out.push_back(item.record.metric);
    return out;
}

void StatusItemsController::setWatching(bool watch) {
    // Keeps addWatcher() and stopWatching() strictly paired, however often rebuild() and stop()
    // ask for the same state.
    if (watch == watching_) return;
    watching_ = watch;
    // addWatcher also switches the monitor to its 2 s cadence; the last
    // stopWatching brings back the idle one.
    if (watch)
        state_.monitor().addWatcher();
    else
        state_.monitor().stopWatching();
}

StatusReadings StatusItemsController::readings() const {
    const SystemMonitor& m = state_.monitor();
    StatusReadings r;
    r.cpuTotal = m.cpu().total;
    r.memoryUsed = m.memory().used;
    r.memoryTotal = m.memory().total;
    r.downRate = m.network().down;
    r.diskFree = m.disk().free;
    r.gpuUtilization = m.gpu().utilization;
    r.cpuCelsius = m.cpuTemperature();
    r.batteryPresent = m.battery().present;
    r.batteryLevel = m.battery().level;
    r.ghosts = state_.ghosts().size();
    r.sessions = state_.sessions().size();
    // The units travel with the readings because statusFigure() is given nothing else but the
    // metric.
    const Units units = shownUnits(state_.preferences());
    r.temperatureUnit = units.temperature;
    r.networkInBits = units.networkInBits;
    r.cpuHistory = m.cpuHistory();
    r.memoryHistory = m.memoryHistory();
    r.downHistory = m.downHistory();
    r.diskWriteHistory = m.diskWriteHistory();
    r.gpuHistory = m.gpuHistory();
    r.temperatureHistory = m.temperatureHistory();
    r.batteryHistory = m.batteryHistory();
    r.ghostBytesHistory = state_.history().ghostBytes;
    r.sessionsHistory = state_.history().sessions;
    return r;
}

} // namespace havlorn
