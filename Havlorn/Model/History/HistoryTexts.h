// Texts of the history and battery tabs and of the kill-log views: the
// reaper's state, the battery's status, the totals section's header, rows
// and latest entries, and the row identity of a kill-log entry.
// Thread-safe: pure functions.
#pragma once

#include "Havlorn/Model/PopoverTexts.h"
#include "HavlornCore/control/KillLogEntry.h"
#include "HavlornCore/control/KillLogSummary.h"
#include "HavlornCore/vitals/HostVitals.h"

#include <cstdint>
#include <string>
#include <vector>

#include <QTimeZone>

namespace havlorn {

// "Off", "On" or "On, dry run".
std::string reaperText(bool enabled, bool dryRun);

// The battery card's title: "Charging", "On power" or "On battery".
std::string batteryTitle(const HostVitals::Battery& battery);
// "charging", "2h 5m left", "on power" or "on battery" (first rule that applies).
std::string batteryStatusText(const HostVitals::Battery& battery);

namespace KillLogTexts {

// The range picker's days, in order, with their labels.
struct RangeOption {
    int days;
    const char* label;
};
inline constexpr RangeOption rangeOptions[] = {{1, "Today"}, {7, "7 days"}, {30, "30 days"}};

// 1 "today", 7 "this week", anything else "this month".
std::string rangeWord(int days);
// `days` calendar days before `now` in the local calendar (so a clock change
// keeps the clock time), in seconds since 1970.
Timestamp rangeStart(Timestamp now, int days, const QTimeZone& zone = QTimeZone::systemTimeZone());
// "3 this week · 1.2 GB freed".
std::string header(const KillLogTotals& totals, int days);
// Rounded "%" above 0, else "None recorded".
std::string cpuFreedText(double cpuPercent);

// One row of the section, after the picker: label and value.
struct Row {
    std::string label;
    std::string value;
    bool secondary = false;
    bool operator==(const Row&) const = default;
};
std::vector<Row> rows(const KillLogTotals& totals);

// The latest entry's detail: cause, origin when present (empty too), time.
std::string detailLine(const KillLogEntry& entry, const std::string& timeText);
// CPU percent when known, else bytes when above 0, else empty.
std::string amountText(const KillLogEntry& entry);
// The time in seconds since 1970 with its fraction, "-", the pid.
std::string entryId(const KillLogEntry& entry);
// The first `count` entries (the newest, as the log is read newest first).
std::vector<KillLogEntry> latest(const std::vector<KillLogEntry>& newestFirst, std::size_t count = 3);

// While the kill log cannot be read: the History banner, and the popover's
// short line in place of the week's freed figure.
BannerText unreadableBanner(const std::string& logPath, const std::string& problem);
inline constexpr const char* unreadableLine = "Kill log unreadable";

} // namespace KillLogTexts

} // namespace havlorn
