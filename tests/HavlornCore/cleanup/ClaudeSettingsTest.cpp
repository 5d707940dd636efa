// Reading Claude Code's chat retention without following links or reading
// more than the limit.
#include "HavlornCore/cleanup/ClaudeSettings.h"
#include "HavlornCore/support/TrashTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <limits>

namespace havlorn {
namespace {

using test::writeFile;

TEST(ClaudeSettingsTest, readsTheNumberAndRefusesEverythingElse) {
    // A fraction is cut off, so 7.9 gives 7, and true counts as 1. Numbers beyond the range stop
    // at its ends: 18446744073709551615 fits 64 bits only without a sign and becomes the maximum.
    // A number in quotes is text and gives nothing, like null.
    const struct {
        std::string text;
        std::optional<std::int64_t> days;
    } cases[] = {
        {R"({"cleanupPeriodDays": 7})", 7},
        {R"({"cleanupPeriodDays": 7.9})", 7},
        {R"({"cleanupPeriodDays": -3})", -3},
        {R"({"cleanupPeriodDays": true})", 1},
        {R"({"cleanupPeriodDays": 1e300})", std::numeric_limits<std::int64_t>::max()},
        {R"({"cleanupPeriodDays": -1e300})", std::numeric_limits<std::int64_t>::min()},
        {R"({"cleanupPeriodDays": 18446744073709551615})", std::numeric_limits<std::int64_t>::max()},
        {R"({"cleanupPeriodDays": "7"})", std::nullopt},
        {R"({"cleanupPeriodDays": null})", std::nullopt},
        {R"({})", std::nullopt},
        {R"([7])", std::nullopt},
        {R"({"other": 7})", std::nullopt},
        {"not json", std::nullopt},
        {"", std::nullopt},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        // The same file is written anew each round. The call gets the folder and finds
        // settings.json in it.
        writeFile(dir / "settings.json", c.text);
        EXPECT_EQ(ClaudeSettings::cleanupPeriodDays(dir.path().string()), c.days) << c.text;
    }
    EXPECT_EQ(ClaudeSettings::cleanupPeriodDays((dir / "missing").string()), std::nullopt);
}

TEST(ClaudeSettingsTest, sizeLimitLinksAndSpecialFiles) {
    test::TempDir dir;
    const std::string body = R"({"cleanupPeriodDays": 9})";
    // Trailing spaces are valid JSON, so only the length changes. size must not be below the 24
    // characters of body, or the subtraction would wrap around.
    const auto padded = [&](std::size_t size) { return body + std::string(size - body.size(), ' '); };
    writeFile(dir / "settings.json", padded(65536));
    EXPECT_EQ(ClaudeSettings::cleanupPeriodDays(dir.path().string()), 9);
    // One byte over the limit gives nothing, although the first 65,536 bytes alone would parse to
    // 9: the file is refused, not cut.
    writeFile(dir / "settings.json", padded(65537));
    EXPECT_EQ(ClaudeSettings::cleanupPeriodDays(dir.path().string()), std::nullopt);

    test::TempDir linked;
    writeFile(dir / "real.json", body);
    // The target is small and valid, so only the link can explain the missing value.
    std::filesystem::create_symlink(dir / "real.json", linked / "settings.json");
    EXPECT_EQ(ClaudeSettings::cleanupPeriodDays(linked.path().string()), std::nullopt);

    test::TempDir fifo;
    // Opening a pipe for reading normally waits until someone writes to it, and here nobody does.
    ASSERT_EQ(::mkfifo((fifo / "settings.json").c_str(), 0600), 0);
    EXPECT_EQ(ClaudeSettings::cleanupPeriodDays(fifo.path().string()), std::nullopt); // returns, never blocks
}

TEST(ClaudeSettingsTest, snippetIsTheBareKeyAndNumber) {
    EXPECT_EQ(ClaudeSettings::snippet(30), "\"cleanupPeriodDays\": 30");
    // 19 characters for the quoted key, two for the colon and space and two for the number; no
    // brace, comma or line break is added.
    EXPECT_EQ(ClaudeSettings::snippet(30).size(), 23u);
    EXPECT_EQ(ClaudeSettings::snippet(-1), "\"cleanupPeriodDays\": -1");
}

} // namespace
} // namespace havlorn
