/*
 * Formats reaper state, battery state and kill-log data as short display strings. Where several
 * cases could apply, the first match wins, so the order of the tests is part of the result. The
 * KillLogTexts functions take totals or entries that are already read, and rangeStart supplies the
 * calendar arithmetic for a range of days.
 */
#include "Havlorn/Model/History/HistoryTexts.h"

#include "Havlorn/Model/ValueTexts.h"
#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/widget-feed/ByteCountFormatter.h"

#include <QDateTime>

namespace havlorn {

namespace {
constexpr const char* dot = " \u00B7 ";
}

std::string reaperText(bool enabled, bool dryRun) {
    if (!enabled) return "Off";
    return dryRun ? "On, dry run" : "On";
}

std::string batteryTitle(const HostVitals::Battery& battery) {
    // Tested before onAC, so "On power" is left for a battery that is plugged in but not charging.
    if (battery.charging) return "Charging";
    return battery.onAC ? "On power" : "On battery";
}

std::string batteryStatusText(const HostVitals::Battery& battery) {
    if (battery.charging) return "charging";
    if (battery.minutesLeft) {
        const int minutes = *battery.minutesLeft;
        // 125 minutes gives 2 hours and 125 - 120 = 5 minutes, "2h 5m left"; 45 minutes gives "0h
        // 45m left".
        const int hours = minutes / 60;
        return std::to_string(hours) + "h " + std::to_string(minutes - hours * 60) + "m left";
    }
    return battery.onAC ? "on power" : "on battery";
}

namespace KillLogTexts {

std::string rangeWord(int days) {
    if (days == 1) return "today";
    if (days == 7) return "this week";
    return "this month";
}

Timestamp rangeStart(Timestamp now, int days, const QTimeZone& zone) {
    const auto local = QDateTime::fromMSecsSinceEpoch(now.microsSince1970() / 1000, zone).addDays(-days);
    // A date that QDateTime cannot represent makes the range start at `now`.
    if (!local.isValid()) return now;
    // The division to milliseconds drops the last three digits, which are added back here:
    // 1,234,567 µs goes through QDateTime as 1,234 ms and regains its 567 µs.
    return Timestamp::fromMicrosSince1970(local.toMSecsSinceEpoch() * 1000 + now.microsSince1970() % 1000);
}

std::string header(const KillLogTotals& totals, int days) {
    return std::to_string(totals.kills) + " " + rangeWord(days) + dot +
           ByteCountFormatter::memoryString(totals.freedBytes) + " freed";
}

std::string cpuFreedText(double cpuPercent) {
    return cpuPercent > 0 ? percentText(cpuPercent) : "None recorded";
}

std::vector<Row> rows(const KillLogTotals& totals) {
    std::vector<Row> out = {
        {"Kills", std::to_string(totals.kills)},
        {"Memory freed", ByteCountFormatter::memoryString(totals.freedBytes)},
        {"CPU freed", cpuFreedText(totals.cpuPercent)},
    };
    // Dry runs get a row only when there are some. The trigger rows after it are marked secondary
    // by the third value.
    if (totals.dryRuns > 0) out.push_back({"Dry runs, nothing quit", std::to_string(totals.dryRuns)});
    for (const auto& item : totals.byTrigger)
        out.push_back({item.label, std::to_string(item.count), true});
    return out;
}

std::string detailLine(const KillLogEntry& entry, const std::string& timeText) {
    std::string line = KillLogTotals::label(entry);
    if (entry.origin) line += dot + *entry.origin;
    return line + dot + timeText;
}

std::string amountText(const KillLogEntry& entry) {
    // A recorded percentage wins even when it is 0, so the freed bytes show only for an entry
    // without one.
    if (entry.cpuPercent) return percentText(*entry.cpuPercent);
    if (entry.freedBytes > 0) return ByteCountFormatter::memoryString(entry.freedBytes);
    return {};
}

std::string entryId(const KillLogEntry& entry) {
    // Six decimals keep the microseconds, so entries within the same second differ by time as well
    // as by pid.
    return text::formatFixed(entry.time.secondsSince1970(), 6) + "-" + std::to_string(entry.pid);
}

std::vector<KillLogEntry> latest(const std::vector<KillLogEntry>& newestFirst, std::size_t count) {
    // The smaller of the two sizes keeps the end iterator inside the vector: asking for 3 of 2
    // entries returns both.
    return {newestFirst.begin(), newestFirst.begin() + std::ptrdiff_t(std::min(count, newestFirst.size()))};
}

BannerText unreadableBanner(const std::string& logPath, const std::string& problem) {
    return {unreadableLine, "Havlorn can't read " + logPath + ": " + problem +
                                ". The freed figures and the log here leave it out. Move it away and Havlorn "
                                "starts a new log."};
}

} // namespace KillLogTexts

} // namespace havlorn
