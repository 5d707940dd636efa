/*
 * Checks the colour each listed role gets in the light and the dark appearance, and that roles
 * without a fixed colour report none. A table holds both expected values side by side, and one
 * loop asks fixedColor for each.
 */
#include "Havlorn/Model/ColorRole.h"

#include <gtest/gtest.h>

using namespace havlorn;

TEST(ColorRole, appearanceSwitchesTheDynamicRolesAndLeavesTheFixedOnes) {
    // Channels run from 0 to 255, alpha from 0 to 1. A row with two equal colours states that the
    // role ignores the appearance: ok stays 47, 168, 58, while okText goes from 42, 138, 53 to the
    // brighter 92, 196, 104.
    const struct {
        ColorRole role;
        Rgba light;
        Rgba dark;
    } cases[] = {
        {ColorRole::cardFill, {0, 0, 0, 0.035}, {255, 255, 255, 0.05}},
        {ColorRole::cardStroke, {0, 0, 0, 0.08}, {255, 255, 255, 0.08}},
        {ColorRole::track, {0, 0, 0, 0.07}, {255, 255, 255, 0.10}},
        {ColorRole::hoverFill, {0, 0, 0, 0.07}, {255, 255, 255, 0.10}},
        {ColorRole::accent, {139, 123, 255, 1}, {198, 184, 255, 1}},
        {ColorRole::ghost, {139, 123, 255, 1}, {198, 184, 255, 1}},
        {ColorRole::lavender, {139, 123, 255, 1}, {198, 184, 255, 1}},
        {ColorRole::agent, {126, 58, 214, 1}, {126, 58, 214, 1}},
        {ColorRole::container, {8, 145, 178, 1}, {8, 145, 178, 1}},
        {ColorRole::ok, {47, 168, 58, 1}, {47, 168, 58, 1}},
        {ColorRole::warn, {232, 116, 61, 1}, {232, 116, 61, 1}},
        {ColorRole::danger, {232, 70, 61, 1}, {232, 70, 61, 1}},
        {ColorRole::statusGreen, {50, 215, 75, 1}, {50, 215, 75, 1}},
        {ColorRole::statusAmber, {255, 179, 64, 1}, {255, 179, 64, 1}},
        {ColorRole::portOrange, {212, 98, 43, 1}, {212, 98, 43, 1}},
        {ColorRole::okText, {42, 138, 53, 1}, {92, 196, 104, 1}},
        {ColorRole::agentText, {126, 58, 214, 1}, {183, 148, 240, 1}},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so the role's name is printed to tell which
    // row failed.
    for (const auto& c : cases) {
        EXPECT_EQ(fixedColor(c.role, Appearance::light), c.light) << toString(c.role);
        EXPECT_EQ(fixedColor(c.role, Appearance::dark), c.dark) << toString(c.role);
    }
    // These yield no value instead of a default colour, so callers must handle the empty optional.
    for (ColorRole r :
         {ColorRole::primary, ColorRole::secondary, ColorRole::quaternary, ColorRole::windowBackground})
        EXPECT_EQ(fixedColor(r, Appearance::dark), std::nullopt) << toString(r);
}
