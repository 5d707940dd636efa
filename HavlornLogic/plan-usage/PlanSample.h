// One plan-usage reading, the rule that keeps an account's readings to the
// current session window (PlanSampleLog), and the stored form of every
// account's readings ("planUsage.samples" in the user defaults: an object from
// account id to that account's list). The application appends after each poll;
// the forecast draws the burn chart from the list.
// Stored times are seconds since 2001-01-01 (the stored-value form).
// Thread-safe: plain values and pure functions.
#pragma once

#include "HavlornLogic/foundation/Json.h"
#include "HavlornLogic/foundation/Time.h"
#include "HavlornLogic/plan-usage/PlanWindowKind.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn {

struct PlanSample {
    Timestamp at;    // when the reading was taken
    double used = 0; // percent of the window used, 0...100

    bool operator==(const PlanSample&) const = default;
};

// {"at": seconds since 2001, "used": percent}; both required (DecodeError).
Json toJson(const PlanSample& sample);
PlanSample planSampleFromJson(const Json& value);

namespace PlanSampleLog {

inline constexpr std::size_t maxSamples = 120;

// Drops samples from before the window start (when the reset time is known),
// empties the list when usage fell by more than half a point (the window was
// reset), appends `sample` and keeps the last 120. Order is append order.
std::vector<PlanSample> appending(const PlanSample& sample, const std::vector<PlanSample>& samples,
                                  std::optional<Timestamp> resets, PlanWindowKind kind);

} // namespace PlanSampleLog

// Every account's readings by account id.
using PlanSampleHistory = std::map<std::string, std::vector<PlanSample>>;

// The stored value "planUsage.samples". Encoding throws HavlornError(Encoding)
// for a non-finite figure; decoding gives nullopt when anything fails to decode.
std::string encodePlanSamples(const PlanSampleHistory& history);
std::optional<PlanSampleHistory> decodePlanSamples(std::string_view stored);

} // namespace havlorn
