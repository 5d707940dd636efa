// Renders the popover's pages in both themes into PNGs (for people to look
// at; HAVLORN_SHOTS_DIR chooses the folder, else beside the test program,
// never the source tree it was started from) and checks that each has the
// popover's width and is not blank.
#include "Havlorn/Kit/Theme.h"
#include "Havlorn/Kit/support/ImageChecks.h"
#include "Havlorn/Views/PopoverControls.h"
#include "Havlorn/Views/PopoverOps.h"
#include "Havlorn/Views/PopoverSheets.h"
#include "Havlorn/Views/PopoverTabBar.h"
#include "Havlorn/Views/PromptSlotView.h"
#include "Havlorn/Views/support/PopoverScenes.h"

#include <QCoreApplication>
#include <QDir>
#include <QScrollArea>

#include <gtest/gtest.h>

using namespace havlorn;
using namespace havlorn::test;

namespace {

QString shotsDir() {
    const QString dir = qEnvironmentVariableIsSet("HAVLORN_SHOTS_DIR")
                            ? qEnvironmentVariable("HAVLORN_SHOTS_DIR")
                            : QCoreApplication::applicationDirPath() + "/popover-shots";
    // Creates missing parent folders too and accepts a folder that is already there. The result is
    // not looked at here; a folder that could not be made shows up when the first image fails to
    // save.
    QDir().mkpath(dir);
    return dir;
}

// One page to draw. An entry that stops after its second value gets the sample ghosts and servers,
// while an explicit {} in their place means none. For example, "nothing" passes {} and
// sceneServers(): no ghosts, but servers.
struct Scene {
    const char* name;
    // Runs once the view is shown and settled, so it may click in it as well as change the state.
    std::function<void(AppState&, PopoverView&)> set;
    std::vector<Ghost> ghosts = sceneGhosts();
    std::vector<DevServer> servers = sceneServers();
    // True leaves the first run unfinished, so that the onboarding card shows.
    bool onboarding = false;
};

void clickTab(PopoverView& view, PopoverTab tab) {
    QTest::mouseClick(view.tabBar()->item(tab), Qt::LeftButton);
    settleViews();
}

// Builds a new harness, state and view for each picture, so a selection, banner or toast from one
// scene cannot reach the next.
QImage shoot(const Scene& scene, Appearance appearance) {
    StateHarness h;
    auto& state = startScene(h, scene.ghosts, scene.servers);
    // Set before the view exists, so the card is already there when scene.set runs;
    // "onboarding-step2" clicks in it at once.
    if (scene.onboarding) state.updateSettings([](HavlornSettings& s) { s.onboardingDone = false; });
    Theme theme;
    theme.force(appearance);
    AppStatePopoverOps ops(state);
    PopoverView view(state, ops);
    // A picture taken halfway through an animation would differ from run to run.
    view.setAnimationsEnabled(false);
    view.show();
    settleViews();
    scene.set(state, view);
    settleViews();
    // The scene may have made the content taller or shorter, so the view takes its new size before
    // the picture, then settles once more to lay out in it.
    view.adjustSize();
    settleViews();
    const QImage image = view.grab().toImage();
    view.hide();
    return image;
}

const std::vector<Scene>& scenes() {
    // Built on the first call and kept, so both themes draw from the same list.
    static const std::vector<Scene> list = {
        {"overview",
         [](AppState& s, PopoverView&) {
             s.updateReaperRules([](ReaperRules& r) {
                 r.enabled = true;
                 r.interval = 1800;
             });
             s.setFreedThisWeek(1'800'000'000);
         }},
        {"leftBehind",
         [](AppState& s, PopoverView& v) {
             clickTab(v, PopoverTab::leftBehind);
             const auto& g = s.ghosts().front();
             // The selection and the expanded row use the same key, so the picture shows one row
             // both selected and open. The usage set below is for that open row.
             v.setSelection(PopoverController::ghostKey(g));
             s.setExpandedRowID(PopoverController::ghostKey(g));
             TreeUsage usage;
             usage.cpuPercent = 12.5;
             // 618 × 1,024 × 1,024 = 648,019,968 bytes, which still fits in a 32-bit int.
             usage.footprint = 618 * 1024 * 1024;
             usage.impact = BatteryImpact::medium;
             s.setRowUsage(usage);
         }},
        {"leftBehind-rulesBanner",
         [](AppState& s, PopoverView& v) {
             clickTab(v, PopoverTab::leftBehind);
             s.setRulesUnreadable(true);
         }},
        {"leftBehind-settingsBanner",
         [](AppState& s, PopoverView& v) {
             clickTab(v, PopoverTab::leftBehind);
             s.setSettingsUnreadable("it is not valid JSON");
         }},
        {"leftBehind-detectionOff",
         [](AppState& s, PopoverView& v) {
             clickTab(v, PopoverTab::leftBehind);
             s.setSignaturesLoaded(false);
         },
         {},
         {}},
        {"nothing", [](AppState&, PopoverView&) {}, {}, sceneServers()},
        {"nothing-leftBehind",
         [](AppState&, PopoverView& v) { clickTab(v, PopoverTab::leftBehind); },
         {},
         {}},
        {"onboarding", [](AppState&, PopoverView&) {}, sceneGhosts(), sceneServers(), true},
        {"onboarding-step2",
         [](AppState&, PopoverView& v) {
             // The card is used without a null check, which holds because this scene sets
             // onboarding to true.
             QTest::mouseClick(v.promptSlot()->onboarding()->gotIt(), Qt::LeftButton);
         },
         sceneGhosts(), sceneServers(), true},
        {"toast-ok",
         [](AppState& s, PopoverView&) {
             s.showToast("Stopped vite and 2 child processes, freed 618 MB.", false);
         }},
        {"toast-error",
         [](AppState& s, PopoverView&) {
             s.showToast("Couldn't stop next-server: Operation not permitted", true);
         }},
        {"keyboardGhost", [](AppState& s, PopoverView&) { s.setKeyboardGhost(s.ghosts().front()); }},
        {"killAll-plan", [](AppState& s, PopoverView&) { s.prepareKillAll(); }},
        {"killAll-running",
         [](AppState& s, PopoverView&) {
             // Sets the plan, the running flag and the progress by hand instead of confirming a
             // plan, so the sheet is drawn in mid-run without a run being started.
             s.setKillAllPlan(KillAllPlan{s.ghosts(), {}});
             s.setKillAllRunning(true);
             const auto& g = s.ghosts();
             // Three rows in three different states, done, failed and still stopping, so one
             // picture shows them side by side. It needs at least three sample ghosts.
             s.setKillAllProgress({{g[0].id(), RowProgress::done()},
                                   {g[1].id(), RowProgress::failed("Operation not permitted")},
                                   {g[2].id(), RowProgress::killing()}});
         }},
        {"cpu", [](AppState&, PopoverView& v) { clickTab(v, PopoverTab::cpu); }},
    };
    return list;
}

} // namespace

// Fifteen scenes in two themes make thirty files. The checks are EXPECTs, so one bad picture does
// not keep the others from being written.
TEST(PopoverPictures, everyPageInBothThemes) {
    // Applies to every spinner, so it is set once, before the first view is made.
    Spinner::setAnimationsEnabled(false);
    const QString dir = shotsDir();
    for (const auto& scene : scenes()) {
        for (auto appearance : {Appearance::light, Appearance::dark}) {
            const QImage image = shoot(scene, appearance);
            // Gives names such as popover-cpu-dark.png. Scene names have to be unique, or a later
            // picture would overwrite an earlier one.
            const QString name = QStringLiteral("popover-%1-%2.png")
                                     .arg(scene.name, appearance == Appearance::light ? "light" : "dark");
            // The image's width counts device pixels, so it equals the popover's width only at a
            // scale factor of 1.
            EXPECT_EQ(image.width(), PopoverView::width) << name.toStdString();
            // More than 2 percent of the picture has to differ; one plain colour from edge to edge
            // would not pass.
            EXPECT_GT(differingShare(image), 0.02) << name.toStdString();
            EXPECT_TRUE(image.save(dir + "/" + name)) << name.toStdString();
        }
    }
}
