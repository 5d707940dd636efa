/*
 * Reads the usage reply window by window and turns the time left until a reset into short text.
 * parse cleans the bytes first, then sends both windows through one helper, so a broken window
 * leaves the other intact. resetText takes its seconds from wholeSecondsBetween and picks a format
 * by their size.
 */
#include "HavlornLogic/plan-usage/PlanUsageParser.h"

#include "HavlornLogic/foundation/Json.h"
#include "HavlornLogic/foundation/Text.h"

#include <algorithm>
#include <limits>

namespace havlorn::PlanUsageParser {
namespace {

std::optional<Window> readWindow(const Json& top, const char* key) {
    const auto it = top.find(key);
    if (it == top.end() || !it->is_object()) return std::nullopt;
    const Json& window = *it;
    const auto utilization = window.find("utilization");
    if (utilization == window.end() || !utilization->is_number()) return std::nullopt;

    Window out;
    out.used = std::max(std::min(utilization->get<double>(), 100.0), 0.0);
    const auto resetsAt = window.find("resets_at");
    // A missing or non-text reset time costs only the reset; the percentage is still returned.
    if (resetsAt != window.end() && resetsAt->is_string())
        out.resets = Timestamp::parseRfc3339(resetsAt->get_ref<const std::string&>());
    return out;
}

} // namespace

Windows parse(std::string_view body) {
    // A stray invalid byte elsewhere in the reply must not cost both windows.
    const auto top = json::parseObject(text::sanitizeUtf8(body));
    if (!top) return {};
    return Windows{readWindow(*top, "five_hour"), readWindow(*top, "seven_day")};
}

std::int64_t wholeSecondsBetween(Timestamp from, Timestamp to) {
    std::int64_t diff = 0;
    // Signed overflow would be undefined, so the builtin reports it instead. The direction then
    // comes from comparing the times, and the limits are divided too because the result is in
    // seconds.
    if (__builtin_sub_overflow(to.microsSince1970(), from.microsSince1970(), &diff))
        return to > from ? std::numeric_limits<std::int64_t>::max() / 1'000'000
                         : std::numeric_limits<std::int64_t>::min() / 1'000'000;
    return diff / 1'000'000; // C++ division truncates toward zero
}

std::optional<std::string> resetText(std::optional<Timestamp> resets, Timestamp now) {
    if (!resets) return std::nullopt;
    const std::int64_t s = wholeSecondsBetween(now, *resets);
    // Also covers a reset less than one second ahead, which truncates to 0.
    if (s <= 0) return std::string("Resets now");
    if (s < 3600) return "Resets in " + text::formatInt(s / 60) + "m";
    // 11,100 seconds gives 3 hours and 300 left over, so "3h 05m"; the minutes are padded to two
    // digits.
    if (s < 86400) {
        const std::int64_t minutes = (s % 3600) / 60;
        return "Resets in " + text::formatInt(s / 3600) + "h " + (minutes < 10 ? "0" : "") +
               text::formatInt(minutes) + "m";
    }
    // 190,800 seconds is 2 days and 18,000 left over, so "2d 5h".
    return "Resets in " + text::formatInt(s / 86400) + "d " + text::formatInt((s % 86400) / 3600) + "h";
}

} // namespace havlorn::PlanUsageParser
