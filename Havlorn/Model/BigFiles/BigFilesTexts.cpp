/*
 * Builds the sentences the big-file finder shows, from plain values passed in, and decides how its
 * scope chips wrap. The small files() and bytes() helpers feed most of the longer lines, so
 * plurals and sizes read the same in the results, the confirmation and the cleared summary. Time
 * and locale come in as arguments, which keeps the output repeatable for the same input.
 */
#include "Havlorn/Model/BigFiles/BigFilesTexts.h"

#include "HavlornCore/disk/HomePath.h"
#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/widget-feed/ByteCountFormatter.h"

#include <algorithm>
#include <numeric>

namespace havlorn::BigFilesTexts {

std::string files(std::int64_t n) { return text::counted(n, "file"); }

// A negative size counts as 0; cast straight to unsigned it would turn into a huge number.
std::string bytes(std::int64_t n) { return ByteCountFormatter::fileString(n < 0 ? 0 : std::uint64_t(n)); }

std::string resultsTitle(std::size_t count, BigFileThreshold threshold) {
    const std::string over = " over " + std::string(title(threshold));
    if (count == 0) return "No files" + over;
    return files(std::int64_t(count)) + over;
}

std::string resultsSummary(std::int64_t totalBytes, std::optional<double> duration) {
    return bytes(totalBytes) + " total, found in " + text::formatFixed(duration.value_or(0), 1) + " s";
}

std::string selectionLabel(std::size_t selected, std::int64_t selectedBytes) {
    if (selected == 0) return "Select all";
    return std::to_string(selected) + " selected, " + bytes(selectedBytes);
}

std::string confirmTitle(std::size_t count) { return "Move " + files(std::int64_t(count)) + " to Trash?"; }

// The parameter is `n`, not `bytes` as in the header, because that name would hide the bytes()
// function called here.
std::string confirmBody(std::int64_t n) {
    return "This frees " + bytes(n) +
           ". Files stay in the Trash until you empty it, so you can undo right after.";
}

std::string clearedHeadline(std::int64_t n) { return bytes(n) + " cleared"; }

std::string clearedLine(int count) { return files(count) + " moved to Trash"; }

std::string quickSearch(BigFileThreshold threshold) {
    return "Show me files over " + std::string(title(threshold));
}

std::string lastScan(std::optional<Timestamp> at, Timestamp now, const std::string& localeID) {
    return "Last scan: " + (at ? text::relativeDate(*at, now, localeID) : std::string("never"));
}

std::string progressHeadline(BigFileThreshold threshold, const std::set<BigFileScope>& scopes) {
    std::string list;
    // Walks the fixed list of scopes and not the set, so the names follow the walking order
    // whatever order the set sorts them in.
    for (const BigFileScope scope : allBigFileScopes) {
        if (!scopes.contains(scope)) continue;
        if (!list.empty()) list += ", ";
        list += title(scope);
    }
    return "Files over " + std::string(title(threshold)) + " in " + list;
}

double progressValue(std::optional<double> fraction) {
    // No fraction or 0.01 gives 0.03, the sliver; 1.4 is cut to 1.0.
    return std::clamp(std::max(progressSliver, fraction.value_or(0)), 0.0, 1.0);
}

std::string progressFolder(const std::string& folder) { return folder.empty() ? "Starting" : "In " + folder; }

std::string filesChecked(std::int64_t n, const std::string& localeID) {
    return text::formatGrouped(n, localeID) + " files checked";
}

std::string foundSoFar(std::int64_t n) { return std::to_string(n) + " found so far"; }

std::string folderLine(const BigFile& file, const std::string& home, Timestamp now,
                       const std::string& localeID) {
    // Folder names come from the disk and can hold odd characters, so the path goes through
    // terminalSafe before it joins the line.
    std::string line = text::terminalSafe(HomePath::display(file.folder(), home));
    if (file.modified) line += " \u00B7 " + text::relativeDate(*file.modified, now, localeID);
    return line;
}

ChipRows chipRows(const std::vector<BigFileScope>& scopes, bool oneLine) {
    if (oneLine) return {{scopes}};
    // Five chips split into 3 and 2. With three or fewer the second row is still there, but empty.
    const auto split = std::min<std::size_t>(3, scopes.size());
    return {{std::vector<BigFileScope>(scopes.begin(), scopes.begin() + std::ptrdiff_t(split)),
             std::vector<BigFileScope>(scopes.begin() + std::ptrdiff_t(split), scopes.end())}};
}

bool fitsOneLine(const std::vector<int>& chipWidths, int spacing, int available) {
    // Returns before size() - 1, which would wrap around for an empty list.
    if (chipWidths.empty()) return true;
    // Gaps lie only between chips: widths 80, 90 and 70 with spacing 6 need 240 + 12 = 252, which
    // fits 252 but not 251.
    const int width =
        std::accumulate(chipWidths.begin(), chipWidths.end(), 0) + spacing * int(chipWidths.size() - 1);
    return width <= available;
}

} // namespace havlorn::BigFilesTexts
