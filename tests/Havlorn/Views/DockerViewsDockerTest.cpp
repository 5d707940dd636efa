// The Docker views against a real engine of the test's own (the shared shop
// engine): polling that lasts while one of two views is left, a project
// stopped from the section after its confirmation, and the main tab turning
// into the section when the engine goes.
#include "Havlorn/State/DockerMonitor.h"
#include "Havlorn/State/support/ShopDockerEngine.h"
#include "Havlorn/Views/Docker/DockerPopoverTab.h"
#include "Havlorn/Views/Docker/DockerSection.h"
#include "Havlorn/Views/Docker/DockerTab.h"
#include "Havlorn/Views/Main/AppFilter.h"
#include "Havlorn/Views/support/PopoverHarness.h"

#include "HavlornCore/control/KillLog.h"

#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace havlorn {
namespace {

using test::RecordingPopoverOps;
using test::settleViews;
using test::ShopDockerTest;
using test::StateHarness;

using DockerViewsDockerTest = ShopDockerTest;

// Adds up the containers of all groups. The tests wait on this sum because a refresh comes back
// later: 3 stands for shop-web, shop-db and loner, and 0 for a list that holds no containers yet.
std::size_t containerCount(const AppState& s) {
    std::size_t n = 0;
    for (const auto& g : s.dockerGroups())
        n += g.containers.size();
    return n;
}

TEST_F(DockerViewsDockerTest, PollingLastsWhileOneOfTwoViewsIsLeft) {
    StateHarness h(Timestamp::now());
    useEngine(h);
    AppState& s = h.start();
    auto& monitor = s.dockerMonitor();
    s.refreshDocker();
    // refreshDocker() returns before the list is there, so the test waits for it; when the wait
    // fails, the engine's own log is printed.
    ASSERT_TRUE(h.until([&] { return containerCount(s) == 3; })) << engine()->logTail();

    AppFilter filter;
    auto main = std::make_unique<DockerTab>(s, &filter);
    RecordingPopoverOps ops;
    auto popover = std::make_unique<DockerPopoverTab>(TabContext{s, ops, [](std::string) {}}, nullptr);
    main->show();
    popover->show();
    EXPECT_EQ(monitor.watchers(), 2);
    // Waiting for the poll to end as well as for three figures leaves one finished reading per
    // container, which the history check further down counts from.
    ASSERT_TRUE(h.until([&] { return monitor.live().size() == 3 && !monitor.polling(); }));
    const std::string web = engine()->ids.at("shop-web");

    // One closed: the other's figures go on.
    main->hide();
    EXPECT_EQ(monitor.watchers(), 1);
    EXPECT_TRUE(monitor.running());
    // The fake clock jumps one whole period and the tick is given by hand, so the second reading
    // needs no real waiting.
    h.fakes.time->advance(DockerMonitor::period);
    monitor.tick();
    // Two readings mean that polling went on after the hide. at() throws for an id without a
    // history, which the earlier wait for three live figures guards against.
    ASSERT_TRUE(h.until([&] { return monitor.memoryHistory().at(web).size() == 2 && !monitor.polling(); }));
    settleViews();
    ASSERT_NE(popover->row(web), nullptr);

    // The other destroyed while shown: polling stops.
    popover.reset();
    // The popover was never hidden, so its destruction has to give back the watch: 2 watchers, 1
    // after the hide, 0 now.
    EXPECT_EQ(monitor.watchers(), 0);
    EXPECT_FALSE(monitor.running());
}

TEST_F(DockerViewsDockerTest, StopThemStopsTheComposeProject) {
    StateHarness h(Timestamp::now());
    useEngine(h);
    AppState& s = h.start();
    s.refreshDocker();
    ASSERT_TRUE(h.until([&] { return containerCount(s) == 3; })) << engine()->logTail();

    DockerSection section(s, false);
    section.show();
    // The section is built collapsed and has no project cards until its header is clicked, so the
    // stop button can be looked up only after this.
    QTest::mouseClick(section.findChild<QWidget*>("dockerSection"), Qt::LeftButton);
    settleViews();
    auto* stop = section.findChild<QPushButton*>("dockerStopProject-shop");
    ASSERT_NE(stop, nullptr);
    stop->click();
    ASSERT_NE(section.confirmation(), nullptr);
    section.confirmation()->findChild<QPushButton*>("dockerConfirmStop")->click();
    // The stop marks itself busy as soon as it is confirmed, so an empty set here means that it
    // has ended, not that it has yet to begin.
    ASSERT_TRUE(h.until([&] { return s.dockerBusy().empty(); }));
    EXPECT_EQ(s.toast(), (Toast{"Stopped 2 containers.", false}));

    const std::string running = runningWith("com.docker.compose.project=shop");
    // Output of blanks and line ends alone means that no container of the project runs.
    EXPECT_EQ(running.find_first_not_of(" \n"), std::string::npos) << running;
    // The reverse check for the container outside the project: one character that is not blank is
    // its id, so it still runs.
    EXPECT_NE(engine()->cli({"ps", "-q", "--filter", "name=loner"}).second.find_first_not_of(" \n"),
              std::string::npos);
    // A set, so the comparison doesn't depend on which of the two containers was stopped and
    // logged first.
    std::set<std::string> logged;
    for (const auto& e : KillLog(h.appSupport()).entries()) {
        EXPECT_EQ(e.result, "stopped") << e.command;
        EXPECT_EQ(e.origin, "shop") << e.command;
        logged.insert(e.command);
    }
    EXPECT_EQ(logged, (std::set<std::string>{"docker stop shop-web", "docker stop shop-db"}));
    // The list is read again: the project's card goes, the loner stays.
    ASSERT_TRUE(h.until([&] { return containerCount(s) == 1; }));
    settleViews();
    EXPECT_EQ(section.findChild<QWidget*>("dockerGroup-shop"), nullptr);
    EXPECT_NE(section.findChild<QWidget*>("dockerGroup-(no project)"), nullptr);
}

TEST_F(DockerViewsDockerTest, AnEngineThatStopsTurnsTheTabIntoTheSection) {
    StateHarness h(Timestamp::now());
    useEngine(h);
    AppState& s = h.start();
    auto& monitor = s.dockerMonitor();
    AppFilter filter;
    DockerTab tab(s, &filter);
    tab.show();
    // The first poll reads the list; the next one the figures.
    ASSERT_TRUE(h.until([&] { return containerCount(s) == 3; })) << engine()->logTail();
    h.fakes.time->advance(DockerMonitor::period);
    monitor.tick();
    ASSERT_TRUE(h.until([&] { return monitor.live().size() == 3 && !monitor.polling(); }));
    settleViews();
    EXPECT_TRUE(tab.showsContent());
    EXPECT_EQ(tab.summary().hero.subtitle, "3 containers running");
    EXPECT_NE(tab.summary().largest.value, "n/a");

    engine()->stop();
    h.fakes.time->advance(DockerMonitor::period);
    monitor.tick();
    // The failed poll reaches the tab later, so the change of face is waited for. The hidden
    // content then gives back its watch, which takes the monitor from one watcher to none and ends
    // the polling.
    ASSERT_TRUE(h.until([&] { return !tab.showsContent(); }));
    EXPECT_EQ(monitor.watchers(), 0);
    EXPECT_FALSE(monitor.running());
    EXPECT_TRUE(tab.section()->expanded());
}

} // namespace
} // namespace havlorn
