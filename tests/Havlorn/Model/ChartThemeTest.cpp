/*
 * Checks that a stored setting picks the chart colour set and the figure design by exact spelling,
 * that the palette's words come out as opaque colours, and that names, titles and point sizes
 * hold. Tests of the stored path put a StoredValues on the stack and edit its map between calls;
 * the others pass the value or the set directly.
 */
#include "Havlorn/Model/ChartTheme.h"
#include "Havlorn/Model/StoredDefaults.h"
#include "Havlorn/Model/Typography.h"

#include <gtest/gtest.h>

#include <map>

using namespace havlorn;
using ChartTheme::Role;
using ChartTheme::Set;

namespace {

// Stands in for the user defaults; restores the file reader afterwards.
struct StoredValues {
    // The transparent std::less<> lets find() take the reader's string_view key without building a
    // std::string.
    std::map<std::string, std::string, std::less<>> values;
    StoredValues() {
        // The reader captures this, so the object has to stay where it was built for as long as
        // the reader is installed.
        storedDefaults::setReader([this](std::string_view key) -> std::optional<std::string> {
            auto it = values.find(key);
            if (it == values.end()) return std::nullopt;
            return it->second;
        });
    }
    // Runs before the map is destroyed, so the installed reader never outlives the values it looks
    // up.
    ~StoredValues() { storedDefaults::setReader({}); }
};

// Takes 0xRRGGBB; each cast keeps the low eight bits. 0xC98500 gives 0xC9, 0x85, 0x00, that is
// 201, 133, 0.
Rgba hex(std::uint32_t word) {
    return {static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 8),
            static_cast<std::uint8_t>(word), 1.0};
}

} // namespace

TEST(ChartTheme, storedValueChoosesTheSetByExactMatchOnly) {
    const struct {
        std::optional<std::string> stored;
        Set expected;
    } cases[] = {
        {std::nullopt, Set::standard},
        {"", Set::standard},
        {"default", Set::standard},
        {"colourBlind", Set::colourBlind},
        {"ColourBlind", Set::standard},
        {"colorBlind", Set::standard},
        {"calm", Set::calm},
        {"Calm", Set::standard},
        {" calm", Set::standard},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChartTheme::current(c.stored), c.expected) << c.stored.value_or("<none>");
}

TEST(ChartTheme, colourOfARoleFollowsTheStoredSetAtEveryCall) {
    StoredValues stored;
    EXPECT_EQ(ChartTheme::color(Role::cpu), hex(0x2A78D6));
    EXPECT_EQ(ChartTheme::color(Role::heat), hex(0xE8743D));
    // No reload between the edit and the next call: a colour set cached on first use would fail
    // here.
    stored.values["customize.theme"] = "colourBlind";
    EXPECT_EQ(ChartTheme::color(Role::network), hex(0x009E73));
    // One letter's case off falls back to the standard set, whose network green 0x199E70 is close
    // to the colour-blind 0x009E73 but not equal.
    stored.values["customize.theme"] = "colourblind";
    EXPECT_EQ(ChartTheme::color(Role::network), hex(0x199E70));
    stored.values["customize.theme"] = "calm";
    EXPECT_EQ(ChartTheme::color(Role::memory), hex(0x8C7FC0));
    stored.values["customize.theme"] = "Calm";
    EXPECT_EQ(ChartTheme::color(Role::memory), hex(0x6B5BD6));
}

TEST(ChartTheme, everyEntryIsOpaqueWithTheTableBytes) {
    // Pinned in decimal, apart from hex() and the palette, which the loop below relies on for its
    // expected values.
    EXPECT_EQ(ChartTheme::color(Role::disk, Set::standard), (Rgba{201, 133, 0, 1.0}));
    for (Set s : ChartTheme::allSets)
        for (Role r : ChartTheme::allRoles) {
            const Rgba c = ChartTheme::color(r, s);
            EXPECT_EQ(c.alpha, 1.0);
            // The palette is indexed by set, then role, so the enumerators' numbers must match the
            // order of its rows and columns.
            EXPECT_EQ(c, hex(ChartTheme::palette[static_cast<int>(s)][static_cast<int>(r)]));
        }
}

TEST(ChartTheme, rawValuesAndTitles) {
    EXPECT_EQ(ChartTheme::roleFromString("temperature"), std::nullopt);
    EXPECT_EQ(ChartTheme::roleFromString("heat"), Role::heat);
    EXPECT_EQ(ChartTheme::setFromString("colourBlind"), Set::colourBlind);
    EXPECT_EQ(ChartTheme::toString(Set::standard), "default");
    EXPECT_EQ(ChartTheme::title(Set::colourBlind), "Colour-blind safe");
    std::string order;
    for (Role r : ChartTheme::allRoles)
        order += std::string(ChartTheme::toString(r)) + " ";
    // One string pins both the order and the number of roles; the trailing space comes from the
    // loop.
    EXPECT_EQ(order, "cpu memory gpu disk network heat ");
}

TEST(Typography, stylesAndFigureDesign) {
    EXPECT_EQ(pointSize(TextStyle::body), 13);
    EXPECT_EQ(pointSize(TextStyle::headline), 13);
    for (TextStyle s : {TextStyle::caption2, TextStyle::caption, TextStyle::footnote})
        EXPECT_EQ(pointSize(s), 10);
    EXPECT_EQ(pointSize(TextStyle::largeTitle), 26);

    StoredValues stored;
    EXPECT_EQ(figureDesign(), FigureDesign::standard);
    // An unknown spelling gives the standard design, the same as no stored value.
    stored.values["customize.font"] = "Rounded";
    EXPECT_EQ(figureDesign(), FigureDesign::standard);
    stored.values["customize.font"] = "rounded";
    EXPECT_EQ(figureDesign(), FigureDesign::rounded);
    stored.values["customize.font"] = "monospaced";
    EXPECT_EQ(figureDesign(), FigureDesign::monospaced);
}
