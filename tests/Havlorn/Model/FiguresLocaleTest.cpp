// Figures read the same under a locale whose decimal mark is a comma: the
// application sets the user's locale at start, and a German user saw
// "9,6 Mbps" beside "1.2 MB/s". The locale is built from Debian's sources
// into a temporary folder, so the machine needs no locale installed.
#include "Havlorn/Model/Docker/DockerViews.h"
#include "Havlorn/Model/History/HistoryTexts.h"
#include "Havlorn/Model/ValueTexts.h"
#include "Havlorn/Model/Vitals/AppTableRows.h"
#include "Havlorn/Model/VitalsText.h"
#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/widget-feed/ByteCountFormatter.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace havlorn;

namespace {

class GermanNumbers : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/havlorn-locale-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
        const std::string build =
            "localedef -i de_DE -f UTF-8 " + (folder_ / "de_DE.UTF-8").string() + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(build.c_str()), 0) << "localedef could not build de_DE.UTF-8 (package locales)";
        ::setenv("LOCPATH", folder_.c_str(), 1);
        ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
        char probe[16];
        std::snprintf(probe, sizeof probe, "%.1f", 9.6);
        ASSERT_STREQ(probe, "9,6") << "the C library does not use the comma: the test would prove nothing";
    }
    void TearDown() override {
        std::setlocale(LC_NUMERIC, "C");
        ::unsetenv("LOCPATH");
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    std::filesystem::path folder_;
};

} // namespace

TEST_F(GermanNumbers, everyFigureKeepsItsPoint) {
    KillLogEntry entry;
    entry.time = Timestamp::fromMicrosSince1970(1'767'225'600'250'000);
    entry.pid = 42;
    const struct {
        std::string text;
        const char* expected;
    } cases[] = {
        {networkRateText(1'200'000, true), "9.6 Mbps"},
        {networkRateText(1'200'000, false), "1.2 MB/s"},
        {powerText(14.66), "14.7 W"},
        {DockerText::percent(12.34), "12.3%"},
        {DockerText::megabyteLabel(12.9), "12 MB"},
        {AppColumns::text(AppColumn::cpu, 7.25, false), "7.2%"},
        {ByteCountFormatter::memoryString(1'288'490'189), "1.2 GB"},
        {text::formatPrinted("%.2f W", 0.5), "0.50 W"},
        {KillLogTexts::entryId(entry), "1767225600.250000-42"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, c.expected);
}
