/*
 * Checks the look of the small parts of a row: chips, action tiles, the lock, the health dot, the
 * origin badge and the toast. Each function turns a state into colours, a symbol or a text without
 * drawing, so whole looks can be compared as values. Colours are mostly roles with an opacity; the
 * agents' badges use fixed RGB values that also depend on the window's appearance.
 */
#include "Havlorn/Model/RowKitModel.h"

#include <gtest/gtest.h>

using namespace havlorn;
using Health = PortHealthTracker::Health;

TEST(RowKitModel, chipAndTileColours) {
    EXPECT_EQ(chipColors(ChipStyle::port),
              (ForeBack{ColorRole::portOrange, ColorRef(ColorRole::portOrange, 0.15)}))
        << "port text on the same colour at 15 %";
    // Neutral is the one chip whose fill is a role of its own; the others tint their fill from a
    // role at 13 or 15 %.
    EXPECT_EQ(chipColors(ChipStyle::neutral), (ForeBack{ColorRole::secondary, ColorRole::track}));
    EXPECT_EQ(chipColors(ChipStyle::agent),
              (ForeBack{ColorRole::agentText, ColorRef(ColorRole::agent, 0.13)}));
    EXPECT_EQ(chipColors(ChipStyle::ok), (ForeBack{ColorRole::okText, ColorRef(ColorRole::ok, 0.15)}));
    EXPECT_EQ(actionTileColors(ActionTileStyle::neutral),
              (ForeBack{ColorRef(ColorRole::primary, 0.8), ColorRef(ColorRole::primary, 0.08)}));
    EXPECT_EQ(actionTileColors(ActionTileStyle::danger),
              (ForeBack{ColorRole::danger, ColorRef(ColorRole::danger, 0.16)}));
}

TEST(RowKitModel, lockTileLabels) {
    // The short label depends on the kind alone, whereas the tooltip needs the whole reason: a
    // user rule and a built-in default both read "Protected", and only the tooltip names Docker
    // Desktop.
    const struct {
        ProtectionReason reason;
        const char* shortLabel;
        const char* tooltip;
    } cases[] = {
        {ProtectionReason::userRule(ProtectedUserRule{}), "Protected",
         "Can't be killed: Protected by your rule"},
        {ProtectionReason::builtInDefault("Docker Desktop"), "Protected",
         "Can't be killed: Protected by default: Docker Desktop"},
        {ProtectionReason::systemProcess(), "System", "Can't be killed: System process"},
        {ProtectionReason::otherUser(), "Another user", "Can't be killed: Owned by another user"},
        {ProtectionReason::havlorn(), "Havlorn", "Can't be killed: Havlorn itself"},
        {ProtectionReason::frontmostApp(), "In use", "Can't be killed: The app you're using"},
        {ProtectionReason::loginShell(), "Your shell", "Can't be killed: Your terminal shell"},
        {ProtectionReason::unseenProcess(), "Unseen", "Can't be killed: Its process can't be seen"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lockShortLabel(c.reason.kind()), c.shortLabel);
        EXPECT_EQ(lockTooltip(c.reason), c.tooltip);
    }
}

TEST(RowKitModel, healthDotsAndPortChip) {
    EXPECT_EQ(healthDot(Health::responding), (HealthDotLook{ColorRole::statusGreen, true, "Responding"}));
    EXPECT_EQ(healthDot(Health::hung).text, "Hung: accepts connections but doesn't answer");
    EXPECT_EQ(healthDot(Health::tcpOnly).fill, ColorRef(ColorRole::secondary, 0.6));
    // An unknown state still carries a text, so "Not checked yet" is available although no dot is
    // visible.
    const auto unknown = healthDot(Health::unknown);
    EXPECT_FALSE(unknown.visible) << "keeps its place, draws nothing";
    EXPECT_EQ(unknown.text, "Not checked yet");
    EXPECT_EQ(portChipText(3000), ":3000");
    EXPECT_EQ(portChipText(65535), ":65535");
}

TEST(RowKitModel, originBadgeUsesTheAgentsColoursOnlyForExactNames) {
    // Text and fill are separate colours: the text is a lighter shade for the dark window, while
    // the fill is another RGB value at 18 %.
    const auto claude = originBadge(Origin::exact("Claude Code", {42, 1}), Appearance::dark);
    EXPECT_EQ(claude, (OriginBadgeLook{"Claude Code", ColorRef(Rgba{240, 165, 133, 1}),
                                       ColorRef(Rgba{217, 119, 87, 1}, 0.18)}));
    EXPECT_EQ(originBadge(Origin::exact("Claude Code", {42, 1}), Appearance::light).textColor,
              ColorRef(Rgba{132, 90, 73, 1}))
        << "darkened on a light window, same fill";
    // A likely origin puts "likely" before its text but is still coloured by the agent's name;
    // certainty does not change the colours.
    const auto likely = originBadge(Origin::likely("Cursor", Origin::environmentReason));
    EXPECT_EQ(likely.text, "likely Cursor");
    EXPECT_EQ(likely.fill, ColorRef(Rgba{120, 160, 255, 1}, 0.16));
    EXPECT_EQ(originBadge(Origin::exact("Codex", {1, 1})).fill.opacity, 0.14);

    const OriginBadgeLook secondary{"", ColorRole::secondary, ColorRef(ColorRole::secondary, 0.15)};
    // Names must match to the letter: "claude code" in lower case gets the same secondary colours
    // as an agent without colours of its own or no named agent at all.
    for (const Origin& o : {Origin::exact("claude code", {1, 1}), Origin::exact("Aider", {1, 1}),
                            Origin::unknownAgent(), Origin::orphanedDevServer()}) {
        auto look = originBadge(o, Appearance::light);
        EXPECT_EQ(look.text, o.label());
        // The label differs for each origin and is checked above, so it is cleared to compare the
        // colours with one expected look.
        look.text.clear();
        EXPECT_EQ(look, secondary) << o.label();
    }
}

TEST(RowKitModel, toastSymbolAndColourMatch) {
    // True selects the failure look. Symbol and colour come from the same call, so they cannot
    // drift apart.
    EXPECT_EQ(toastLook(true), (ToastLook{"exclamationmark.triangle.fill", ColorRole::danger}));
    EXPECT_EQ(std::string(toastLook(false).symbol), "checkmark.circle.fill");
    EXPECT_EQ(toastLook(false).color, ColorRef(ColorRole::systemGreen));
}
