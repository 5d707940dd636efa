// Texts of the storage panes that several views share: why a place was not
// scanned (the treemap's tiles and card, the workspace's list), and the
// banners over the overview (which show and the scanning line).
// Thread-safe: pure functions.
#pragma once

#include "HavlornCore/cleanup/DiskHistory.h"
#include "HavlornCore/disk/DiskScanOptions.h"
#include "HavlornCore/disk/DiskScanResult.h"
#include "HavlornCore/disk/DiskSize.h"
#include "HavlornCore/vitals/HostVitals.h"

#include <functional>
#include <optional>
#include <string>

namespace havlorn::NotScannedText {

std::string reason(NotScanned::Reason reason);
// A not-scanned tile's size line.
inline constexpr const char* sizeLine = "not scanned";
// "Not scanned: " and the reason of the place at `path`; none when the
// result does not list it.
std::optional<std::string> cardLine(const std::string& path, const DiskScanResult& result);

} // namespace havlorn::NotScannedText

namespace havlorn {

// How a text writes its sizes: DiskSize::text where it is shown,
// DiskSize::spoken where a screen reader reads it.
using SizeWriter = std::string (*)(std::uint64_t);

// Which banners show over the overview, in this order: scanning, partial,
// unreadable, the history warning.
struct StorageBannerFlags {
    bool scanning = false;
    bool partial = false;
    bool unreadable = false;
    std::optional<std::string> warning;
    std::string scanningText;
    bool operator==(const StorageBannerFlags&) const = default;

    static StorageBannerFlags of(bool scanning, const std::optional<DiskScanProgress>& progress,
                                 const std::optional<DiskScanResult>& result,
                                 const std::optional<std::string>& historyWarning);
    // "Scanning ~/.cache… 1.2 GB so far", or "Scanning…" before the first report.
    static std::string scanningTextOf(const std::optional<DiskScanProgress>& progress,
                                      SizeWriter size = DiskSize::text);
    bool any() const { return scanning || partial || unreadable || warning.has_value(); }
    double topPadding() const { return any() ? 8 : 0; }

    static constexpr const char* partialText =
        "Partial scan: Havlorn stopped before the end. Scan again for full totals.";
    static constexpr const char* unreadableText =
        "Some folders couldn't be read, so their sizes are lower than they are.";
};

} // namespace havlorn

namespace havlorn {

// The last row of the popover's Disk tab: an invitation to scan, or the
// space the last scan found safe to clear and a way to it.
struct FindSpaceRowModel {
    std::string text;
    std::string button;
    // The button starts a scan before it opens the storage page.
    bool scans = false;
    bool operator==(const FindSpaceRowModel&) const = default;
    static FindSpaceRowModel of(const std::optional<DiskScanResult>& result);
};

} // namespace havlorn

namespace havlorn {

// The overview's header card: the safe total as a figure with its caption,
// the growth and Trash pills, one sentence of totals and the capacity line.
struct SummaryHeaderModel {
    std::uint64_t safe = 0;
    std::string figure;
    std::string caption;
    std::string sentence;
    std::optional<std::string> growth;
    // The growth pill's arrow: up for a grown total, down for a shrunk one.
    bool grew = false;
    std::optional<std::string> trash;
    std::optional<std::string> capacityLine;
    bool operator==(const SummaryHeaderModel&) const = default;

    // `day` writes a date as day and short month in the user's order;
    // `volume` is the reading of the file system that holds the home folder.
    static SummaryHeaderModel of(const DiskScanResult& result,
                                 const std::optional<DiskHistory::Growth>& growth,
                                 const std::optional<HostVitals::Disk>& volume,
                                 const std::function<std::string(Timestamp)>& day,
                                 SizeWriter size = DiskSize::text);
    static std::string figureText(std::uint64_t safe, SizeWriter size = DiskSize::text);
    static std::string sentenceOf(std::uint64_t safe, std::uint64_t review, std::size_t notScanned,
                                  SizeWriter size = DiskSize::text);
    static std::optional<std::string> growthText(const std::optional<DiskHistory::Growth>& growth,
                                                 const std::string& day, SizeWriter size = DiskSize::text);
    // The headline row as a screen reader reads it: the figure, its caption
    // and the pills that show.
    std::string headline() const;
    // Used, size and free as the one reading has them (df's figures): used
    // space leaves out the blocks held back for root, which size less free
    // would count. None without a reading.
    static std::optional<std::string> capacityText(const std::optional<HostVitals::Disk>& volume,
                                                   SizeWriter size = DiskSize::text);
};

namespace StoragePaneText {

// The selection bar: "About 4.2 GB selected, 3 items".
std::string selection(std::size_t count, std::uint64_t bytes, SizeWriter size = DiskSize::text);
inline constexpr const char* copyScriptHelp =
    "A script with each tool's own clean command. Nothing runs until you press Return.";

// The first scan in progress: its title and progress line.
std::string scanningTitle(const std::optional<DiskScanProgress>& progress);
std::string scanningLine(const std::optional<DiskScanProgress>& progress, SizeWriter size = DiskSize::text);

inline constexpr const char* emptyTitle = "See what your dev tools left behind";
inline constexpr const char* emptyText =
    "Havlorn measures sizes and metadata only. It never opens your files, "
    "never deletes anything by itself, and nothing leaves this computer.";

// A scan that found neither items nor context folders.
inline constexpr const char* nothingTitle = "Nothing much left behind";
inline constexpr const char* nothingText = "Your dev tools are tidy right now.";

// The overview's path bar.
inline constexpr const char* rootCrumb = "Everything";
inline constexpr const char* backHelp = "Back (Esc or Backspace)";
inline constexpr const char* openHint = "Double click a tile to open it";

} // namespace StoragePaneText

} // namespace havlorn
