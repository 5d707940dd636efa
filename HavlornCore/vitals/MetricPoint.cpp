/*
 * Converts a point to JSON and back, with finite() as the gate on the way out: toJson encodes a
 * mended copy, while decoding checks keys and types but mends nothing. A caller that wants a
 * mended point calls finite() on the result, as the store's load does. Both directions must use
 * the same key names.
 */
#include "HavlornCore/vitals/MetricPoint.h"

#include "HavlornCore/vitals/VitalsNumbers.h"

#include <cmath>

namespace havlorn {

MetricPoint MetricPoint::finite() const {
    MetricPoint p = *this;
    // Lists the required doubles by address, so a new double field stays unmended until it is
    // added here.
    for (double* v : {&p.cpu, &p.down, &p.up, &p.power, &p.diskWrite, &p.diskRead})
        *v = vitals::finiteOrZero(*v);
    for (auto& [name, seconds] : p.topCPU)
        seconds = vitals::finiteOrZero(seconds);
    if (p.temperature && !std::isfinite(*p.temperature)) p.temperature.reset();
    if (p.gpu && !std::isfinite(*p.gpu)) p.gpu.reset();
    return p;
}

Json toJson(const MetricPoint& point) {
    const MetricPoint p = point.finite();
    Json top = Json::object();
    for (const auto& [name, seconds] : p.topCPU)
        top[name] = seconds;
    Json j = {{"time", p.time.secondsSince1970()},
              {"cpu", p.cpu},
              {"memoryUsed", p.memoryUsed},
              {"memoryTotal", p.memoryTotal},
              {"down", p.down},
              {"up", p.up},
              {"power", p.power},
              {"diskWrite", p.diskWrite},
              {"diskRead", p.diskRead},
              {"topCPU", std::move(top)}};
    // The key is written only when there is a value, so an absent reading and a reading of 0 stay
    // distinct after a round trip.
    if (p.temperature) j["temperature"] = *p.temperature;
    if (p.gpu) j["gpu"] = *p.gpu;
    return j;
}

MetricPoint metricPointFromJson(const Json& value) {
    json::ObjectReader r(value);
    MetricPoint p;
    p.time = Timestamp::fromSecondsSince1970(r.required<double>("time"));
    p.cpu = r.required<double>("cpu");
    p.memoryUsed = r.required<std::uint64_t>("memoryUsed");
    p.memoryTotal = r.required<std::uint64_t>("memoryTotal");
    p.down = r.required<double>("down");
    p.up = r.required<double>("up");
    p.power = r.required<double>("power");
    p.diskWrite = r.required<double>("diskWrite");
    p.diskRead = r.required<double>("diskRead");
    const Json* top = r.raw("topCPU");
    // An empty object passes and gives an empty map.
    if (!top || !top->is_object()) throw DecodeError("topCPU: expected an object");
    for (const auto& [name, seconds] : top->items())
        p.topCPU[name] = json::as<double>(seconds, "topCPU");
    p.temperature = r.optional<double>("temperature");
    p.gpu = r.optional<double>("gpu");
    return p;
}

} // namespace havlorn
