// The big-file finder's texts and small layout rules, as pure functions of
// the model's values: the results header and selection line, the
// confirmation and cleared summaries, the progress lines, a row's folder
// line, and the two arrangements of the scope chips.
// Thread-safe: pure functions.
#pragma once

#include "Havlorn/Model/ColorRole.h"
#include "HavlornCore/cleanup/BigFile.h"
#include "HavlornCore/cleanup/BigFileScanner.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace havlorn::BigFilesTexts {

// The red of the controls that move files to the Trash.
inline constexpr Rgba dangerRed{229, 72, 77, 1.0};

// "1 file", "2 files", "0 files".
std::string files(std::int64_t n);
// The file style of the byte formatter ("1.5 GB").
std::string bytes(std::int64_t n);

// "3 files over 300 MB", or "No files over 300 MB" when none.
std::string resultsTitle(std::size_t count, BigFileThreshold threshold);
// "1.2 GB total, found in 12.3 s"; the duration is the last scan's (0 without one).
std::string resultsSummary(std::int64_t totalBytes, std::optional<double> duration);
// "Select all" with nothing ticked, else "2 selected, 1.5 GB".
std::string selectionLabel(std::size_t selected, std::int64_t selectedBytes);

std::string confirmTitle(std::size_t count);     // "Move 2 files to Trash?"
std::string confirmBody(std::int64_t bytes);     // "This frees 1.5 GB. Files stay …"
std::string clearedHeadline(std::int64_t bytes); // "1.5 GB cleared"
std::string clearedLine(int count);              // "2 files moved to Trash"

// "Show me files over 300 MB".
std::string quickSearch(BigFileThreshold threshold);
// "Last scan: 5 minutes ago", or "Last scan: never".
std::string lastScan(std::optional<Timestamp> at, Timestamp now, const std::string& localeID);
// "Files over 300 MB in Downloads, Home": the scopes in their walking order.
std::string progressHeadline(BigFileThreshold threshold, const std::set<BigFileScope>& scopes);
// The bar's value: the report's fraction, never below a visible sliver.
double progressValue(std::optional<double> fraction);
inline constexpr double progressSliver = 0.03;
// "In ~/Downloads", or "Starting" before the first folder.
std::string progressFolder(const std::string& folder);
// "12,345 files checked" (locale grouping) and "1234 found so far" (plain).
std::string filesChecked(std::int64_t n, const std::string& localeID);
std::string foundSoFar(std::int64_t n);

// A row's second line: the folder in its "~" form and, when the file has a
// modification time, " · " and how long ago.
std::string folderLine(const BigFile& file, const std::string& home, Timestamp now,
                       const std::string& localeID);

// The scope chips on one line, or the first three over the rest.
struct ChipRows {
    std::vector<std::vector<BigFileScope>> rows;
    bool operator==(const ChipRows&) const = default;
};
ChipRows chipRows(const std::vector<BigFileScope>& scopes, bool oneLine);
// One line when its width (chips and 6-px gaps) fits the width offered.
bool fitsOneLine(const std::vector<int>& chipWidths, int spacing, int available);

} // namespace havlorn::BigFilesTexts
