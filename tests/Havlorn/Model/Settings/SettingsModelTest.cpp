/*
 * Checks the logic behind the settings window without opening one: pane names and requests, window
 * position, tab order, version text, stepper arithmetic and the launch agent list. Most parts are
 * plain functions tested with tables of inputs and wanted results. The launch agent list is a Qt
 * item model, so its tests read roles through model indexes and count the signals it sends. Each
 * test builds its own values and none depends on another having run first.
 */
#include "Havlorn/Model/Settings/AboutTexts.h"
#include "Havlorn/Model/Settings/LaunchAgentList.h"
#include "Havlorn/Model/Settings/SettingsPane.h"
#include "Havlorn/Model/Settings/SettingsPlacement.h"
#include "Havlorn/Model/Settings/StepperModel.h"
#include "Havlorn/Model/Settings/TabOrder.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace havlorn;

// toString and settingsPaneFromString must undo each other for each listed pane. The joined string
// pins the order and the raw names at once, so adding, renaming or moving a pane fails here. The
// loop puts a space after each name, which is why the wanted text ends in one.
TEST(SettingsPane, rawValuesRoundTripInSidebarOrder) {
    std::string joined;
    for (const auto pane : allSettingsPanes) {
        EXPECT_EQ(settingsPaneFromString(toString(pane)), pane);
        joined += std::string(toString(pane)) + " ";
    }
    EXPECT_EQ(joined, "general menuBar customize units reaper alerts keepAwake protected disk history "
                      "integrations launchAgents about ");
    EXPECT_EQ(title(SettingsPane::general), "General");
    EXPECT_EQ(subtitle(SettingsPane::general), "How Havlorn starts and how often it checks.");
}

// A request is matched by its raw name, with case and spaces counting. The raw name can differ
// from the enumerator: "protected" selects protectedList, while "protectedList" itself is refused.
TEST(SettingsPane, requestsApplyOnlyWhenExact) {
    const struct {
        std::optional<std::string> request;
        bool applied;
        std::optional<SettingsPane> selection;
    } cases[] = {
        {std::nullopt, false, SettingsPane::about},
        {"menuBar", true, SettingsPane::menuBar},
        {"integrations", true, SettingsPane::integrations},
        {"protected", true, SettingsPane::protectedList},
        {"MenuBar", false, SettingsPane::about},
        {"menubar", false, SettingsPane::about},
        {"", false, SettingsPane::about},
        {" general", false, SettingsPane::about},
        {"protectedList", false, SettingsPane::about},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.value_or("(none)"));
        // applyRequestedTab changes both arguments in place, so the row's request is copied to
        // keep the original for the last check.
        auto request = c.request;
        // Starting from about makes a refused request visible: the selection must still be about
        // afterwards.
        std::optional<SettingsPane> selection = SettingsPane::about;
        EXPECT_EQ(applyRequestedTab(request, selection), c.applied);
        EXPECT_EQ(selection, c.selection);
        // A request used once is cleared; one that names nothing stays pending.
        EXPECT_EQ(request, c.applied ? std::nullopt : c.request);
    }
}

// The window's right edge follows the anchor's, then both axes are kept 8 px inside the usable
// area. With the anchor at 1300 and 30 wide, x is 1330 - 700 = 630. The edge is position plus
// width, one more than QRect::right() returns. When the window doesn't fit, the right and bottom
// limits win over the left and top ones, so 1512 - 8 - 1600 gives -96.
TEST(SettingsPlacement, origin) {
    using PopoverPlacement::Screen;
    // 1512 wide with a 24-px top bar, and a second screen to its right with a bottom panel.
    const Screen laptop{{0, 0, 1512, 968}, {0, 24, 1512, 944}};
    // The first rectangle is the whole screen and the second the usable part, 40 px shorter for
    // the panel. The anchor at y 1044 lies within the panel, so the screen has to be found by the
    // whole rectangle and the window placed by the usable one.
    const Screen side{{1512, 0, 1920, 1080}, {1512, 0, 1920, 1040}};
    const struct {
        const char* what;
        std::optional<QRect> anchor;
        std::vector<Screen> screens;
        // Index into screens, used when there is no anchor or the anchor lies on none of them.
        std::size_t primary;
        QSize size;
        std::optional<QPoint> origin;
    } cases[] = {
        {"right edge under the anchor's, 8 below the top bar",
         QRect(1300, 0, 30, 24),
         {laptop},
         0,
         {700, 500},
         QPoint(630, 32)},
        {"near the left edge: 8 px in", QRect(20, 0, 30, 24), {laptop}, 0, {700, 500}, QPoint(8, 32)},
        {"too wide: right edge 8 px in, left beyond",
         QRect(1300, 0, 30, 24),
         {laptop},
         0,
         {1600, 500},
         QPoint(1512 - 8 - 1600, 32)},
        {"too tall: bottom 8 px above the bottom",
         QRect(1300, 0, 30, 24),
         {laptop},
         0,
         {700, 1000},
         QPoint(630, 968 - 8 - 1000)},
        {"no anchor: top-right of the primary's area",
         std::nullopt,
         {laptop, side},
         0,
         {700, 500},
         QPoint(1512 - 8 - 700, 32)},
        {"no anchor, the primary second in the list",
         std::nullopt,
         {laptop, side},
         1,
         {700, 500},
         QPoint(3432 - 8 - 700, 8)},
        {"anchor on the second screen",
         QRect(3000, 1044, 24, 36),
         {laptop, side},
         0,
         {700, 500},
         QPoint(3024 - 700, 8)},
        {"anchor on no screen: the primary, right edge still follows it",
         QRect(900, -200, 30, 24),
         {laptop},
         0,
         {700, 500},
         QPoint(230, 32)},
        {"no screen at all", std::nullopt, {}, 0, {700, 500}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SettingsPlacement::origin(c.anchor, c.screens, c.primary, c.size), c.origin);
    }
}

// move returns the full order of both groups, system tabs first, even when nothing moved or the
// stored text names just a few tabs. Tabs missing from the stored text follow the stored ones in
// default order. With "history" stored, the tools read history, leftBehind, projects and so on,
// and moving index 1 up gives leftBehind, history, projects.
TEST(TabOrder, moveWritesBothGroupsWhole) {
    const std::string defaultTools = "leftBehind,projects,agents,storage,apps,docker,history";
    const std::string defaultSystem =
        "overview,cpu,memory,gpu,neural,disk,network,battery,sensors,sound,bluetooth";
    const struct {
        const char* what;
        bool system;
        int index, offset;
        std::string stored, expected;
    } cases[] = {
        {"CPU up in the default order", true, 1, -1, "",
         "cpu,overview,memory,gpu,neural,disk,network,battery,sensors,sound,bluetooth," + defaultTools},
        {"the last system tab down: no change", true, 10, 1, "", defaultSystem + "," + defaultTools},
        {"a tool tab down keeps the stored system order", false, 0, 1, "memory,cpu,leftBehind,history",
         "memory,cpu,overview,gpu,neural,disk,network,battery,sensors,sound,bluetooth,"
         "history,leftBehind,projects,agents,storage,apps,docker"},
        {"a tool tab moved in a stored tool order", false, 1, -1, "history",
         defaultSystem + ",leftBehind,history,projects,agents,storage,apps,docker"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The index counts positions in the list as shown, after the missing tabs are filled in,
        // so that list is built first and passed in along with the stored text.
        const auto shown = orderedTabs(c.system ? MainTabs::systemTabs : MainTabs::toolTabs, c.stored);
        EXPECT_EQ(TabOrder::move(shown, c.index, c.offset, c.stored), c.expected);
    }
}

TEST(AboutTexts, versionLine) {
    EXPECT_EQ(AboutTexts::versionLine("1.3.0", ""), "Version 1.3.0");
    EXPECT_EQ(AboutTexts::versionLine("1.3.0", "4f2a9c1"), "Version 1.3.0 (4f2a9c1)");
}

// A step adds or subtracts 1 and then clamps to 1 through 15. canStep is true when the result
// differs from the value, which also covers values outside the range: 40 down becomes 39, is
// clamped to 15 and counts as a step. 0.2 down ends at 1, higher than it began. From 15 up nothing
// changes, so the step is refused.
TEST(StepperModel, stepsStayInRangeAndShowWholeNumbers) {
    const StepperModel grace{1, 15, 1};
    const struct {
        double value;
        int direction;
        double expected;
        bool can;
    } cases[] = {
        {5, 1, 6, true},     {5, -1, 4, true},   {15, 1, 15, false}, {1, -1, 1, false},
        {4.5, 1, 5.5, true}, {0.2, -1, 1, true}, {40, -1, 15, true}, {14.5, 1, 15, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " by " + std::to_string(c.direction));
        EXPECT_EQ(grace.stepped(c.value, c.direction), c.expected);
        EXPECT_EQ(grace.canStep(c.value, c.direction), c.can);
    }
    EXPECT_EQ(StepperModel::wholeText(4.9), "4");
    // The fraction is cut towards zero. Rounding down would give -3 here, and rounding to nearest
    // would turn 4.9 above into 5.
    EXPECT_EQ(StepperModel::wholeText(-2.7), "-2");
    EXPECT_EQ(StepperModel::wholeText(15), "15");
    EXPECT_EQ(StepperModel::spokenText(150.9, "percent"), "150 percent");
    // Without a unit the spoken text has no trailing space.
    EXPECT_EQ(StepperModel::spokenText(200, ""), "200");
}

namespace {

// Builds an item with just the fields these tests compare. The program stays unset, which the list
// shows as "No program", and the kind keeps its default, whose status reads "Loaded" or "Not
// loaded".
LaunchAgentItem agentItem(const std::string& label, bool loaded = false) {
    LaunchAgentItem item;
    item.label = label;
    item.url = "/home/dev/.config/systemd/user/" + label;
    item.loaded = loaded;
    return item;
}

} // namespace

// The status of an autostart entry is "Runs at login" whatever its loaded flag says, while the
// default kind reports the flag. An item disabled by Havlorn gets "enable" as its action and the
// badge.
TEST(LaunchAgentList, statusAndActionPerItem) {
    auto disabled = agentItem("sync.service");
    disabled.isDisabledByHavlorn = true;
    disabled.url += LaunchAgentScanner::disabledSuffix;
    auto autostart = agentItem("tool.desktop");
    autostart.kind = LaunchAgentItem::Kind::autostart;
    // The entry labelled ownEntry keeps its status but has an empty action, so the list offers no
    // way to disable it.
    auto own = agentItem(LaunchAgentListModel::ownEntry);
    own.kind = LaunchAgentItem::Kind::autostart;
    auto running = agentItem("a.service", true);
    running.program = "/usr/bin/syncd";
    const struct {
        LaunchAgentItem item;
        const char* status;
        const char* action;
        const char* program;
        bool disabledBadge;
    } cases[] = {
        {running, "Loaded", "disable", "/usr/bin/syncd", false},
        {agentItem("a.service", false), "Not loaded", "disable", "No program", false},
        {autostart, "Runs at login", "disable", "No program", false},
        {disabled, "Not loaded (disabled by Havlorn)", "enable", "No program", true},
        {own, "Runs at login", "", "No program", false},
    };
    for (const auto& c : cases) {
        LaunchAgentListModel model;
        model.setItems({c.item});
        const auto at = model.index(0);
        EXPECT_EQ(at.data(LaunchAgentListModel::StatusRole).toString(), c.status) << c.item.label;
        EXPECT_EQ(at.data(LaunchAgentListModel::ActionRole).toString(), c.action) << c.item.label;
        EXPECT_EQ(at.data(LaunchAgentListModel::ProgramRole).toString(), c.program) << c.item.label;
        EXPECT_EQ(at.data(LaunchAgentListModel::DisabledRole).toBool(), c.disabledBadge) << c.item.label;
    }
}

TEST(LaunchAgentList, aRescanOfTheSameItemsChangesOnlyTheRowsThatDiffer) {
    LaunchAgentListModel model;
    model.setItems({agentItem("a.service"), agentItem("b.service"), agentItem("c.service")});
    // The spies are attached after the first setItems, so the signals of the initial fill aren't
    // counted.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

    // The labels and their order are unchanged and only b.service differs. One dataChanged for row
    // 1 is expected and no reset, since a reset makes attached views drop their selection and
    // current item.
    model.setItems({agentItem("a.service"), agentItem("b.service", true), agentItem("c.service")});
    EXPECT_EQ(resets.count(), 0);
    // ASSERT protects the next line, which reads the first recorded signal. Its first argument is
    // the top left index of the changed range.
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes[0][0].toModelIndex().row(), 1);
    EXPECT_EQ(model.index(1).data(LaunchAgentListModel::StatusRole).toString(), "Loaded");

    // Another order, or another member, is a new list.
    model.setItems({agentItem("b.service", true), agentItem("a.service"), agentItem("c.service")});
    EXPECT_EQ(resets.count(), 1);
    model.setItems({agentItem("b.service", true), agentItem("a.service")});
    EXPECT_EQ(resets.count(), 2);
    EXPECT_EQ(model.rowCount(), 2);

    // Busy reaches every row, once.
    changes.clear();
    model.setBusy(true);
    model.setBusy(true);
    // The second setBusy(true) changes nothing and sends nothing. The first covers both rows with
    // a single signal.
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(model.index(1).data(LaunchAgentListModel::BusyRole).toBool());
}
