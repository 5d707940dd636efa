/*
 * Converts usage readings to JSON and back, and trims an account's list whenever a new reading
 * arrives. appending builds a fresh list and leaves its input untouched, so the caller has to keep
 * the result. Encoding and decoding a whole history go through the per-sample converters, and
 * decoding is all or nothing.
 */
#include "HavlornLogic/plan-usage/PlanSample.h"

#include <algorithm>

namespace havlorn {

Json toJson(const PlanSample& sample) {
    Json out = Json::object();
    out["at"] = sample.at.secondsSince2001();
    out["used"] = sample.used;
    return out;
}

PlanSample planSampleFromJson(const Json& value) {
    const json::ObjectReader reader(value);
    return PlanSample{Timestamp::fromSecondsSince2001(reader.required<double>("at")),
                      reader.required<double>("used")};
}

namespace PlanSampleLog {

std::vector<PlanSample> appending(const PlanSample& sample, const std::vector<PlanSample>& samples,
                                  std::optional<Timestamp> resets, PlanWindowKind kind) {
    std::vector<PlanSample> out;
    out.reserve(samples.size() + 1);
    if (resets) {
        const Timestamp windowStart = *resets - length(kind);
        // A sample taken exactly at the window start stays. For a session resetting at second
        // 20,000 the start is 2,000, so a sample at 1,999 is dropped.
        std::copy_if(samples.begin(), samples.end(), std::back_inserter(out),
                     [&](const PlanSample& s) { return !(s.at < windowStart); });
    } else {
        out = samples;
    }
    // Compares with the newest sample that survived the age filter. After 40.0, a reading of 39.6
    // keeps the list (40.1 is not below 40.0), while 39.0 empties it.
    if (!out.empty() && sample.used + 0.5 < out.back().used) out.clear();
    // Added after the clearing, so the result holds at least this sample.
    out.push_back(sample);
    if (out.size() > maxSamples) out.erase(out.begin(), out.end() - static_cast<std::ptrdiff_t>(maxSamples));
    return out;
}

} // namespace PlanSampleLog

std::string encodePlanSamples(const PlanSampleHistory& history) {
    Json top = Json::object();
    for (const auto& [account, samples] : history) {
        Json list = Json::array();
        for (const auto& sample : samples)
            list.push_back(toJson(sample));
        top[account] = std::move(list);
    }
    return json::write(top, JsonStyle::CompactFieldOrder, false);
}

std::optional<PlanSampleHistory> decodePlanSamples(std::string_view stored) {
    const auto top = json::parseObject(stored);
    if (!top) return std::nullopt;
    try {
        PlanSampleHistory out;
        for (const auto& [account, list] : top->items()) {
            if (!list.is_array()) return std::nullopt;
            // Creates the entry even when the list is empty, so an account without readings
            // survives a round trip.
            auto& samples = out[account];
            for (const auto& element : list)
                samples.push_back(planSampleFromJson(element));
        }
        return out;
    } catch (const DecodeError&) {
        return std::nullopt;
    }
}

} // namespace havlorn
