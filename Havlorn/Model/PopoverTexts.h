// Small texts several popover parts share: the English list joiner, the
// sentence on what stopping every left-behind process frees, the auto-reaper
// status line and the overview's freed-this-week text.
// Thread-safe: pure functions.
#pragma once

#include "HavlornCore/devservices/DevServerList.h"
#include "HavlornCore/ghosts/Ghost.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace havlorn {

// What stopping the listed ghosts frees (GhostTotals: the set kill-all
// stops, so no dev server outside them counts). Nothing when there are
// neither bytes nor ports.
std::optional<std::string> leftBehindStopLine(const std::vector<Ghost>& ghosts);

// Whole hours from 3600 s ("1 h" for 5400 s), else whole minutes ("59 min"
// for 3599 s). A value that is not a number reads as 0 min.
std::string reaperIntervalText(double seconds);

struct ReaperStatusLine {
    // The green dot of a running reaper.
    bool dot = false;
    std::string text;
    bool operator==(const ReaperStatusLine&) const = default;
};
// "Auto-reaper: off", or the dot and "Auto-reaper · every 5 min" with
// " (dry run)" while the dry run holds.
ReaperStatusLine reaperStatusText(bool enabled, double interval, bool dryRun);

// "Freed 1.2 GB this week"; nothing when nothing was freed.
std::optional<std::string> freedThisWeekText(std::uint64_t bytes);

// A number rounded to the nearest whole, halves away from zero; NaN gives 0,
// and values past the range stop at its ends.
std::int64_t roundedWhole(double value);

} // namespace havlorn

namespace havlorn {

struct BannerText {
    std::string title;
    std::string detail;
    bool operator==(const BannerText&) const = default;
};

// While protected.json cannot be read: what holds now (stopping refused, or
// the last good rules in force) and the way out.
BannerText rulesUnreadableBanner(const std::string& rulesPath, bool stoppingRefused);

// While settings.json cannot be read: what holds now (the defaults, nothing
// stopped on their account) and the way out.
BannerText settingsUnreadableBanner(const std::string& settingsPath, const std::string& problem);

// While a write of Havlorn's own files fails: the reason and what is at stake.
BannerText filesUnwritableBanner(const std::string& problem);

inline constexpr std::string_view ghostDetectionOff =
    "Ghost detection is off: Havlorn couldn't read its signatures. Reinstalling Havlorn fixes this.";

} // namespace havlorn
