/*
 * Builds the short English texts the popover shows: the stop summary, the reaper status, the
 * freed-memory line and the warning banners. Each function assembles its text from its arguments
 * alone and leaves number conversion and byte formatting to shared helpers. An empty optional
 * means there is nothing to say, so callers must handle that case rather than expect an empty
 * string.
 */
#include "Havlorn/Model/PopoverTexts.h"

#include "HavlornCore/protection/ProtectedRulesLoader.h"
#include "HavlornCore/vitals/VitalsNumbers.h"
#include "HavlornLogic/agent-events/StopSummary.h"
#include "HavlornLogic/widget-feed/ByteCountFormatter.h"

#include <cmath>

namespace havlorn {

std::optional<std::string> leftBehindStopLine(const std::vector<Ghost>& ghosts) {
    const auto totals = GhostTotals::of(ghosts);
    return StopSummary::line(totals.bytes, totals.ports);
}

std::string reaperIntervalText(double seconds) {
    // NaN fails this comparison and so takes the minutes branch. Fractions are dropped, not
    // rounded: 45 s gives "0 min".
    if (seconds >= 3600) return std::to_string(vitals::wholeInt64(seconds / 3600)) + " h";
    return std::to_string(vitals::wholeInt64(seconds / 60)) + " min";
}

ReaperStatusLine reaperStatusText(bool enabled, double interval, bool dryRun) {
    // When off, the interval and dry run are ignored.
    if (!enabled) return {false, "Auto-reaper: off"};
    return {true, "Auto-reaper \u00B7 every " + reaperIntervalText(interval) + (dryRun ? " (dry run)" : "")};
}

std::optional<std::string> freedThisWeekText(std::uint64_t bytes) {
    if (bytes == 0) return std::nullopt;
    return "Freed " + ByteCountFormatter::memoryString(bytes) + " this week";
}

// Rounding comes first because the conversion alone drops the fraction: 99.6 gives 100 here, but
// would give 99 without it.
std::int64_t roundedWhole(double value) { return vitals::wholeInt64(std::round(value)); }

} // namespace havlorn

namespace havlorn {

// The problem lands inside parentheses in mid-sentence, so it should carry no closing full stop.
// The text also promises how the reaper and saving behave; change it together with that behaviour.
BannerText settingsUnreadableBanner(const std::string& settingsPath, const std::string& problem) {
    return {"Settings unreadable",
            "Havlorn can't read " + settingsPath + " (" + problem +
                "), so it runs on the default settings and stops nothing on its own: the reaper only logs "
                "what it would stop. Fix the file, or change any setting: Havlorn then keeps the unreadable "
                "file aside as settings.json.bad-<time> and saves the settings shown in Settings."};
}

// Here the problem opens the sentence and a full stop is added after it.
BannerText filesUnwritableBanner(const std::string& problem) {
    return {"Havlorn can't save its files",
            problem + ". Until it can, what Havlorn records (stops in the kill log, which agent started "
                      "what, your changes) may be lost. Free some disk space or check the folder's "
                      "permissions."};
}

BannerText rulesUnreadableBanner(const std::string& rulesPath, bool stoppingRefused) {
    // The leading space separates this from the sentence it is appended to in both branches.
    const std::string wayOut =
        " Fix the file, or save any protection rule: Havlorn then keeps the unreadable file "
        "aside as protected.json.bad-<time> and writes a new one.";
    // The refusal wording comes from the loader, and the path is not used in this case.
    if (stoppingRefused)
        return {"Protection rules unreadable", ProtectedRulesLoader::refusalMessage() + wayOut};
    return {"Protection rules unreadable", "Havlorn can't read " + rulesPath +
                                               "; it keeps using the protection rules it read last." +
                                               wayOut};
}

} // namespace havlorn
