/*
 * Builds the kit's small labels from times, counts and words. elapsedText and ageText both start
 * from wholeSecondsBetween, so a start later than `now` reads as zero in each. They then show at
 * most two units and cut off the smaller ones without rounding.
 */
#include "Havlorn/Model/KitTexts.h"

#include "HavlornCore/vitals/VitalsNumbers.h"

namespace havlorn {

namespace {

std::int64_t wholeSecondsBetween(Timestamp since, Timestamp now) {
    return std::max<std::int64_t>(0, vitals::wholeInt64(now - since));
}

} // namespace

std::string elapsedText(Timestamp since, Timestamp now) {
    const std::int64_t s = wholeSecondsBetween(since, now);
    if (s < 60) return std::to_string(s) + "s";
    if (s < 3600) return std::to_string(s / 60) + "m";
    if (s < 86400) return std::to_string(s / 3600) + "h " + std::to_string((s % 3600) / 60) + "m";
    // 273,600 seconds is 3 days with 14,400 seconds over, which makes "3d 4h".
    return std::to_string(s / 86400) + "d " + std::to_string((s % 86400) / 3600) + "h";
}

std::string ageText(Timestamp since, Timestamp now) {
    const std::int64_t s = wholeSecondsBetween(since, now);
    const std::int64_t days = s / 86400;
    const std::int64_t hours = (s % 86400) / 3600;
    const std::int64_t minutes = (s % 3600) / 60;
    // The largest unit that is not zero picks the form: 3,900 seconds has no full day, 1 hour and
    // 5 minutes, so "1h 5m".
    if (days >= 1) return std::to_string(days) + "d " + std::to_string(hours) + "h";
    if (hours >= 1) return std::to_string(hours) + "h " + std::to_string(minutes) + "m";
    return std::to_string(minutes) + "m";
}

std::string tileAccessibleLabel(const std::string& title, const std::string& value, const std::string& unit,
                                const std::string& side) {
    return title + ", " + value + " " + unit + ", " + side;
}

std::optional<std::string> moreLinkText(std::int64_t count) {
    if (count <= 0) return std::nullopt;
    return "and " + std::to_string(count) + " more in Havlorn";
}

std::string sectionHeaderHelp(const std::string& title) { return "Open " + title + " in Havlorn"; }

} // namespace havlorn
