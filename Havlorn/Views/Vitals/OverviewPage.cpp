/*
 * Fills one page with six metric tiles, a hardware row, a list of insights, and the live and
 * historical sections below them. The constructor builds the widgets once; afterwards refresh()
 * only writes new texts, pills and bars into the tiles, while rebuildLooks() throws the insight
 * rows away and makes them again. Monitor ticks and changes to sessions, ghosts or history reach
 * refresh() through shown_, insight changes go straight to rebuildLooks(), and plan usage arrives
 * through setAgentRings(). Clicks end in open(), which just writes a preference. The tiles are
 * addressed by position, so tileTabs, the constructor's heads and the indices in refresh() have to
 * agree.
 */
#include "Havlorn/Views/Vitals/OverviewPage.h"

#include "Havlorn/Kit/BarStrip.h"
#include "Havlorn/Kit/BigTile.h"
#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/CombinedAccessible.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/IconCache.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/LookRow.h"
#include "Havlorn/Kit/ScrollAnchor.h"
#include "Havlorn/Kit/ShownRefresh.h"
#include "Havlorn/Model/ChartTheme.h"
#include "Havlorn/Model/ValueTexts.h"
#include "Havlorn/Model/Vitals/AppInspectorModel.h"
#include "Havlorn/Model/Vitals/MachineFacts.h"
#include "Havlorn/Model/Vitals/OverviewVitals.h"
#include "Havlorn/Model/Vitals/VitalsPages.h"
#include "Havlorn/Model/VitalsText.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/State/Preferences.h"
#include "Havlorn/State/SystemMonitor.h"
#include "Havlorn/Views/Plans/PlanViews.h"
#include "Havlorn/Views/PopoverControls.h"
#include "Havlorn/Views/ShownUnits.h"
#include "Havlorn/Views/Vitals/HardwareRowView.h"
#include "Havlorn/Views/Vitals/OverTimeSection.h"
#include "Havlorn/Views/Vitals/OverviewSection.h"
#include "Havlorn/Views/Vitals/RightNowSection.h"
#include "HavlornCore/vitals/VitalsNumbers.h"
#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/widget-feed/ByteCountFormatter.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace havlorn {

namespace {

// The position here is the tile's index everywhere: tiles_[3] is the disk tile because disk stands
// fourth. Reordering this list means reordering heads in the constructor and the fixed indices in
// refresh() and setAgentRings() too.
constexpr std::array<MainTab, 6> tileTabs = {MainTab::cpu,  MainTab::memory,  MainTab::gpu,
                                             MainTab::disk, MainTab::network, MainTab::agents};
constexpr Rgba hot{232, 116, 61};
constexpr Rgba deepPurple{126, 58, 214};

// Rounds to the nearest whole number, so 41.5 gives "42". The clamp comes before llround because a
// value outside the range of long long has no defined result there; NaN and infinities are caught
// first and read "0".
QString whole(double value) {
    return std::isfinite(value) ? QString::number(std::llround(std::clamp(value, -1e15, 1e15)))
                                : QStringLiteral("0");
}

} // namespace

OverviewPage::OverviewPage(AppState& state, FileChooser& files, QWidget* parent)
    : QWidget(parent), state_(state) {
    setObjectName("overviewPage");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);
    const std::array<std::tuple<const char*, ColorRef, const char*>, 6> heads = {{
        {"cpu", ChartTheme::color(ChartTheme::Role::cpu), "CPU"},
        {"memorychip", ChartTheme::color(ChartTheme::Role::memory), "Memory"},
        {"cpu.fill", ChartTheme::color(ChartTheme::Role::gpu), "GPU"},
        {"internaldrive", ChartTheme::color(ChartTheme::Role::disk), "Disk"},
        {"network", ChartTheme::color(ChartTheme::Role::network), "Network"},
        {"sparkles", deepPurple, "Agents"},
    }};
    // Titles, symbols and tints come from heads, the tab and object name from tileTabs, both at
    // index i.
    for (std::size_t i = 0; i < heads.size(); ++i) {
        const auto& [symbol, tint, title] = heads[i];
        auto* tile = new BigTile(symbol, tint, QString::fromLatin1(title), {}, new BarStrip({}, tint), this);
        tile->setObjectName(QStringLiteral("tile-") + QString::fromUtf8(toString(tileTabs[i])));
        tile->setCursor(Qt::PointingHandCursor);
        // Two routes lead to open(): the accessible action set here, and the event filter below
        // for mouse clicks. The tab is copied into the lambda, since i is gone by the time it
        // runs.
        Kit::makeAccessibleButton(tile, [this, tab = tileTabs[i]] { open(tab); });
        tile->installEventFilter(this);
        tiles_[i] = tile;
        // Three tiles to a row: index 4 lands in row 1, column 1.
        grid->addWidget(tile, int(i / 3), int(i % 3));
    }
    for (int c = 0; c < 3; ++c)
        grid->setColumnStretch(c, 1);
    column->addLayout(grid);

    // The row gets open() as a callback, so its tab changes take the same path as a tile click.
    hardware_ = new HardwareRowView(
        state_.monitor(), state_.preferences(), [this](MainTab tab) { open(tab); }, this);
    column->addWidget(hardware_);

    looks_ = new QWidget(this);
    looks_->setObjectName("worthALook");
    auto* looksColumn = new QVBoxLayout(looks_);
    looksColumn->setContentsMargins(0, 0, 0, 0);
    looksColumn->setSpacing(10);
    // A link: only while there is something to clear.
    auto* clear = new QPushButton(QStringLiteral("Clear"));
    clear->setObjectName("clearInsights");
    clear->setAccessibleName(QStringLiteral("Clear Worth a Look"));
    clear->setFlat(true);
    clear->setCursor(Qt::PointingHandCursor);
    clear->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0 2px; }"));
    Kit::tintButtonText(clear, ColorRole::accent);
    clear_ = clear;
    looksColumn->addWidget(new OverviewSection(QStringLiteral("Worth a Look"), clear, looks_));
    auto* card = new Card(16, looks_);
    lookRows_ = new QVBoxLayout(card);
    lookRows_->setContentsMargins(0, 0, 0, 0);
    lookRows_->setSpacing(0);
    looksColumn->addWidget(card);
    column->addWidget(looks_);

    rightNow_ = new RightNowSection(state_.monitor(), this);
    column->addWidget(rightNow_);

    // The section keeps the chooser as a pointer, so `files` has to outlive this page.
    overTime_ = new OverTimeSection(state_, &files, this);
    column->addWidget(overTime_);
    // Takes up spare height at the bottom, so the sections stay at the top instead of being spread
    // apart.
    column->addStretch(1);

    // The rows are not touched here. They go when the monitor reports MonitorField::insights and
    // rebuildLooks() runs.
    connect(clear, &QPushButton::clicked, this, [this] { state_.monitor().clearInsights(); });
    // The icons are updated together with the figures because both read monitor.usage(): an app
    // that starts or quits changes its row's icon even when the insights stay the same.
    shown_ = new ShownRefresh(this, [this] {
        refresh();
        updateLookIcons();
    });
    // The tiles wait for tickCount and not for each reading they show, so several fields changing
    // within one tick don't ask for several refreshes. Insights skip shown_ and rebuild their rows
    // at once.
    connect(&state_.monitor(), &SystemMonitor::changed, this, [this](MonitorField field) {
        if (field == MonitorField::tickCount) shown_->request();
        if (field == MonitorField::insights) rebuildLooks();
    });
    // An app's stand-in icon is tinted for the theme it was drawn in.
    Kit::followAppearance(this, [this] {
        // updateLookIcons() skips a row whose icon name hasn't changed, so the remembered names
        // are emptied first; otherwise the icons drawn for the old theme would stay.
        for (auto& look : lookIcons_)
            look.shown.clear();
        updateLookIcons();
    });
    watch(state_, {StateField::sessions, StateField::ghosts, StateField::history}, this,
          [this] { shown_->request(); });
    // Turns the plan's session and week windows into the two rings of the agents tile. When
    // agentRings gives nothing, nullopt is passed on and replaces the rings shown before.
    const auto planRings = [this] {
        auto& plans = state_.planUsage();
        const auto primary = plans.reading();
        const auto r = PlanTexts::agentRings(plans.enabled(), PlanViews::planWindow(primary.session),
                                             PlanViews::planWindow(primary.week));
        setAgentRings(r ? std::optional(BigTile::Rings{r->session, r->week}) : std::nullopt);
    };
    PlanViews::watch(state_, this, planRings);
    // The first fill: planRings() needs the tiles to exist and sets rings_ before refresh() hands
    // it to the agents tile.
    planRings();
    refresh();
    rebuildLooks();
}

// Null for a tab that has no tile, so callers have to check.
BigTile* OverviewPage::tile(MainTab tab) const {
    for (std::size_t i = 0; i < tileTabs.size(); ++i)
        if (tileTabs[i] == tab) return tiles_[i];
    return nullptr;
}

// Opens the tab when the left button is released on a tile and swallows that event, so the tile
// itself doesn't see the release. Presses, other buttons and other widgets go on to QWidget.
bool OverviewPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        for (std::size_t i = 0; i < tiles_.size(); ++i)
            if (watched == tiles_[i]) {
                open(tileTabs[i]);
                return true;
            }
    }
    return QWidget::eventFilter(watched, event);
}

// The scroll area is looked up on show and not in the constructor, when the page need not have
// been placed in one yet. Without an area anchor_ stays null and the next show tries again; once
// made, it is kept.
void OverviewPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Cards above grow and shrink as readings arrive; the card being read stays put.
    if (!anchor_)
        if (QScrollArea* area = ScrollAnchor::areaOf(this)) anchor_ = new ScrollAnchor(area, this);
}

// Doesn't switch the page itself: it stores the tab's name under "mainWindowTab" and leaves the
// switch to whoever follows that preference.
void OverviewPage::open(MainTab tab) {
    state_.preferences().setString("mainWindowTab", std::string(toString(tab)));
}

// Rewrites all six tiles from the current readings, in the order of tileTabs. It can run before
// the history has loaded: live figures show at once, and those that need saved points say "Loading
// history…". The sums over apps made in the GPU part are used again in the disk part.
void OverviewPage::refresh() {
    const Units units = shownUnits(state_.preferences());
    auto& monitor = state_.monitor();
    auto& store = monitor.store();
    const bool loaded = store.loaded();
    // Used in place of the history until the store has loaded. It is static so that it outlives
    // anything in this call that refers to its points.
    static const std::deque<MetricPoint> none;
    const auto& points = loaded ? store.points() : none;
    const auto now = state_.time().now();
    const auto today = readingsSince(points, networkTotalStart(now, 0));
    const auto& memory = monitor.memory();
    const auto figures = OverviewFigures::compute(memory.used, memory.total, state_.ghosts(),
                                                  state_.sessions(), monitor.cpuByPID(), today);
    const auto& usage = monitor.usage();

    // CPU
    const auto& cpu = monitor.cpu();
    auto* t = tiles_[0];
    t->setValue(whole(cpu.total));
    t->setUnit(QStringLiteral("%"));
    t->setCaption(QStringLiteral("Now"));
    t->setStats({{QStringLiteral("User"), Kit::qs(percentText(cpu.user))},
                 {QStringLiteral("System"), Kit::qs(percentText(cpu.system))},
                 {QStringLiteral("Average Today"), loaded ? Kit::qs(averageTodayText(figures.averageCPUToday))
                                                          : QStringLiteral("Loading history…")},
                 {QStringLiteral("Uptime"), Kit::qs(uptimeText(MachineFacts::uptime()))}});
    // The cast, here and for the other tiles, holds because the constructor gives every tile a
    // BarStrip.
    auto* strip = static_cast<BarStrip*>(t->strip());
    // A fixed top of 100 keeps the bars comparable from tick to tick; they don't rescale to the
    // busiest moment.
    strip->setMaxValue(100);
    strip->setValues(monitor.cpuHistory());

    // Memory
    t = tiles_[1];
    const auto used = splitValueAndUnit(ByteCountFormatter::memoryString(memory.used));
    t->setValue(Kit::qs(used.value));
    t->setUnit(Kit::qs(used.unit));
    t->setCaption(QStringLiteral("In Use of ") + Kit::qs(ByteCountFormatter::memoryString(memory.total)));
    // Each arm is wrapped in ColorRef because a conditional needs one common type, and the arms
    // start out as an Rgba, a chart colour and a ColorRole.
    const ColorRef levelColor = figures.level == MemoryLevel::high ? ColorRef(hot)
                                : figures.level == MemoryLevel::elevated
                                    ? ColorRef(ChartTheme::color(ChartTheme::Role::disk))
                                    : ColorRef(ColorRole::good);
    t->setPill(BigTile::PillSpec{Kit::qs(memoryPill(figures.memoryLoad)), levelColor});
    t->setStats(
        {{QStringLiteral("App"), Kit::qs(ByteCountFormatter::memoryString(memory.app))},
         {QStringLiteral("Kernel"), Kit::qs(ByteCountFormatter::memoryString(memory.wired))},
         {QStringLiteral("Compressed swap"), Kit::qs(ByteCountFormatter::memoryString(memory.compressed))}});
    strip = static_cast<BarStrip*>(t->strip());
    // A total of 0 would leave the strip without a usable scale, so 1 takes its place.
    strip->setMaxValue(memory.total == 0 ? 1.0 : double(memory.total));
    strip->setValues(monitor.memoryHistory());

    // GPU
    t = tiles_[2];
    const auto& gpu = monitor.gpu();
    t->setValue(whole(gpu.utilization));
    t->setUnit(QStringLiteral("%"));
    t->setCaption(QStringLiteral("Now"));
    // One pass over the apps makes three sums: power for this tile, read and write for the disk
    // tile's rates further down.
    double power = 0, read = 0, write = 0;
    for (const auto& app : usage.apps) {
        power += app.power;
        read += app.diskRead;
        write += app.diskWrite;
    }
    const auto temperature = monitor.cpuTemperature();
    t->setStats(
        {{QStringLiteral("In use memory"), Kit::qs(ByteCountFormatter::memoryString(gpu.memoryInUse))},
         {QStringLiteral("Temperature"),
          temperature ? Kit::qs(temperatureText(*temperature, units.temperature)) : QStringLiteral("n/a")},
         {QStringLiteral("Power, apps"),
          usage.powerMeasured ? Kit::qs(powerText(power)) : QStringLiteral("Not measured")}});
    strip = static_cast<BarStrip*>(t->strip());
    strip->setMaxValue(100);
    strip->setValues(monitor.gpuHistory());

    // Disk
    t = tiles_[3];
    const auto& disk = monitor.disk();
    const double usedPercent = HostVitals::usedShare(disk) * 100;
    const auto free = splitValueAndUnit(ByteCountFormatter::fileString(disk.free));
    t->setValue(Kit::qs(free.value));
    t->setUnit(Kit::qs(free.unit));
    t->setCaption(QStringLiteral("Free of ") + Kit::qs(ByteCountFormatter::fileString(disk.total)));
    // The share is cut and not rounded, so 79.9 shows "79% used" and 100 appears only when the
    // disk is really full. A negative share shows as 0.
    t->setPill(BigTile::PillSpec{QString::number(std::int64_t(std::max(usedPercent, 0.0))) +
                                     QStringLiteral("% used"),
                                 ChartTheme::color(ChartTheme::Role::disk)});
    t->setStats({{QStringLiteral("Reading"), Kit::qs(networkRateText(read, units.networkInBits))},
                 {QStringLiteral("Writing"), Kit::qs(networkRateText(write, units.networkInBits))},
                 {QStringLiteral("Written Today"), Kit::qs(ByteCountFormatter::fileString(
                                                       vitals::wholeUInt64(monitor.dayTotals().written)))}});
    static_cast<BarStrip*>(t->strip())->setValues(monitor.diskWriteHistory());

    // Network
    t = tiles_[4];
    const auto& network = monitor.network();
    const auto down = splitValueAndUnit(networkRateText(network.down, units.networkInBits));
    t->setValue(Kit::qs(down.value));
    t->setUnit(Kit::qs(down.unit));
    t->setCaption(QStringLiteral("Downloading"));
    // Today is the day's counted totals, as the Network tab's, and the longer
    // spans end with them: a span never reads less than the day it holds.
    const auto& day = monitor.dayTotals();
    // Zero days passes no points, so Today rests on the day's totals alone and has a figure even
    // while the history loads. For 7 or 30 days the saved points since networkTotalStart are
    // passed as well, which is why those two have to wait for the store.
    const auto total = [&](int days) {
        const auto bytes = [](double b) {
            return Kit::qs(ByteCountFormatter::fileString(vitals::wholeUInt64(b)));
        };
        if (days == 0) return bytes(VitalsPages::trafficBytes({}, now, day));
        return loaded ? bytes(VitalsPages::trafficBytes(points, networkTotalStart(now, days), day))
                      : QStringLiteral("Loading history…");
    };
    t->setStats(
        {{QStringLiteral("\u2191 Uploading"), Kit::qs(networkRateText(network.up, units.networkInBits))},
         {QStringLiteral("Today"), total(0)},
         {QStringLiteral("Last 7 Days"), total(7)},
         {QStringLiteral("Last 30 Days"), total(30)}});
    static_cast<BarStrip*>(t->strip())->setValues(monitor.downHistory());

    // Agents
    t = tiles_[5];
    const auto& ghosts = state_.ghosts();
    t->setValue(QString::number(state_.sessions().size()));
    t->setUnit({});
    t->setCaption(QStringLiteral("running"));
    t->setStats(
        {{QStringLiteral("Waiting for you"), QString::number(figures.waitingSessions)},
         {QStringLiteral("Left behind"), Kit::qs(leftBehindText(ghosts.size(), figures.leftBehindFootprint))},
         {QStringLiteral("Memory"), Kit::qs(ByteCountFormatter::memoryString(figures.sessionsFootprint))},
         {QStringLiteral("CPU"), Kit::qs(percentText(figures.agentsCPU))}});
    // Hands over the rings last stored by setAgentRings(), as refresh() doesn't read the plan
    // usage itself.
    t->setRings(rings_);
    static_cast<BarStrip*>(t->strip())->setValues(state_.history().sessions);
}

// Stores the rings for later refreshes and shows them right away, without waiting for the next
// tick.
void OverviewPage::setAgentRings(const std::optional<BigTile::Rings>& rings) {
    rings_ = rings;
    tiles_[5]->setRings(rings_);
}

void OverviewPage::rebuildLooks() {
    // Later: the list may change while one of its rows handles a click.
    while (auto* item = lookRows_->takeAt(0)) {
        // Hiding and unparenting take the row off the page at once, while deleteLater() leaves the
        // object alive until control is back in the event loop.
        if (auto* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        // takeAt() hands the layout item to the caller, and deleting the item doesn't delete its
        // widget, so the two are released separately.
        delete item;
    }
    // The entries point at the rows just removed. They have to go before updateLookIcons() runs
    // again, or it would set icons on deleted widgets.
    lookIcons_.clear();
    const auto& insights = state_.monitor().insights();
    clear_->setVisible(!insights.empty());
    if (insights.empty()) {
        auto* row =
            new LookRow("checkmark.circle", ColorRole::good, QStringLiteral("All good"),
                        QStringLiteral("Nothing needs you right now. Havlorn keeps watching."), looks_);
        row->setObjectName("lookAllGood");
        row->setNow({});
        row->setPill(std::nullopt);
        row->setTime({});
        lookRows_->addWidget(row);
        return;
    }
    const auto now = state_.time().now();
    // Shows the first six in the monitor's order: of nine insights, three get no row.
    const std::size_t shown = std::min<std::size_t>(insights.size(), 6);
    for (std::size_t i = 0; i < shown; ++i) {
        const auto& insight = insights[i];
        // Lines go between rows only, so six rows get five and a single row none.
        if (i > 0) {
            // Inset to the texts: the row's margin, its icon tile and the gap after it.
            auto* inset = new QWidget(looks_);
            auto* line = new QHBoxLayout(inset);
            line->setContentsMargins(60, 0, 0, 0);
            line->addWidget(new Divider(inset));
            lookRows_->addWidget(inset);
        }
        const InsightLook look = insightLook(insight.kind);
        auto* row = new LookRow(std::string(look.symbol), look.tint, Kit::qs(insight.title),
                                Kit::qs(insight.detail), looks_);
        row->setObjectName(QString::fromStdString("look-" + insight.id));
        row->setNow(Kit::qs(insight.now));
        // The length is passed along with the pointer, so the pill's text needn't end in a null
        // character.
        row->setPill(QString::fromUtf8(look.pill.data(), qsizetype(look.pill.size())));
        row->setTime(Kit::qs(text::relativeDate(insight.since, now, {}, text::RelativeStyle::elapsed)));
        // The tab is copied out because look lives only for this turn of the loop, while the row's
        // action can run much later.
        row->setAction([this, tab = look.tab] { open(tab); });
        lookRows_->addWidget(row);
        // Rows without an app keep their symbol for good. The others start with an empty icon
        // name, so the updateLookIcons() call after the loop loads their icon if the app is found.
        if (insight.appName) lookIcons_.push_back({row, *insight.appName, {}});
    }
    updateLookIcons();
}

// Matches each remembered row with its app in the latest usage and changes the icon only when its
// name differs from the one last set.
void OverviewPage::updateLookIcons() {
    const auto& usage = state_.monitor().usage();
    for (auto& [row, app, shown] : lookIcons_) {
        // One that has quit leaves the symbol.
        const AppUsage* found = AppInspectorModel::find(usage, app);
        // An app that isn't found and one without an icon both come out as an empty name. If an
        // icon was showing, that differs from `shown`, and the empty QIcon below takes it away.
        const std::string icon = found ? found->icon : std::string();
        if (icon == shown) continue;
        shown = icon;
        // The icon is asked for at 26 with the row's own pixel ratio, so it matches the density of
        // the screen the row is on.
        row->setIcon(icon.empty()
                         ? QIcon()
                         : QIcon(IconCache::shared().pixmap(Kit::qs(icon), 26, row->devicePixelRatioF())));
    }
}

} // namespace havlorn
