// The big-file finder's texts and chip layout: counts and their nouns, the
// duration's one decimal, the selection line, the progress lines (sliver,
// "Starting", grouped against plain counts, scopes in walking order), a
// row's folder line, and the chips' one- or two-line arrangement.
#include "Havlorn/Model/BigFiles/BigFilesTexts.h"

#include <gtest/gtest.h>

namespace havlorn {
namespace {

namespace T = BigFilesTexts;
using S = BigFileScope;

TEST(BigFilesTexts, ResultsConfirmAndClearedTexts) {
    struct Case {
        std::string got, want;
    };
    // Sizes use decimal units, so 1'500'000'000 bytes read as 1.5 GB. A missing duration prints as
    // 0.0, the same as 0.04 after rounding, and 12.34 becomes 12.3. With nothing selected the
    // label offers the action "Select all" instead of a count.
    const std::vector<Case> cases = {
        {T::resultsTitle(0, BigFileThreshold::mb300), "No files over 300 MB"},
        {T::resultsTitle(1, BigFileThreshold::gb1), "1 file over 1 GB"},
        {T::resultsTitle(2, BigFileThreshold::mb100), "2 files over 100 MB"},
        {T::resultsSummary(0, std::nullopt), "0 KB total, found in 0.0 s"},
        {T::resultsSummary(1'500'000'000, 12.34), "1.5 GB total, found in 12.3 s"},
        {T::resultsSummary(400'000'000, 0.04), "400 MB total, found in 0.0 s"},
        {T::selectionLabel(0, 0), "Select all"},
        {T::selectionLabel(2, 1'250'000'000), "2 selected, 1.25 GB"},
        {T::confirmTitle(1), "Move 1 file to Trash?"},
        {T::confirmTitle(5), "Move 5 files to Trash?"},
        {T::confirmBody(900'000'000),
         "This frees 900 MB. Files stay in the Trash until you empty it, so you can undo right after."},
        {T::clearedHeadline(350'000'000), "350 MB cleared"},
        {T::clearedLine(1), "1 file moved to Trash"},
        {T::clearedLine(0), "0 files moved to Trash"},
        {T::quickSearch(BigFileThreshold::mb300), "Show me files over 300 MB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want);
}

TEST(BigFilesTexts, ProgressLines) {
    // Scopes in walking order whatever order they were chosen in; Movies is titled Videos.
    EXPECT_EQ(T::progressHeadline(BigFileThreshold::mb300, {S::home, S::downloads}),
              "Files over 300 MB in Downloads, Home");
    // Dev caches come first although Movies was passed first.
    EXPECT_EQ(T::progressHeadline(BigFileThreshold::gb1, {S::movies, S::devCaches}),
              "Files over 1 GB in Dev caches, Videos");
    // No value yet and a true 0 both give the sliver, so the bar is never quite empty at the
    // start. The larger values tried pass through unchanged.
    EXPECT_EQ(T::progressValue(std::nullopt), T::progressSliver);
    EXPECT_EQ(T::progressValue(0.0), T::progressSliver);
    EXPECT_EQ(T::progressValue(0.5), 0.5);
    EXPECT_EQ(T::progressValue(1.0), 1.0);
    EXPECT_EQ(T::progressFolder(""), "Starting");
    EXPECT_EQ(T::progressFolder("~/Downloads"), "In ~/Downloads");
    EXPECT_EQ(T::filesChecked(1234, "en_US"), "1,234 files checked");
    EXPECT_EQ(T::filesChecked(1234, "de_DE"), "1.234 files checked");
    // This count takes no locale and stays ungrouped, unlike the files checked above.
    EXPECT_EQ(T::foundSoFar(1234), "1234 found so far");
}

TEST(BigFilesTexts, FolderLineAndLastScan) {
    const Timestamp now = Timestamp::fromSecondsSince1970(1'800'000'000);
    const std::string home = "/home/ada";
    struct Case {
        BigFile file;
        std::string want;
    };
    // Home is shortened only at a folder boundary: /home/adam starts with the letters of /home/ada
    // but is another folder and stays in full. A file directly in home gives a bare "~". The date
    // and its dot appear only when the file has a time.
    const std::vector<Case> cases = {
        {{"/home/ada/Downloads/a.iso", 1, std::nullopt}, "~/Downloads"},
        {{"/home/ada/a.iso", 1, std::nullopt}, "~"},
        {{"/home/adam/a.iso", 1, std::nullopt}, "/home/adam"},
        {{"/srv/a.iso", 1, now - 2 * 86400}, "/srv \u00B7 2 days ago"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(T::folderLine(c.file, home, now, "en_US"), c.want) << c.file.path;
    EXPECT_EQ(T::lastScan(std::nullopt, now, "en_US"), "Last scan: never");
    // 300 seconds are 5 minutes.
    EXPECT_EQ(T::lastScan(now - 300, now, "en_US"), "Last scan: 5 minutes ago");
}

TEST(BigFilesTexts, ChipsStandOnOneLineOrThreeOverTheRest) {
    // Copies the scopes in their declared order, which the expected rows below depend on.
    const std::vector<S> five(allBigFileScopes.begin(), allBigFileScopes.end());
    EXPECT_EQ(T::chipRows(five, true).rows, (std::vector<std::vector<S>>{five}));
    // When one line is too narrow, the first three chips go on top and the rest below.
    EXPECT_EQ(T::chipRows(five, false).rows,
              (std::vector<std::vector<S>>{{S::downloads, S::home, S::devCaches}, {S::desktop, S::movies}}));
    // With three chips or fewer the second row is still there, but empty, so the two-line form
    // keeps two rows.
    EXPECT_EQ(T::chipRows({S::home, S::desktop}, false).rows,
              (std::vector<std::vector<S>>{{S::home, S::desktop}, {}}));

    // Widths 50, 40, 60 with 6 between: 162 wide on one line.
    const std::vector<int> widths = {50, 40, 60};
    // The sum is 50 + 40 + 60 plus two gaps of 6, and an exact fit counts as fitting.
    EXPECT_TRUE(T::fitsOneLine(widths, 6, 162));
    EXPECT_FALSE(T::fitsOneLine(widths, 6, 161));
    // No chips means no gaps either, so even a width of 0 is enough.
    EXPECT_TRUE(T::fitsOneLine({}, 6, 0));
}

} // namespace
} // namespace havlorn
