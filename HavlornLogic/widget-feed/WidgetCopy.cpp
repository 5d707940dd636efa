/*
 * Builds the short texts and the memory percentage a widget shows from one WidgetSnapshot. Each
 * function reads only the snapshot's fields and has its own answer for a count of nothing, a zero
 * total or an absent plan. Byte figures go through bytes, so they share the memory style; plan
 * times go through PlanForecast::clock.
 */
#include "HavlornLogic/widget-feed/WidgetCopy.h"

#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/plan-usage/PlanForecast.h"
#include "HavlornLogic/widget-feed/ByteCountFormatter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace havlorn::WidgetCopy {

std::string bytes(std::uint64_t count) { return ByteCountFormatter::memoryString(count); }

std::string ghostsDetail(const WidgetSnapshot& snapshot) {
    if (snapshot.ghosts < 1) return "All clear";
    std::string out = bytes(snapshot.ghostBytes);
    // The ports listed, not the ghost count, decide between "port" and "ports": five ghosts with
    // one known port read ", port 3000". Ports after the third are left out without a mark.
    const std::size_t shown = std::min<std::size_t>(snapshot.ghostPorts.size(), 3);
    if (shown == 0) return out;
    out += shown == 1 ? ", port " : ", ports ";
    for (std::size_t k = 0; k < shown; ++k) {
        if (k > 0) out += ", ";
        out += text::formatUInt(snapshot.ghostPorts[k]);
    }
    return out;
}

std::string agentsDetail(const WidgetSnapshot& snapshot) {
    if (snapshot.agents < 1) return "None running";
    std::vector<std::string> names;
    for (const auto& name : snapshot.agentNames) {
        if (names.size() == 3) break;
        // Repeats do not use up the three places: A, A, B, C, D gives A, B, C in the snapshot's
        // order.
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    std::string out;
    for (std::size_t k = 0; k < names.size(); ++k)
        out += (k > 0 ? ", " : "") + names[k];
    return out + (snapshot.working != 0 ? " working" : " idle");
}

std::int64_t memoryPercent(const WidgetSnapshot& snapshot) {
    if (snapshot.memoryTotal == 0) return 0;
    // Halves round away from zero: 3 of 8 is 37.5 and gives 38. The result is not capped at 100
    // when used exceeds total.
    const double percent = std::round(static_cast<double>(snapshot.memoryUsed) /
                                      static_cast<double>(snapshot.memoryTotal) * 100.0);
    // 2^63 is exact as a double; anything at or above it does not fit.
    if (percent >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(percent);
}

std::string memoryDetail(const WidgetSnapshot& snapshot) {
    if (snapshot.memoryTotal == 0) return {};
    return bytes(snapshot.memoryUsed) + " of " + bytes(snapshot.memoryTotal);
}

std::string planDetail(const WidgetSnapshot& snapshot, const std::string& timeZone,
                       const std::string& locale) {
    // The clock is read only here; the overload below takes the time as an argument, so its result
    // can be repeated for a fixed moment.
    return planDetail(snapshot, timeZone, locale, Timestamp::now());
}

std::string planDetail(const WidgetSnapshot& snapshot, const std::string& timeZone, const std::string& locale,
                       Timestamp now) {
    if (!snapshot.plan) return "Turn on in Havlorn Settings";
    const auto& plan = *snapshot.plan;
    // The order sets the priority: a forecast empty time hides "on pace", and the reset time shows
    // only when neither applies.
    if (plan.emptyAt) return "empty " + PlanForecast::clock(*plan.emptyAt, now, timeZone, locale);
    if (plan.onPace) return "on pace";
    if (plan.resets) return "resets " + PlanForecast::clock(*plan.resets, now, timeZone, locale);
    return {};
}

std::string freedDetail(const WidgetSnapshot& snapshot) {
    return text::counted(snapshot.freedProcesses, "process", "processes");
}

} // namespace havlorn::WidgetCopy
