/*
 * Turns the kernel's running energy counters into watts for CPU, GPU and DRAM. The constructor
 * picks the readable zones once; each read() takes a value from every counter and hands EnergyMath
 * the growth since the last complete read with the time between. The first complete read only sets
 * the baseline in last_ and returns nothing.
 */
#include "HavlornCore/vitals/HostVitals.h"
#include "HavlornCore/vitals/PowerReader.h"
#include "HavlornCore/vitals/linux/SysfsFiles.h"
#include "HavlornLogic/vitals/EnergyMath.h"

#include <algorithm>
#include <limits>

namespace havlorn {

PowerReader::PowerReader(std::filesystem::path root) {
    for (const auto& zone : sysfs::entries(root, "intel-rapl:")) {
        // 11 is the length of the prefix that entries() matched. "intel-rapl:0" leaves "0", a top
        // zone; "intel-rapl:0:1" leaves "0:1", whose colon marks a sub-zone.
        const std::string id = zone.filename().string().substr(11);
        const bool subZone = id.find(':') != std::string::npos;
        const std::string name = sysfs::value(zone / "name").value_or("");
        std::string channel;
        if (name == "dram")
            channel = "DRAM";
        else if (subZone && name == "uncore")
            channel = "GPU Energy";
        else if (!subZone && name.rfind("package", 0) == 0)
            channel = "CPU Energy";
        else
            continue;
        if (!sysfs::unsignedInteger(zone / "energy_uj")) continue;
        counters_.push_back(
            {channel, zone / "energy_uj", sysfs::unsignedInteger(zone / "max_energy_range_uj").value_or(0)});
    }
}

std::optional<PowerReader::Reading> PowerReader::read() { return read(HostVitals::monotonicSeconds()); }

std::optional<PowerReader::Reading> PowerReader::read(double now) {
    if (counters_.empty()) return std::nullopt;
    std::vector<std::uint64_t> values;
    values.reserve(counters_.size());
    for (const auto& c : counters_) {
        auto v = sysfs::unsignedInteger(c.file);
        // Leaves last_ untouched, so the next complete read takes both delta and seconds over the
        // same, longer span.
        if (!v) return std::nullopt;
        values.push_back(*v);
    }
    if (!last_) {
        last_.emplace(std::move(values), now);
        return std::nullopt;
    }
    std::vector<EnergyMath::Entry> entries;
    for (std::size_t i = 0; i < counters_.size(); ++i) {
        // When the value falls, a range of 100 with before 95 and after 4 gives 100 - 95 + 1 + 4 =
        // 10. With an unknown range (0) the delta stays 0.
        const std::uint64_t before = last_->first[i], after = values[i];
        std::uint64_t delta = 0;
        if (after >= before)
            delta = after - before;
        else if (counters_[i].range > 0 && before <= counters_[i].range)
            delta = counters_[i].range - before + 1 + after; // wrapped
        delta = std::min<std::uint64_t>(delta, std::numeric_limits<std::int64_t>::max());
        entries.push_back({counters_[i].channel, "uJ", static_cast<std::int64_t>(delta)});
    }
    const double seconds = now - last_->second;
    last_.emplace(std::move(values), now);
    Reading r;
    r.cpu = EnergyMath::watts("CPU Energy", entries, seconds);
    r.gpu = EnergyMath::watts("GPU Energy", entries, seconds);
    r.dram = EnergyMath::watts("DRAM", entries, seconds);
    return r;
}

} // namespace havlorn
