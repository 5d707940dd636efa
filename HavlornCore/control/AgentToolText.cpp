/*
 * Words alerts, warnings and results as short English sentences. The text functions assemble their
 * sentences from byteText, durationText and tablePercent, which turn raw numbers into display
 * values and absorb odd input first. Clauses for optional values are added only when the value is
 * there. No function keeps state, and times are passed in.
 */
#include "HavlornCore/control/AgentToolText.h"

#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/widget-feed/ByteCountFormatter.h"

#include <cmath>
#include <limits>

namespace havlorn::AgentToolText {

namespace {

// Halves away from zero; out-of-range values saturate.
std::int64_t rounded(double v) {
    // Catches NaN and both infinities, so an infinite value gives 0, not a limit.
    if (!std::isfinite(v)) return 0;
    const double r = std::round(v);
    // The bound lies just below 2^63, about 9.223e18, because casting a double beyond the
    // integer's range is undefined.
    if (r >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (r <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

} // namespace

std::string byteText(double bytes) {
    // Written as a negated comparison so that NaN also ends up here, along with zero and negative
    // values.
    if (!(bytes > 0)) return ByteCountFormatter::fileString(0);
    // Just below 2^64, about 1.845e19, so the cast below stays in range; infinity takes this path
    // too.
    if (bytes >= 1.8e19) return ByteCountFormatter::fileString(std::numeric_limits<std::uint64_t>::max());
    return ByteCountFormatter::fileString(static_cast<std::uint64_t>(bytes));
}

std::string durationText(double seconds) {
    // Rounds to whole minutes first: 29 seconds give 0 and "under a minute", 30 seconds give "1
    // min". Hours and days are then cut, not rounded, so 119 minutes read "1 h" and 2,879 minutes
    // "1 d".
    const std::int64_t m = rounded(seconds / 60);
    if (m < 1) return "under a minute";
    if (m < 60) return text::formatInt(m) + " min";
    if (m < 1440) return text::formatInt(m / 60) + " h";
    return text::formatInt(m / 1440) + " d";
}

std::string detailText(const DiskWriteAlert& alert, Timestamp now) {
    std::string out =
        byteText(static_cast<double>(alert.written)) + " written in " + durationText(now - alert.since) + ".";
    // The estimate is in minutes and durationText takes seconds, hence the factor of 60.
    if (alert.minutesToFull)
        out += " Free space drops to 0 in about " + durationText(*alert.minutesToFull * 60) + ".";
    return out;
}

// Reports whichever limit is closer to being hit. With 500 of 2,000 processes overall and 450 of
// 500 for the user, the ratios are 0.25 and 0.9, which gives 90. A limit of zero or less is
// ignored instead of divided by, and the result is not capped at 100.
std::int64_t tablePercent(std::int64_t total, std::int64_t user, std::int64_t maxProc,
                          std::int64_t maxPerUser) {
    const double a = maxProc > 0 ? static_cast<double>(total) / static_cast<double>(maxProc) : 0;
    const double b = maxPerUser > 0 ? static_cast<double>(user) / static_cast<double>(maxPerUser) : 0;
    double fill = std::max(a, b);
    if (maxPerUser <= 0) fill = a > 0 ? a : 0;
    return rounded(fill * 100);
}

// The growth clause needs a positive rate and the table clause a reading, so the shortest form is
// just "12 children."
std::string stormDetailText(const StormAlert& storm, const std::optional<ProcessTableFill>& table,
                            std::string_view localeID) {
    std::string out = text::formatGrouped(storm.children, localeID) + " children";
    if (storm.perMinute > 0)
        out += ", " + text::formatGrouped(rounded(storm.perMinute), localeID) + " more a minute";
    out += ".";
    if (table)
        out += " Process table is " +
               text::formatInt(tablePercent(table->total, table->user, table->maxProc, table->maxPerUser)) +
               "% full.";
    return out;
}

// Ends without a full stop, unlike the other sentences here.
std::string processTableText(std::int64_t total, std::int64_t user, std::int64_t maxProc,
                             std::int64_t maxPerUser) {
    return "The process table is " + text::formatInt(tablePercent(total, user, maxProc, maxPerUser)) +
           "% full";
}

std::string wrongServerText(const WrongServerWarning& warning) {
    std::string server = warning.serverWorktree;
    if (warning.serverBranch) server += " on " + *warning.serverBranch;
    return warning.agent + " is working in " + warning.agentWorktree + ", but " +
           text::formatInt(warning.port) + " is served from " + server + ".";
}

// Without a known size the freed amount is left out, not given as zero.
std::string unloadedModelText(const LoadedModel& model) {
    std::string out = "Unloaded " + model.name;
    if (model.sizeBytes) out += ", freed " + ByteCountFormatter::fileString(*model.sizeBytes);
    return out + ". It loads again on the next request.";
}

} // namespace havlorn::AgentToolText
