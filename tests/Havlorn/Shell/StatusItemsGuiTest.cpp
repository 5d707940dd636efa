// The status items over a fake icon factory: which items stand for which
// stored list, when the monitor is watched, what is drawn again on a refresh,
// and what a click does.
#include "Havlorn/Fakes/FakeAppServices.h"
#include "Havlorn/Shell/StatusIconPainter.h"
#include "Havlorn/Shell/StatusItemsController.h"
#include "Havlorn/State/AppState.h"
#include "HavlornLogic/support/TempDir.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace havlorn;
using M = MenuBarMetric;
using S = MenuBarStyle;

namespace {

// The record is shared between the factory and the handle, so a test can still read it after the
// controller has destroyed its icon. Creation leaves iconSets at 0; it counts later redraws.
struct FakeIcon {
    QString toolTip;
    int iconSets = 0;
    bool alive = true;
    std::function<void()> activated;
};

// Records are appended in creation order and stay in the list after their icon is gone. The size
// of made therefore counts every registration so far, while alive() gives the icons that exist
// now, in the order they were registered.
class FakeFactory final : public TrayIconFactory {
  public:
    std::vector<std::shared_ptr<FakeIcon>> made;

    std::vector<std::shared_ptr<FakeIcon>> alive() const {
        std::vector<std::shared_ptr<FakeIcon>> out;
        for (const auto& icon : made)
            if (icon->alive) out.push_back(icon);
        return out;
    }

    // The caller owns the returned handle, and destroying it is how an icon is removed. The click
    // callback is kept in the record, so a test can fire it as the tray host would.
    std::unique_ptr<StatusIcon> create(const QIcon& icon, const QString& toolTip,
                                       std::function<void()> activated) override {
        EXPECT_FALSE(icon.isNull());
        auto record = std::make_shared<FakeIcon>(FakeIcon{toolTip, 0, true, std::move(activated)});
        made.push_back(record);
        return std::make_unique<Handle>(record);
    }

  private:
    struct Handle final : StatusIcon {
        // In the initializer the inner name means the parameter, which hides the member of the
        // same name, so the pointer is moved into the member.
        explicit Handle(std::shared_ptr<FakeIcon> icon) : icon(std::move(icon)) {}
        // Marks the shared record as gone instead of deleting it; alive() filters on this flag.
        ~Handle() override { icon->alive = false; }
        void setIcon(const QIcon&) override { ++icon->iconSets; }
        void setToolTip(const QString& text) override { icon->toolTip = text; }
        std::shared_ptr<FakeIcon> icon;
    };
};

struct Running {
    test::TempDir dir;
    FakeAppServices fakes{dir.path()};
    std::unique_ptr<AppState> state = std::make_unique<AppState>(fakes.take());
    RecordingShell shell;
    FakeFactory factory;
    Running() { state->setShell(&shell); }
    // The shell is declared after the state and is destroyed before it, so the state's pointer has
    // to be cleared here, ahead of shutdown(). A controller declared later in the test is already
    // gone by then.
    ~Running() {
        state->setShell(nullptr);
        state->shutdown();
    }
    // Writes the whole list to the preferences. The controller is not called by the test: it has
    // to notice the stored change by itself, and the checks that follow each store expect it to
    // have done so on return.
    void store(const std::vector<MenuBarItemConfig>& list) {
        MenuBarItemConfig::save(state->preferences(), list);
    }
};

} // namespace

TEST(StatusItemsGui, itemsFollowTheStoredListAndHoldOneMonitorWatchWhileAnyShows) {
    Running r;
    // Read before the controller exists, so the later checks measure just the controller's own
    // watch.
    const int idleWatchers = r.state->monitor().watchers();
    StatusItemsController items(*r.state, r.factory);
    EXPECT_TRUE(items.shownMetrics().empty()) << "nothing is on by default";
    EXPECT_FALSE(items.watching());
    EXPECT_FALSE(items.ticking());
    EXPECT_EQ(r.state->monitor().watchers(), idleWatchers);

    r.store({{M::cpu, S::number, true}, {M::memory, S::both, true}});
    EXPECT_EQ(items.shownMetrics(), (std::vector<M>{M::cpu, M::memory}));
    ASSERT_EQ(r.factory.alive().size(), 2u);
    // The CPU figure is not fixed, so just the label and the percent sign are checked.
    EXPECT_TRUE(r.factory.made[0]->toolTip.startsWith("CPU ")) << r.factory.made[0]->toolTip.toStdString();
    EXPECT_TRUE(r.factory.made[0]->toolTip.endsWith("%"));
    // The fake monitor reads 8 of 16 GiB used; its first reading comes off the GUI thread.
    EXPECT_TRUE(QTest::qWaitFor([&] { return r.factory.made[1]->toolTip == "Memory 50%"; }, 60'000))
        << r.factory.made[1]->toolTip.toStdString();
    // Two items are shown but the count rises by one: the controller holds a single watch for all
    // of them.
    EXPECT_EQ(r.state->monitor().watchers(), idleWatchers + 1);
    EXPECT_TRUE(items.ticking());

    // Another key, or the same list written again, changes nothing.
    r.state->preferences().setString("customize.density", "compact");
    r.store({{M::cpu, S::number, true}, {M::memory, S::both, true}});
    // The size of made would grow if an icon had been removed and registered again, so 2 proves
    // that both were kept.
    EXPECT_EQ(r.factory.made.size(), 2u);

    // A new style redraws the kept icon; a third metric adds one item, not a second watch.
    const int memorySets = r.factory.made[1]->iconSets;
    r.store({{M::cpu, S::number, true}, {M::memory, S::graph, true}, {M::leftBehind, S::number, true}});
    EXPECT_EQ(r.factory.made.size(), 3u);
    // Exactly one redraw for the change from both to graph, on the same record, so the icon was
    // updated in place.
    EXPECT_EQ(r.factory.made[1]->iconSets, memorySets + 1);
    EXPECT_EQ(r.factory.made[1]->toolTip, "Memory 50%") << "a graph still says its figure";
    EXPECT_EQ(r.state->monitor().watchers(), idleWatchers + 1);

    // The defaults switch nothing on, so the icons, the ticking and the watch all have to go
    // together.
    r.store(MenuBarItemConfig::defaults());
    EXPECT_TRUE(r.factory.alive().empty());
    EXPECT_FALSE(items.watching());
    EXPECT_FALSE(items.ticking());
    EXPECT_EQ(r.state->monitor().watchers(), idleWatchers);

    // On again, then stopped at quit: the watch is given back once.
    r.store({{M::gpu, S::graph, true}});
    EXPECT_EQ(r.state->monitor().watchers(), idleWatchers + 1);
    items.stop();
    EXPECT_TRUE(r.factory.alive().empty());
    EXPECT_EQ(r.state->monitor().watchers(), idleWatchers);
    // The preferences still change here, but after stop() the controller must not react to them.
    r.store({{M::cpu, S::graph, true}});
    EXPECT_TRUE(r.factory.alive().empty()) << "a stopped controller follows nothing";
}

// The host lays items out in the order they registered: a new order in the
// list registers every item again in that order; an item added at the end
// leaves the others be.
TEST(StatusItemsGui, aNewOrderRegistersTheItemsAgainInThatOrder) {
    Running r;
    StatusItemsController items(*r.state, r.factory);
    const auto aliveTips = [&] {
        // Takes the first word of each tip and drops the figure, which varies: "CPU 12%" gives
        // "CPU".
        QStringList tips;
        for (const auto& icon : r.factory.alive())
            tips << icon->toolTip.section(' ', 0, 0);
        return tips;
    };
    r.store({{M::cpu, S::number, true}, {M::memory, S::number, true}});
    ASSERT_EQ(r.factory.made.size(), 2u);
    r.store({{M::cpu, S::number, true}, {M::memory, S::number, true}, {M::gpu, S::number, true}});
    EXPECT_EQ(r.factory.made.size(), 3u) << "one more at the end";

    r.store({{M::memory, S::number, true}, {M::cpu, S::number, true}, {M::gpu, S::number, true}});
    EXPECT_EQ(items.shownMetrics(), (std::vector<M>{M::memory, M::cpu, M::gpu}));
    // The three earlier records remain in the list as dead ones, so 3 old and 3 new make 6.
    EXPECT_EQ(r.factory.made.size(), 6u) << "all three again";
    // Living records come in creation order, which stands here for the order in which a host would
    // lay the items out.
    EXPECT_EQ(aliveTips(), (QStringList{"Memory", "CPU", "GPU"}));

    // A new item before kept ones also comes in its place.
    r.store({{M::disk, S::number, true},
             {M::memory, S::number, true},
             {M::cpu, S::number, true},
             {M::gpu, S::number, true}});
    EXPECT_EQ(aliveTips(), (QStringList{"Disk", "Memory", "CPU", "GPU"}));
    // Switching one off leaves the order, and the others, as they were.
    const std::size_t made = r.factory.made.size();
    r.store({{M::disk, S::number, true},
             {M::memory, S::number, false},
             {M::cpu, S::number, true},
             {M::gpu, S::number, true}});
    EXPECT_EQ(r.factory.made.size(), made);
    EXPECT_EQ(aliveTips(), (QStringList{"Disk", "CPU", "GPU"}));
}

TEST(StatusItemsGui, aMetricSwitchedOnTwiceGetsOneItemThatTheNextListRemoves) {
    Running r;
    StatusItemsController items(*r.state, r.factory);
    // Two entries for one metric, both on and with different styles. A second icon for the same
    // metric could be left behind when the list changes, so there must be just one.
    r.store({{M::cpu, S::graph, true}, {M::cpu, S::number, true}});
    EXPECT_EQ(items.shownMetrics(), (std::vector<M>{M::cpu}));
    EXPECT_EQ(r.factory.alive().size(), 1u);

    // With both entries off the single icon goes, and the watch is given back with it.
    r.store({{M::cpu, S::graph, false}, {M::cpu, S::number, false}});
    EXPECT_TRUE(r.factory.alive().empty());
    EXPECT_FALSE(items.watching());
}

TEST(StatusItemsGui, aRefreshRedrawsOnlyWhatChanged) {
    Running r;
    StatusItemsController items(*r.state, r.factory);
    // One item shows a figure and the other a graph, so the same refresh can be seen to redraw the
    // first and leave the second alone.
    r.store({{M::leftBehind, S::number, true}, {M::agents, S::graph, true}});
    ASSERT_EQ(r.factory.alive().size(), 2u);
    const auto ghosts = r.factory.made[0];
    const auto agents = r.factory.made[1];
    EXPECT_EQ(ghosts->toolTip, "Left behind 0");

    // Nothing changed between these refreshes, so both counters stay at 0: the drawing made at
    // creation still holds.
    items.refresh();
    items.refresh();
    EXPECT_EQ(ghosts->iconSets, 0);
    EXPECT_EQ(agents->iconSets, 0);

    // One left-behind process moves the count from 0 to 1, which changes the drawn number and the
    // tip of the first item.
    r.state->setGhosts({Ghost(ProcessRecord{}, {}, "node", std::nullopt, Origin::unknownAgent(), {})});
    items.refresh();
    EXPECT_EQ(ghosts->iconSets, 1);
    EXPECT_EQ(ghosts->toolTip, "Left behind 1");
    // A graph shows no figure: a new count alone does not redraw it.
    EXPECT_EQ(agents->iconSets, 0);
}

TEST(StatusItemsGui, aClickStoresTheMetricsTabAndOpensTheMainWindow) {
    Running r;
    StatusItemsController items(*r.state, r.factory);
    r.store({{M::cpu, S::number, true}, {M::memory, S::number, true}});
    ASSERT_EQ(r.factory.alive().size(), 2u);
    // The list put memory second, so index 1 is its icon. Calling the callback directly stands for
    // a click on it.
    r.factory.made[1]->activated();
    EXPECT_EQ(r.state->preferences().string("mainWindowTab"), "memory");
    // The recording shell notes the ask instead of opening a window. Comparing the whole list also
    // shows that one click makes exactly one call.
    EXPECT_EQ(r.shell.calls, (std::vector<std::string>{"openMain:memory"}));
}

TEST(StatusItemsGui, iconsAreSquareAndDrawnInEveryStyle) {
    // The painter is called directly, with no controller or state. The text has a character
    // outside ASCII and the samples run from 0 to the maximum of 100.
    StatusFigure figure{"↓1.2 MB/s", {0, 10, 40, 100}, 100.0};
    for (const auto style : MenuBarItemConfig::allStyles)
        for (const int side : StatusIconPainter::sizes) {
            const QImage image = StatusIconPainter::paint(M::network, style, figure, side);
            EXPECT_EQ(image.size(), QSize(side, side));
            int drawn = 0;
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x)
                    drawn += qAlpha(image.pixel(x, y)) > 0;
            // More than a twentieth of the area must be covered, which a blank or nearly blank
            // image fails. The division is in whole numbers: a side of 22 would give 484 / 20 =
            // 24, so at least 25 pixels are needed.
            EXPECT_GT(drawn, side * side / 20) << toString(style) << " " << side;
        }
}
