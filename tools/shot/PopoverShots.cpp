/*
 * Draws the popover again and again over one shared AppState. The local shot function gives each
 * picture the same cycle: set up, settle, draw, put back, settle. Putting back mostly means
 * clearing to nothing or to the scenario's own values, not to what was there at entry, so the
 * state should arrive without a toast, prompt or expanded row. Keyboard, greeting and menu
 * pictures also act on the live view once it is built. Pictures that need a ghost are left out
 * when the scenario has none.
 */
#include "tools/shot/PopoverShots.h"

#include "Havlorn/Model/PopoverController.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/AppStatePopoverOps.h"
#include "Havlorn/Views/GhostRowView.h"
#include "Havlorn/Views/PopoverTabBar.h"
#include "Havlorn/Views/PopoverView.h"
#include "tools/shot/ShotScenario.h"
#include "tools/shot/ShotSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

namespace havlorn {

namespace {

// Lets queued watches and layouts run until the tree settles.
using shot::settle;

// The left-behind tab with the menu a right click on the ghost's row opens.
QImage ghostMenu(AppState& state, PopoverOps& ops, const Ghost& ghost) {
    // Finds the row by the ghost's id among the visible rows, since the view has to be built
    // before there is a row to click. With no match the callback returns a null image.
    return shot::popover(state, ops, PopoverTab::leftBehind, {}, [&ghost](QWidget& view) {
        for (QWidget* w : view.findChildren<QWidget*>())
            if (auto* row = dynamic_cast<GhostRowView*>(w);
                row && row->isVisible() && row->ghost().id() == ghost.id())
                return shot::withContextMenu(view, *row, row->rect().center());
        return QImage();
    });
}

} // namespace

std::vector<std::pair<std::string, QImage>> popoverShots(AppState& state, const ShotScenario& scenario) {
    AppStatePopoverOps ops(state);
    std::vector<std::pair<std::string, QImage>> shots;
    // The first settle lets the set-up reach the state's watchers before the popover is built; the
    // last keeps a queued put-back from leaking into the next picture. The optional act runs on
    // the view itself, for what no state field can express.
    const auto shot = [&](const std::string& name, PopoverTab tab, const std::function<void()>& setUp,
                          const std::function<void()>& putBack,
                          const std::function<void(QWidget&)>& act = {}) {
        setUp();
        settle();
        shots.emplace_back(name, shot::popover(state, ops, tab, act));
        putBack();
        settle();
    };
    const auto nothing = [] {};
    // The scenario's list, not the state's, so it stays whole while a picture empties the state's
    // ghosts and can be used to put them back.
    const auto& ghosts = scenario.ghosts;

    shot("popover-overview", PopoverTab::overview, nothing, nothing);
    // The keyboard's focus rings: Tab from the tab bar to "Stop all", and Down
    // to the first ghost's row on Left behind.
    const auto key = [](Qt::Key k) {
        // Sent straight to the focused widget and handled before sendEvent returns. With nothing
        // focused the key is dropped, and the picture shows no move.
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        if (QWidget* focus = QApplication::focusWidget()) QApplication::sendEvent(focus, &press);
        settle();
    };
    const auto fromTheTabBar = [&](QWidget& view, PopoverTab tab) {
        // Offscreen, a window is active only when told.
        QApplication::setActiveWindow(&view);
        settle();
        // The cast is unchecked: it relies on shot::popover handing over the PopoverView itself.
        // The Tab reason makes the focus count as keyboard focus, which is what styles draw rings
        // for.
        static_cast<PopoverView&>(view).tabBar()->item(tab)->setFocus(Qt::TabFocusReason);
        settle();
    };
    shot("popover-overview-keyboard", PopoverTab::overview, nothing, nothing, [&](QWidget& view) {
        fromTheTabBar(view, PopoverTab::overview);
        // Each press settles by itself, so the second Tab starts from where the first one landed.
        key(Qt::Key_Tab);
        key(Qt::Key_Tab);
    });
    shot("popover-leftBehind-keyboard", PopoverTab::leftBehind, nothing, nothing, [&](QWidget& view) {
        fromTheTabBar(view, PopoverTab::leftBehind);
        key(Qt::Key_Down);
    });
    shot(
        "popover-overview-killLogUnreadable", PopoverTab::overview,
        [&] { state.setKillLogProblem("it is a symbolic link"); },
        [&] { state.setKillLogProblem(std::nullopt); });
    shot(
        "popover-leftBehind", PopoverTab::leftBehind,
        [&] {
            if (!ghosts.empty()) state.setExpandedRowID(PopoverController::ghostKey(ghosts.front()));
        },
        [&] { state.setExpandedRowID(std::nullopt); });
    // A rules file that does not parse: the popover's refresh as it opens reads it again.
    const auto rulesFile = state.rulesLoader().filePath();
    // Lives outside the two lambdas because the set-up fills it and the put-back reads it. Still
    // empty then, it means there was no text to write back, and the put-back removes the file.
    std::optional<std::string> rulesWere;
    shot(
        "popover-leftBehind-rulesBanner", PopoverTab::leftBehind,
        [&] {
            if (std::ifstream in(rulesFile); in)
                rulesWere = std::string(std::istreambuf_iterator<char>(in), {});
            std::filesystem::create_directories(rulesFile.parent_path());
            // The unnamed stream closes at the end of the statement, so the text is on disk before
            // the reload below reads it.
            std::ofstream(rulesFile) << "{ not json";
            state.reloadRulesIfChanged();
            // The notice of the first read went out before the popover opened.
            state.setToast(std::nullopt);
        },
        [&] {
            // With an error code, remove() reports a failure there instead of throwing out of the
            // put-back.
            std::error_code ignored;
            if (rulesWere)
                std::ofstream(rulesFile) << *rulesWere;
            else
                std::filesystem::remove(rulesFile, ignored);
            // Has to follow the file's return, so the state takes up the former rules again; a
            // notice raised by this reload is then cleared, so the next picture doesn't show it.
            state.reloadRulesIfChanged();
            state.setToast(std::nullopt);
        });
    shot(
        "popover-leftBehind-settingsBanner", PopoverTab::leftBehind,
        [&] { state.setSettingsUnreadable("it is not valid JSON"); },
        [&] { state.setSettingsUnreadable(std::nullopt); });
    shot(
        "popover-leftBehind-filesBanner", PopoverTab::leftBehind,
        [&] { state.setFilesUnwritable(shot::filesUnwritable); },
        [&] { state.setFilesUnwritable(std::nullopt); });
    shot(
        "popover-nothing", PopoverTab::leftBehind, [&] { state.setGhosts({}); },
        [&] { state.setGhosts(ghosts); });
    // The greeting's two steps, whatever the scenario stored.
    const auto greet = [&] { state.updateSettings([](HavlornSettings& s) { s.onboardingDone = false; }); };
    // Goes back to the scenario's value, so both greeting pictures can share this pair whatever
    // the first one's view stored.
    const auto greeted = [&] {
        state.updateSettings([&](HavlornSettings& s) { s.onboardingDone = scenario.onboarded; });
    };
    shot("popover-onboarding", PopoverTab::overview, greet, greeted);
    // Starts at the first step again and reaches the second by pressing the view's own button.
    // Without that button the picture would show the first step.
    shot("popover-onboarding-lastStep", PopoverTab::overview, greet, greeted, [](QWidget& view) {
        if (auto* gotIt = view.findChild<QAbstractButton*>("gotIt")) gotIt->click();
    });
    // Kept by value because two pictures use it: the plain toast here and the one over a prompt
    // further down.
    const Toast stopped = shot::stopToast(ghosts, false);
    shot(
        "popover-toast-ok", PopoverTab::leftBehind, [&] { state.setToast(stopped); },
        [&] { state.setToast(std::nullopt); });
    shot(
        "popover-toast-error", PopoverTab::leftBehind, [&] { state.setToast(shot::stopToast(ghosts, true)); },
        [&] { state.setToast(std::nullopt); });
    // Everything in this block either calls front() or needs a plan with something in it.
    if (!ghosts.empty()) {
        shot(
            "popover-keyboardGhost", PopoverTab::leftBehind, [&] { state.setKeyboardGhost(ghosts.front()); },
            [&] { state.setKeyboardGhost(std::nullopt); });
        shot(
            "popover-killAll-plan", PopoverTab::leftBehind,
            [&] {
                state.setKillAllPlan(KillAllPlan{ghosts, {}});
            },
            [&] { state.setKillAllPlan(std::nullopt); });
        // Two trees that protection keeps: their own caption and lines.
        shot(
            "popover-killAll-skipped", PopoverTab::leftBehind,
            [&] {
                // With five ghosts, the first two are kept, one as a default named Database and
                // one as a login shell, and the other three stay in the plan.
                std::vector<ProtectedGhost> kept;
                for (std::size_t i = 0; i < 2 && i < ghosts.size(); ++i)
                    kept.push_back({ghosts[i].root, i == 0 ? ProtectionReason::builtInDefault("Database")
                                                           : ProtectionReason::loginShell()});
                // The min keeps the start iterator within the list: a single ghost gives one kept
                // tree and an empty plan.
                state.setKillAllPlan(KillAllPlan{
                    {ghosts.begin() + std::min<std::ptrdiff_t>(2, std::ssize(ghosts)), ghosts.end()}, kept});
            },
            [&] { state.setKillAllPlan(std::nullopt); });
        // A stop's toast lands while a prompt is up.
        shot(
            "popover-toast-prompt", PopoverTab::leftBehind,
            [&] {
                state.setKillAllPlan(KillAllPlan{ghosts, {}});
                state.setToast(stopped);
            },
            [&] {
                state.setToast(std::nullopt);
                state.setKillAllPlan(std::nullopt);
            });
        // Goes round the shot function, whose act returns nothing: here the callback's own image
        // is wanted, and no state has to be set up or put back.
        shots.emplace_back("ghost-menu", ghostMenu(state, ops, ghosts.front()));
        shot(
            "popover-killAll-running", PopoverTab::leftBehind,
            [&] {
                state.setKillAllPlan(KillAllPlan{ghosts, {}});
                state.setKillAllRunning(true);
                state::Progress progress;
                // Cycles through three outcomes so each appears once there are three ghosts. With
                // seven, rows 0, 3 and 6 are done, 1 and 4 failed, and 2 and 5 are still being
                // stopped.
                for (std::size_t i = 0; i < ghosts.size(); ++i)
                    progress[ghosts[i].id()] = i % 3 == 0   ? RowProgress::done()
                                               : i % 3 == 1 ? RowProgress::failed("operation not permitted")
                                                            : RowProgress::killing();
                state.setKillAllProgress(progress);
            },
            [&] {
                // The plan goes last, so the state is at no moment marked as running without the
                // plan that the run belongs to.
                state.setKillAllRunning(false);
                state.setKillAllProgress({});
                state.setKillAllPlan(std::nullopt);
            });
    }
    return shots;
}

} // namespace havlorn
