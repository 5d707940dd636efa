// Whether a plan's usage window runs out before it resets, and when; the
// sentence and caption that word it, the clock text of those times, and the
// points of the burn chart. Used by the plan card, popover, burn chart and
// plan notifications, by the widget snapshot's plan block and by the widgets'
// plan line.
// Time zones are IANA ids ("Europe/Berlin"), locales ICU ids ("en_US"); the
// application passes the user's current ones. An unknown zone reads as GMT.
// Thread-safe: pure functions; ICU formatters are made per call.
#pragma once

#include "HavlornLogic/foundation/Time.h"
#include "HavlornLogic/plan-usage/PlanSample.h"
#include "HavlornLogic/plan-usage/PlanWindowKind.h"

#include <optional>
#include <string>
#include <vector>

namespace havlorn::PlanForecast {

inline constexpr double minimumElapsed = 600; // seconds into the window before forecasting
inline constexpr double minimumUsed = 1.0;    // percent used before forecasting

struct Outcome {
    enum class Kind { runsOut, unknown, onPace, full };
    Kind kind = Kind::unknown;
    Timestamp at; // when the allowance runs out; only for runsOut

    static Outcome runsOut(Timestamp at) { return {Kind::runsOut, at}; }
    static Outcome unknown() { return {Kind::unknown, {}}; }
    static Outcome onPace() { return {Kind::onPace, {}}; }
    static Outcome full() { return {Kind::full, {}}; }

    bool operator==(const Outcome&) const = default;
};

struct Burn {
    Timestamp start;                      // window start
    Timestamp end;                        // reset time
    std::vector<PlanSample> points;       // measured curve, oldest first
    std::optional<PlanSample> projection; // where the curve is heading

    bool operator==(const Burn&) const = default;
};

// The reset time minus the window's length.
Timestamp windowStart(Timestamp resets, PlanWindowKind kind);

Outcome forecast(double used, std::optional<Timestamp> resets, PlanWindowKind kind, Timestamp now);

// "3:45 pm" for today or an earlier time, "Tue 9:05 am" for a later day, in
// the locale's own style (the skeletons "jmm" and "EEE jmm").
std::string clock(Timestamp date, Timestamp now, const std::string& timeZone, const std::string& locale);

// The full sentence, or nullopt for `unknown`. Clock times are relative to the
// current time; the overload with `now` pins it (tests near midnight).
std::optional<std::string> sentence(const Outcome& outcome, std::optional<Timestamp> resets,
                                    const std::string& timeZone, const std::string& locale);
std::optional<std::string> sentence(const Outcome& outcome, std::optional<Timestamp> resets,
                                    const std::string& timeZone, const std::string& locale, Timestamp now);

// The short form ("empty 3:45 pm", "on pace", "resets 6:10 pm" or "").
std::string caption(const Outcome& outcome, std::optional<Timestamp> resets, const std::string& timeZone,
                    const std::string& locale);
std::string caption(const Outcome& outcome, std::optional<Timestamp> resets, const std::string& timeZone,
                    const std::string& locale, Timestamp now);

// The burn chart's data; nullopt without a reset time.
std::optional<Burn> burn(const std::vector<PlanSample>& samples, double used, std::optional<Timestamp> resets,
                         PlanWindowKind kind, Timestamp now);

} // namespace havlorn::PlanForecast
