/*
 * Carries one day's byte totals to and from a compact JSON text. load() is the way in: it decodes
 * the stored text and accepts it only for the day asked for, otherwise starting from zero.
 * encode() is the way out and writes just the optional facts that are known, so decode() has to
 * cope with their absence.
 */
#include "HavlornCore/vitals/DayTotals.h"

#include "HavlornLogic/foundation/Json.h"

#include <cmath>

namespace havlorn {

std::optional<DayTotals> DayTotals::decode(std::string_view text) {
    const auto value = json::parseObject(text);
    if (!value) return std::nullopt;
    try {
        const json::ObjectReader r(*value);
        DayTotals t;
        t.day = Timestamp::fromSecondsSince2001(r.required<double>("day"));
        t.down = r.required<double>("down");
        t.up = r.required<double>("up");
        t.read = r.required<double>("read");
        t.written = r.required<double>("written");
        // Optional keys are type-checked before get(), so a wrong type leaves the default instead
        // of throwing and losing the five required totals.
        if (const auto since = value->find("netSince"); since != value->end() && since->is_number())
            t.netSince = Timestamp::fromSecondsSince2001(since->get<double>());
        if (const auto boot = value->find("boot"); boot != value->end() && boot->is_string())
            t.boot = boot->get<std::string>();
        if (const auto since = value->find("diskSince"); since != value->end() && since->is_number())
            t.diskSince = Timestamp::fromSecondsSince2001(since->get<double>());
        if (const auto open = value->find("diskWhileOpen"); open != value->end() && open->is_boolean())
            t.diskWhileOpen = open->get<bool>();
        // Only unsigned integers are taken, so a stored -1 cannot wrap into a huge counter.
        for (const auto& [key, slot] : {std::pair{"rx", &t.rx}, std::pair{"tx", &t.tx}})
            if (const auto v = value->find(key); v != value->end() && v->is_number_unsigned())
                *slot = v->get<std::uint64_t>();
        return t;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

DayTotals DayTotals::load(const std::optional<std::string>& stored, Timestamp startOfToday) {
    if (!stored) return fresh(startOfToday);
    auto decoded = decode(*stored);
    // The day must match exactly: a value from the previous midnight, 86400 s earlier, is dropped.
    if (!decoded || decoded->day != startOfToday) return fresh(startOfToday);
    return *decoded;
}

std::string DayTotals::encode() const {
    auto figure = [](double v) { return std::isfinite(v) && v > 0 ? v : 0.0; };
    Json j = Json::object();
    j["day"] = day.secondsSince2001();
    j["down"] = figure(down);
    j["up"] = figure(up);
    j["read"] = figure(read);
    j["written"] = figure(written);
    if (netSince) j["netSince"] = netSince->secondsSince2001();
    if (diskSince) j["diskSince"] = diskSince->secondsSince2001();
    if (diskWhileOpen) j["diskWhileOpen"] = true;
    // The counters mean something only within one boot, so they are written with its id or not at
    // all.
    if (!boot.empty()) {
        j["boot"] = boot;
        j["rx"] = rx;
        j["tx"] = tx;
    }
    return json::write(j, JsonStyle::CompactSorted, false);
}

} // namespace havlorn
