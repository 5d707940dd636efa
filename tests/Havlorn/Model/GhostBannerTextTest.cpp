/*
 * Checks the banner's title, detail, tint, symbol and stop-all flag for several lists of ghosts,
 * then for an empty list and for a memory sum too large for 64 bits.
 */
#include "Havlorn/Model/GhostBannerText.h"

#include "Havlorn/Model/support/PopoverFixtures.h"

#include <gtest/gtest.h>

using namespace havlorn;
using test::ghost;

// The detail joins two optional parts, who left the ghosts and what stopping them frees. Two
// ghosts of 1024 bytes give "2 KB", and ports 5173, 3000 and 3000 become "3000, 5173".
TEST(GhostBannerText, allClearAndCountedForms) {
    const auto claude = Origin::exact("Claude Code", {900, 1});
    const auto codex = Origin::likely("Codex", Origin::environmentReason);
    const struct {
        const char* what;
        std::vector<Ghost> ghosts;
        std::string title;
        std::string detail;
    } cases[] = {
        {"one ghost of one agent, nothing to free",
         {ghost(1, claude)},
         "1 process left behind",
         "From Claude Code. "},
        {"two of the same agent name it once",
         {ghost(1, claude, 1024), ghost(2, claude, 1024)},
         "2 processes left behind",
         "From Claude Code. Stopping these frees 2 KB."},
        {"agents sorted, ports merged and ascending",
         {ghost(1, codex, 0, {5173, 3000}), ghost(2, claude, 0, {3000}), ghost(3, Origin::unknownAgent())},
         "3 processes left behind",
         "1 from Claude Code, 1 from Codex and 1 from an unknown agent. Stopping these frees ports 3000, "
         "5173."},
        {"orphaned dev servers only, nothing held", {ghost(1), ghost(2)}, "2 processes left behind", ""},
    };
    // Tint, symbol and the stop-all flag do not depend on who left the ghosts or what they hold.
    for (const auto& c : cases) {
        const auto text = ghostBannerText(c.ghosts);
        EXPECT_EQ(text.title, c.title) << c.what;
        EXPECT_EQ(text.detail, c.detail) << c.what;
        EXPECT_TRUE(text.stopAll) << c.what;
        EXPECT_EQ(text.tint, ColorRole::warn) << c.what;
        EXPECT_EQ(text.symbol, "exclamationmark.triangle.fill") << c.what;
    }

    EXPECT_EQ(ghostBannerText({}), (GhostBannerText{"checkmark.seal.fill", ColorRole::ok, "All clear",
                                                    "Nothing left behind by any AI agent you run.", false}));
    // Orphaned dev servers add no agent sentence, so text here can only come from the freed
    // memory.
    const auto huge = ghost(1, Origin::orphanedDevServer(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_FALSE(ghostBannerText({huge, huge}).detail.empty()) << "the byte sum saturates";
}
