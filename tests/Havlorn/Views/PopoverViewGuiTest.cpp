// The popover on the offscreen platform: watchers balanced over open and
// close, the keys over the rows the shown tab draws, a pending prompt in
// place of the tab and answered by keys, the footer's routes and shortcuts,
// the keys as the window opens, one memory figure for one ghost, a toast that
// covers nothing and moves nothing.
#include "Havlorn/Kit/Reveal.h"
#include "Havlorn/Kit/RowKit.h"
#include "Havlorn/Kit/ToastView.h"
#include "Havlorn/Views/GhostRowView.h"
#include "Havlorn/Views/PopoverControls.h"
#include "Havlorn/Views/PopoverFooter.h"
#include "Havlorn/Views/PopoverSheets.h"
#include "Havlorn/Views/PopoverTabBar.h"
#include "Havlorn/Views/PopoverWindow.h"
#include "Havlorn/Views/PromptSlotView.h"
#include "Havlorn/Views/RowDetailView.h"
#include "Havlorn/Views/TabContents.h"
#include "Havlorn/Views/TabSectionView.h"
#include "Havlorn/Views/support/PopoverScenes.h"

#include "HavlornCore/control/KillLog.h"
#include "common/TestTime.h"

#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QCursor>
#include <QLabel>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>

#include <csignal>
#include <map>

using namespace havlorn;
using namespace havlorn::test;

namespace {

// The view focused and shown on a tab.
void open(PopoverView& view, PopoverTab tab) {
    view.show();
    settleViews();
    QTest::mouseClick(view.tabBar()->item(tab), Qt::LeftButton);
    view.setFocus();
    settleViews();
}

std::string ghostKeyOf(const AppState& state, std::size_t i) {
    return PopoverController::ghostKey(state.ghosts()[i]);
}

// Where each thing the user reads or clicks stands on the screen: every shown
// widget without shown children (labels, buttons, headers, symbols), but those
// of the toast's room.
std::map<QWidget*, QRect> screenPlaces(QWidget* window, QWidget* toast) {
    std::map<QWidget*, QRect> out;
    for (auto* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible() || (toast && (w == toast || toast->isAncestorOf(w)))) continue;
        const auto children = w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        if (std::any_of(children.begin(), children.end(), [](QWidget* c) { return c->isVisible(); }))
            continue;
        if (w->width() <= 0 || w->height() <= 0) continue;
        out[w] = QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
    }
    return out;
}

} // namespace

TEST(PopoverView, monitorWatchersStayBalanced) {
    StateHarness h;
    auto& state = startScene(h, sceneGhosts());
    AppStatePopoverOps ops(state);
    const int before = state.monitor().watchers();
    {
        PopoverWindow window(state, ops);
        for (int i = 0; i < 3; ++i) {
            window.showAt({1000, 30});
            settleViews();
            EXPECT_TRUE(window.isPopoverShown());
            EXPECT_EQ(state.monitor().watchers(), before + 1);
            EXPECT_TRUE(state.popoverOpen());
            window.hidePopover();
            settleViews();
            EXPECT_EQ(state.monitor().watchers(), before);
            EXPECT_FALSE(state.popoverOpen());
        }
        window.showAt({1000, 30});
        settleViews();
        ASSERT_EQ(state.monitor().watchers(), before + 1);
    } // deleted while shown: no hideEvent reaches it
    settleViews();
    EXPECT_EQ(state.monitor().watchers(), before);
    EXPECT_FALSE(state.popoverOpen());
}

TEST(PopoverView, toggleAndShownSignal) {
    StateHarness h;
    auto& state = startScene(h, {});
    RecordingPopoverOps ops;
    PopoverWindow window(state, ops);
    std::vector<bool> shown;
    QObject::connect(&window, &PopoverWindow::shownChanged, [&](bool s) { shown.push_back(s); });
    window.toggleAt({600, 10});
    settleViews();
    EXPECT_TRUE(window.isPopoverShown());
    EXPECT_EQ(window.width(), PopoverView::width);
    window.toggleAt({600, 10});
    settleViews();
    EXPECT_FALSE(window.isPopoverShown());
    // The activation that follows the click closing it does not reopen it.
    window.toggleAt({600, 10});
    EXPECT_FALSE(window.isPopoverShown());
    EXPECT_EQ(shown, (std::vector<bool>{true, false}));
    EXPECT_EQ(ops.shown, 0);
}

// The keys typed into the popover's window as it opens, as a keyboard sends
// them (to whatever holds the focus there), with no click inside first; and
// again after the focus went to a button and the popover was opened anew.
TEST(PopoverView, theKeysReachTheRowsAsThePopoverOpens) {
    StateHarness h;
    auto& state = startScene(h, sceneGhosts());
    RecordingPopoverOps ops;
    PopoverWindow window(state, ops);
    window.view()->setTab(PopoverTab::leftBehind);
    const auto type = [&](Qt::Key key) {
        QTest::keyClick(window.windowHandle(), key);
        settleViews();
    };
    const std::string first = ghostKeyOf(state, 0);
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        window.showAt({1000, 30});
        settleViews();
        ops.calls.clear();
        window.view()->setSelection(std::nullopt);
        type(Qt::Key_Down);
        EXPECT_EQ(window.view()->selection(), first);
        type(Qt::Key_Space);
        type(Qt::Key_Return);
        type(Qt::Key_Delete);
        EXPECT_EQ(ops.calls, (std::vector<std::string>{"toggleRowDetail:" + first, "toggleRowDetail:" + first,
                                                       "askToKillGhost:4242"}));
        window.view()->footer()->openButton()->setFocus();
        window.hidePopover();
        settleViews();
    }
}

// The keys walk every process row, whichever tab shows: ghosts, then
// servers, without wrapping; and act on the selected row, drawn or not.
TEST(PopoverView, theArrowsWalkEveryRowWhicheverTabShows) {
    StateHarness h;
    auto& state = startScene(h, sceneGhosts(), sceneServers());
    RecordingPopoverOps ops;
    PopoverView view(state, ops);
    const std::string firstServer = "server:" + state.servers()[0].id;
    const std::string lastServer = "server:" + state.servers()[1].id;

    open(view, PopoverTab::overview);
    press(&view, Qt::Key_Down);
    EXPECT_EQ(view.selection(), ghostKeyOf(state, 0))
        << "the overview draws no row, yet Down selects the first";
    for (int i = 0; i < 6; ++i)
        press(&view, Qt::Key_Down);
    EXPECT_EQ(view.selection(), lastServer) << "Down stops at the last row";
    press(&view, Qt::Key_Up);
    EXPECT_EQ(view.selection(), firstServer);

    // Shown or not, the selected row is what the keys act on.
    for (auto key : {Qt::Key_Return, Qt::Key_Space, Qt::Key_Delete})
        press(&view, key);
    EXPECT_EQ(ops.calls, (std::vector<std::string>{"openLocalhost:8080", "toggleRowDetail:" + firstServer,
                                                   "stopServer:" + state.servers()[0].id}));
    ops.calls.clear();
    open(view, PopoverTab::cpu);
    view.setSelection(ghostKeyOf(state, 1));
    press(&view, Qt::Key_Delete);
    EXPECT_EQ(ops.calls, (std::vector<std::string>{"askToKillGhost:5120"}))
        << "the CPU tab is shown: Delete still asks to kill the ghost";

    // Up from nothing selected takes the last row.
    view.setSelection(std::nullopt);
    press(&view, Qt::Key_Up);
    EXPECT_EQ(view.selection(), lastServer);

    open(view, PopoverTab::leftBehind);
    view.setSelection(ghostKeyOf(state, 2));
    press(&view, Qt::Key_Up);
    EXPECT_EQ(view.selection(), ghostKeyOf(state, 1));
    auto* tab = dynamic_cast<LeftBehindTabView*>(view.section()->content());
    ASSERT_NE(tab, nullptr);
    EXPECT_TRUE(tab->row(ghostKeyOf(state, 1))->model().selected) << "the row shows its selection";
    ops.calls.clear();
    press(&view, Qt::Key_Space);
    press(&view, Qt::Key_Backspace);
    EXPECT_EQ(ops.calls,
              (std::vector<std::string>{"toggleRowDetail:" + ghostKeyOf(state, 1), "askToKillGhost:5120"}));
}

TEST(PopoverView, pendingPromptReplacesTheTabAndKeysAnswerIt) {
    StateHarness h;
    h.useFakeKiller();
    for (const auto& g : sceneGhosts())
        h.table->add(g.root);
    auto& state = startScene(h, sceneGhosts());
    h.fakes.sampler->snapshot = ProcessSnapshot(kHarnessStart, {state.ghosts()[0].root});
    AppStatePopoverOps ops(state);
    PopoverView view(state, ops);
    open(view, PopoverTab::leftBehind);

    view.setSelection(ghostKeyOf(state, 0));
    press(&view, Qt::Key_Delete);
    ASSERT_TRUE(state.keyboardGhost());
    EXPECT_EQ(view.promptSlot()->prompt(), PromptSlot::Prompt::keyboardGhost);
    EXPECT_TRUE(view.section()->isHidden()) << "the prompt stands in place of the tab";
    EXPECT_NE(dynamic_cast<KeyboardGhostSheet*>(view.promptSlot()->sheet()), nullptr);
    EXPECT_TRUE(h.table->signals().empty()) << "nothing is stopped before Return";

    press(&view, Qt::Key_Return);
    EXPECT_FALSE(state.keyboardGhost());
    ASSERT_TRUE(h.until([&] { return state.killing().empty() && state.toast(); }));
    EXPECT_FALSE(h.table->alive(4242));
    EXPECT_FALSE(view.section()->isHidden()) << "the tab is back";
    const auto entries = KillLog(h.appSupport()).entries();
    ASSERT_EQ(entries.size(), 1u);

    // Escape closes a prompt before anything else; with nothing open it is passed on.
    state.setKeyboardGhost(state.ghosts()[1]);
    settleViews();
    int passedOn = 0;
    QObject::connect(&view, &PopoverView::escapeUnhandled, [&] { ++passedOn; });
    press(&view, Qt::Key_Escape);
    EXPECT_FALSE(state.keyboardGhost());
    EXPECT_EQ(passedOn, 0);
    press(&view, Qt::Key_Escape);
    EXPECT_EQ(passedOn, 1);
}

TEST(PopoverView, clicksOpenTheMatchingMainTab) {
    StateHarness h;
    auto& state = startScene(h, sceneGhosts());
    RecordingPopoverOps ops;
    PopoverView view(state, ops);
    const struct {
        PopoverTab tab;
        const char* main;
    } cases[] = {{PopoverTab::awake, "agents"},
                 {PopoverTab::plans, "agents"},
                 {PopoverTab::leftBehind, "leftBehind"},
                 {PopoverTab::docker, "docker"}};
    for (const auto& c : cases) {
        open(view, c.tab);
        ops.calls.clear();
        QTest::mouseClick(view.footer()->openButton(), Qt::LeftButton);
        EXPECT_EQ(ops.calls, (std::vector<std::string>{std::string("openMain:") + c.main}))
            << toString(c.tab);
    }
    ops.calls.clear();
    press(&view, Qt::Key_R, Qt::ControlModifier);
    press(&view, Qt::Key_Comma, Qt::ControlModifier);
    press(&view, Qt::Key_Q, Qt::ControlModifier);
    // Settings names no pane: the window keeps the one it shows.
    EXPECT_EQ(ops.calls, (std::vector<std::string>{"refresh", "openSettings:", "quit"}));

    // Until the shell has its windows, Open and Settings do nothing.
    ops.mainAvailable = ops.settingsAvailable = false;
    state.setToast(Toast{"x", false});
    settleViews();
    ops.calls.clear();
    EXPECT_FALSE(view.footer()->openButton()->isEnabled());
    press(&view, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_TRUE(ops.calls.empty());
}

TEST(PopoverView, ghostRowMenuAndClicks) {
    StateHarness h;
    auto& state = startScene(h, sceneGhosts());
    RecordingPopoverOps ops;
    PopoverView view(state, ops);
    open(view, PopoverTab::leftBehind);
    auto* tab = dynamic_cast<LeftBehindTabView*>(view.section()->content());
    auto* row = tab->row(ghostKeyOf(state, 1));
    ASSERT_NE(row, nullptr);
    // Orphans go to the user's service manager here, not to pid 1.
    QStringList texts;
    for (auto* label : tab->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains("orphaned, parent gone")) << texts.join(" | ").toStdString();
    EXPECT_FALSE(texts.join(" ").contains("PPID 1"));

    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_EQ(view.selection(), ghostKeyOf(state, 1));
    EXPECT_EQ(ops.calls, (std::vector<std::string>{"toggleRowDetail:" + ghostKeyOf(state, 1)}));

    // The watcher carries an API key: copies and the tooltip are masked, Protect is not.
    const auto& m = row->model();
    EXPECT_EQ(m.protectCommand, "python3 -m watchdog --api-key sk-live-1234567890abcdef");
    EXPECT_EQ(row->toolTip().toStdString().find("sk-live"), std::string::npos);
    ops.calls.clear();
    QTimer::singleShot(0, [] {
        // The menu: Kill, Kill now, Protect, Copy command, Copy PID, Show in File Manager.
        for (int i = 0; i < 6; ++i)
            QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Down);
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Return);
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), row->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(row, &event);
    EXPECT_EQ(ops.calls, (std::vector<std::string>{"reveal:/home/dev/ml"}));
}

// While its tree is being stopped a row shows a spinner centred in a frame
// narrower than the kill tile.
TEST(PopoverView, ghostRowSpinnerFrame) {
    RecordingPopoverOps ops;
    const Ghost ghost = sceneGhosts()[0];
    GhostRowView row(ghost, ops, [](const Ghost&) {});
    row.resize(360, 48);
    row.show();
    QWidget* frame = row.killTile()->parentWidget();
    QWidget* spinner = nullptr;
    for (auto* child : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child != row.killTile()) spinner = child;
    ASSERT_NE(spinner, nullptr);
    struct Case {
        bool selected, killing;
        int width;
        bool tile, spinning;
    };
    for (const auto& c : {Case{true, false, 26, true, false}, Case{true, true, 22, false, true}}) {
        row.set(ghost, c.selected, c.killing, kHarnessStart);
        settleViews();
        SCOPED_TRACE(c.killing ? "killing" : "selected");
        EXPECT_EQ(frame->width(), c.width);
        EXPECT_EQ(row.killTile()->isVisible(), c.tile);
        EXPECT_EQ(spinner->isVisible(), c.spinning);
    }
    EXPECT_EQ(spinner->geometry().center(), frame->rect().center());
}

// A row's ✕ follows the pointer's own moves: the row that comes under a still
// pointer when the one above goes waits for it to move, and a row whose menu
// closed with the pointer elsewhere lets its ✕ go.
TEST(PopoverView, theKillTileFollowsThePointerNotTheRowsUnderIt) {
    StateHarness h;
    auto& state = startScene(h, sceneManyGhosts(3));
    RecordingPopoverOps ops;
    PopoverView view(state, ops);
    view.setAnimationsEnabled(false);
    open(view, PopoverTab::leftBehind);
    auto* tab = dynamic_cast<LeftBehindTabView*>(view.section()->content());
    ASSERT_NE(tab, nullptr);
    const auto rowOf = [&](std::size_t i) { return tab->row(ghostKeyOf(state, i)); };
    const auto tileShown = [](GhostRowView* row) { return row->killTile()->isVisible(); };
    GhostRowView* first = rowOf(0);
    ASSERT_NE(first, nullptr);
    const QPoint on = first->rect().center();
    QTest::mouseMove(first, on - QPoint(1, 0));
    QTest::mouseMove(first, on);
    settleViews();
    ASSERT_TRUE(tileShown(first));
    const QPoint pointer = first->mapTo(view.window(), on);

    // The first ghost is stopped and its row goes; the second slides under the pointer.
    const std::string secondKey = ghostKeyOf(state, 1);
    auto rest = state.ghosts();
    rest.erase(rest.begin());
    state.setGhosts(rest);
    settleViews();
    GhostRowView* second = tab->row(secondKey);
    ASSERT_NE(second, nullptr);
    const auto under = [&] { return second->rect().contains(second->mapFrom(view.window(), pointer)); };
    ASSERT_TRUE(QTest::qWaitFor(under, scaledMillis(10'000))) << "the list settles with the row in the place";
    // What the window system sends when the window changes under a still pointer.
    QTest::mouseMove(view.window()->windowHandle(), pointer);
    settleViews();
    EXPECT_TRUE(second->underMouse());
    EXPECT_FALSE(tileShown(second)) << "a quick second click would stop this ghost";
    // The pointer moves on the row.
    const QPointF moved = second->mapFromGlobal(QCursor::pos()) + QPointF(2, 0);
    QHoverEvent hover(QEvent::HoverMove, moved, second->mapToGlobal(moved), moved - QPointF(2, 0));
    QApplication::sendEvent(second, &hover);
    settleViews();
    EXPECT_TRUE(tileShown(second)) << "the pointer moved on the row";

    // The menu opens on the row and closes with the pointer on another one.
    GhostRowView* third = rowOf(1);
    ASSERT_NE(third, nullptr);
    ASSERT_NE(third, second);
    QTimer::singleShot(0, [&] {
        QCursor::setPos(third->mapToGlobal(third->rect().center()));
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    });
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(5, 5), second->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(second, &menu);
    settleViews();
    EXPECT_FALSE(tileShown(second)) << "the pointer left the row while its menu was open";
}

// Sixty ghosts: rows are made where the scroll area shows them, each shows its own ghost
// wherever the list is scrolled to, and the keys walk every row and keep it in view.
TEST(PopoverView, longGhostListShowsTheRowsInView) {
    const auto ghosts = sceneManyGhosts(60);
    StateHarness h;
    auto& state = startScene(h, ghosts);
    RecordingPopoverOps ops;
    PopoverView view(state, ops);
    view.setAnimationsEnabled(false);
    open(view, PopoverTab::leftBehind);
    auto* tab = dynamic_cast<LeftBehindTabView*>(view.section()->content());
    ASSERT_NE(tab, nullptr);
    auto* scroll = view.findChild<QScrollArea*>("popoverScroll");
    ASSERT_NE(scroll, nullptr);
    const auto rowWidgets = [&] {
        return tab->findChildren<QWidget*>(QRegularExpression("^ghostRow-")).size();
    };
    EXPECT_LT(rowWidgets(), 30) << "rows far below the fold have no widget yet";

    // Wherever the list stands, its part in the viewport is covered by rows (2-px gaps aside),
    // each carrying its own ghost.
    const auto checkShownRows = [&](const std::string& where) {
        std::vector<QRect> shown;
        QWidget* list = nullptr;
        for (std::size_t i = 0; i < state.ghosts().size(); ++i) {
            auto* row = tab->row(ghostKeyOf(state, i));
            if (!row || row->isHidden()) continue;
            list = row->parentWidget();
            EXPECT_EQ(row->ghost().root.pid(), state.ghosts()[i].root.pid()) << where;
            EXPECT_EQ(row->objectName().toStdString(), "ghostRow-" + std::to_string(20'000 + i)) << where;
            shown.push_back(row->geometry());
        }
        ASSERT_NE(list, nullptr) << where;
        const QRect band =
            QRect(list->mapFrom(scroll->viewport(), QPoint(0, 0)), scroll->viewport()->size()) & list->rect();
        ASSERT_FALSE(band.isEmpty()) << where;
        const auto covered = [&](int y) {
            return std::any_of(shown.begin(), shown.end(), [&](const QRect& r) { return r.contains(5, y); });
        };
        for (int y = band.top(); y <= band.bottom(); y += 4)
            EXPECT_TRUE(covered(y) || covered(y + 2) || covered(y - 2))
                << where << ": nothing drawn at " << y;
    };
    checkShownRows("top");
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum() / 2);
    settleViews();
    checkShownRows("middle");
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    settleViews();
    checkShownRows("bottom");

    // The last row, made by the scroll, answers a click for its own ghost.
    auto* last = tab->row(ghostKeyOf(state, 59));
    ASSERT_NE(last, nullptr);
    QTest::mouseClick(last, Qt::LeftButton);
    EXPECT_EQ(ops.calls, (std::vector<std::string>{"toggleRowDetail:" + ghostKeyOf(state, 59)}));

    // The open row's detail sits under it and pushes the rows after it down.
    state.toggleRowDetail(ghostKeyOf(state, 57), state.ghosts()[57].members);
    settleViews();
    auto* detail = tab->detail();
    ASSERT_TRUE(detail->isVisible());
    auto* open57 = tab->row(ghostKeyOf(state, 57));
    auto* after = tab->row(ghostKeyOf(state, 58));
    ASSERT_NE(open57, nullptr);
    ASSERT_NE(after, nullptr);
    EXPECT_GT(detail->geometry().top(), open57->geometry().bottom());
    EXPECT_GT(after->geometry().top(), detail->geometry().bottom());

    // The keys walk all sixty rows, made or not, and the list scrolls to keep the selected
    // one whole in the viewport, both ways.
    const auto inView = [&](std::size_t i) {
        auto* row = tab->row(ghostKeyOf(state, i));
        if (!row || !row->isVisible()) return false;
        return scroll->viewport()->rect().contains(
            QRect(row->mapTo(scroll->viewport(), QPoint(0, 0)), row->size()));
    };
    scroll->verticalScrollBar()->setValue(0);
    settleViews();
    view.setSelection(ghostKeyOf(state, 0));
    settleViews();
    for (std::size_t i = 1; i < 60; ++i) {
        press(&view, Qt::Key_Down);
        ASSERT_EQ(view.selection(), ghostKeyOf(state, i));
        EXPECT_TRUE(inView(i)) << "row " << i << " selected out of view";
    }
    for (int i = 0; i < 10; ++i)
        press(&view, Qt::Key_Down);
    EXPECT_EQ(view.selection(), ghostKeyOf(state, 59));
    for (std::size_t i = 59; i-- > 0;) {
        press(&view, Qt::Key_Up);
        ASSERT_EQ(view.selection(), ghostKeyOf(state, i));
        EXPECT_TRUE(inView(i)) << "row " << i << " selected out of view";
    }

    // A scroll by the user away from the selection stays where the user left it.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    settleViews();
    auto changed = state.ghosts();
    changed[0].footprint += 1;
    state.setGhosts(changed);
    settleViews();
    EXPECT_EQ(scroll->verticalScrollBar()->value(), scroll->verticalScrollBar()->maximum());
}

TEST(AppStatePopoverOps, shellCopiesAndRevealGoThroughTheirPorts) {
    struct RecordingReveal final : RevealPort {
        QStringList shown;
        void showItems(const QStringList& paths) override { shown << paths; }
    };
    auto reveal = std::make_shared<RecordingReveal>();
    Reveal::setPort(reveal);
    StateHarness h;
    auto& state = startScene(h, sceneGhosts());
    AppStatePopoverOps ops(state);
    EXPECT_FALSE(ops.canOpenMain()) << "until the shell says its windows exist";
    ops.openMain("agents");
    ops.openSettings("general");
    ops.copy("node vite");
    ops.reveal("/home/dev/shop");
    EXPECT_EQ(h.shell.calls,
              (std::vector<std::string>{"openMain:agents", "openSettings:general", "clipboard:node vite"}));
    EXPECT_EQ(reveal->shown, QStringList{"/home/dev/shop"});

    // Protect hands the raw line on; the state masks what it stores.
    ops.protect("node server.js --token s3cret");
    settleViews();
    ASSERT_FALSE(state.rules().userRules.empty());
    EXPECT_EQ(state.rules().userRules.back().pattern.find("s3cret"), std::string::npos)
        << state.rules().userRules.back().pattern;
    Reveal::setPort(nullptr);
}

// One ghost of 9,568,256 bytes reads "9.1 MB" (units of 1,024; decimal
// units would say 9.6 MB) on every surface of its flow: the overview's Stop
// all button and stop line, the row, the Kill all ghosts button and the
// headline, the keyboard kill and kill-all confirmations, and the toast.
TEST(PopoverView, oneGhostReadsOneMemoryFigureOnEverySurface) {
    Ghost g(sceneRecord(20'000, {"node", "server.js"}, 600, 9'568'256), {}, "node", std::nullopt,
            Origin::exact("Codex", {900, 1}), {});
    g.members = {g.root.identity};
    g.footprint = 9'568'256;
    StateHarness h;
    h.useFakeKiller();
    h.table->add(g.root);
    auto& state = startScene(h, std::vector<Ghost>{g});
    h.fakes.sampler->snapshot = ProcessSnapshot(kHarnessStart, {g.root});
    AppStatePopoverOps ops(state);
    PopoverView view(state, ops);
    view.setAnimationsEnabled(false);

    // The texts a surface shows: its labels and buttons.
    const auto textsOf = [](QWidget* surface) {
        QStringList texts;
        for (auto* label : surface->findChildren<QLabel*>())
            if (label->isVisible()) texts << label->text();
        for (auto* button : surface->findChildren<QAbstractButton*>()) {
            if (!button->isVisible()) continue;
            texts << button->text();
            // findChild needs Q_OBJECT, which the kit's buttons lack.
            if (auto* prominent = dynamic_cast<ProminentButton*>(button)) texts << prominent->trailing();
        }
        return texts;
    };
    // Every byte figure in them is the one figure, and there are `atLeast`.
    const QRegularExpression byteFigure("([0-9][0-9.]* (?:bytes|[KMGT]B))");
    const auto expectOnly = [&](const QStringList& texts, const char* where, int atLeast) {
        QStringList found;
        for (const auto& text : texts)
            for (auto it = byteFigure.globalMatch(text); it.hasNext();)
                found << it.next().captured(1);
        EXPECT_GE(found.size(), atLeast) << where << ": " << texts.join(" | ").toStdString();
        for (const auto& figure : found)
            EXPECT_EQ(figure.toStdString(), "9.1 MB") << where;
    };

    // The overview's own figures of the machine aside: its Stop all button and stop line.
    open(view, PopoverTab::overview);
    QStringList overview;
    for (const auto& text : textsOf(&view))
        if (text.contains("frees")) overview << text;
    expectOnly(overview, "overview", 2);

    open(view, PopoverTab::leftBehind);
    expectOnly(textsOf(view.section()->content()), "left-behind tab: headline, row and Kill all ghosts", 3);

    view.setSelection(ghostKeyOf(state, 0));
    press(&view, Qt::Key_Delete);
    ASSERT_TRUE(state.keyboardGhost());
    expectOnly(textsOf(view.promptSlot()), "keyboard kill", 1);
    press(&view, Qt::Key_Escape);

    state.prepareKillAll();
    settleViews();
    ASSERT_TRUE(state.killAllPlan());
    expectOnly(textsOf(view.promptSlot()), "kill-all confirmation", 2);
    press(&view, Qt::Key_Escape);

    state.killGhost(state.ghosts()[0], false);
    ASSERT_TRUE(h.until([&] { return state.killing().empty() && state.toast(); }));
    settleViews();
    ASSERT_NE(view.toast(), nullptr);
    expectOnly(textsOf(view.toast()), "toast", 1);
}

// A toast comes, stays and, 6 s later, goes, in a popover opened below a top
// panel, in one opened above a bottom panel, and over a pending prompt:
// nothing the user reads or clicks moves on the screen (a click aimed at Kill
// all ghosts still lands there), and the toast covers none of it (not the
// headline, the list heading, the prompt's title). Its room is given back when
// the popover closes.
TEST(PopoverView, theToastCoversNothingAndMovesNothing) {
    const struct {
        const char* name;
        QPoint anchor;
        bool prompt;
        Qt::Edge edge;
    } cases[] = {{"below a top panel", {790, 10}, false, Qt::BottomEdge},
                 {"above a bottom panel", {790, 590}, false, Qt::TopEdge},
                 {"over a prompt", {790, 10}, true, Qt::BottomEdge}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StateHarness h;
        auto& state = startScene(h, {sceneGhosts()[1]});
        RecordingPopoverOps ops;
        PopoverWindow window(state, ops);
        window.view()->setTab(PopoverTab::leftBehind);
        if (c.prompt) state.setKeyboardGhost(state.ghosts()[0]);
        window.showAt(c.anchor);
        auto& view = *window.view();
        const auto settled = [&] {
            settleViews();
            EXPECT_TRUE(h.until([&] { return view.scrollHeight() == view.targetScrollHeight(); }));
            settleViews();
        };
        settled();
        ASSERT_EQ(view.promptSlot()->prompt().has_value(), c.prompt);
        const auto before = screenPlaces(&window, view.toastRoom());
        ASSERT_FALSE(before.empty());

        state.showToast("Stopped vite (3 processes), freed 412 MB", false);
        settled();
        ASSERT_NE(view.toast(), nullptr);
        ASSERT_TRUE(view.toast()->isVisible());
        const QRect toast(view.toast()->mapToGlobal(QPoint(0, 0)), view.toast()->size());
        EXPECT_TRUE(QRect(window.mapToGlobal(QPoint(0, 0)), window.size()).contains(toast));
        // At the edge away from the anchor: past the footer, or before the tab bar.
        const QRect bar(view.tabBar()->mapToGlobal(QPoint(0, 0)), view.tabBar()->size());
        const QRect footer(view.footer()->mapToGlobal(QPoint(0, 0)), view.footer()->size());
        if (c.edge == Qt::BottomEdge)
            EXPECT_GT(toast.top(), footer.bottom());
        else
            EXPECT_LT(toast.bottom(), bar.top());
        const auto shown = screenPlaces(&window, view.toastRoom());
        EXPECT_EQ(shown, before) << "while the toast shows";
        for (const auto& [w, place] : shown)
            EXPECT_FALSE(place.intersects(toast))
                << "covers " << w->metaObject()->className() << " " << w->objectName().toStdString();

        h.fakes.time->advance(6);
        settled();
        EXPECT_EQ(view.toast(), nullptr);
        EXPECT_EQ(screenPlaces(&window, view.toastRoom()), before)
            << "once it has gone, its room still there";

        const int held = window.height();
        window.hidePopover();
        settleViews();
        window.showAt(c.anchor);
        settled();
        EXPECT_FALSE(view.toastRoom()->isVisible()) << "the room went with the popover";
        EXPECT_LT(window.height(), held);
    }
}

// A prompt shorter than the popover's longest stands whole at the full width,
// with no scroll bar: not when it opens with the popover, nor after a list
// long enough to scroll, whose bar once narrowed the prompt so that its note
// wrapped onto one more line than the area was made for.
TEST(PopoverView, aPromptThatFitsShowsNoScrollBar) {
    for (const bool afterList : {false, true}) {
        SCOPED_TRACE(afterList ? "after a long list" : "as the popover opens");
        StateHarness h;
        auto& state = startScene(h, afterList ? sceneManyGhosts(60) : std::vector<Ghost>{});
        const TreeQuitPrompt prompt{{5120, 1},
                                    "Quit rsync and what it started?",
                                    "3.2 GB written in 4 min. Free space drops to 0 in about 2 h.",
                                    "Disk writes"};
        if (!afterList) state.setTreeQuitPrompt(prompt);
        RecordingPopoverOps ops;
        PopoverView view(state, ops);
        view.setAnimationsEnabled(false);
        open(view, PopoverTab::agents);
        if (afterList) {
            open(view, PopoverTab::leftBehind);
            state.setTreeQuitPrompt(prompt);
            settleViews();
        }
        auto* scroll = view.findChild<QScrollArea*>("popoverScroll");
        ASSERT_NE(scroll, nullptr);
        ASSERT_TRUE(view.promptSlot()->prompt().has_value());
        EXPECT_LT(view.targetScrollHeight(), 600);
        EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
        EXPECT_EQ(scroll->viewport()->width(), scroll->width());
        EXPECT_LE(scroll->widget()->height(), scroll->viewport()->height());
    }
}
