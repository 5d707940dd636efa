/*
 * Turns procfs, sysfs and statvfs into the host's CPU, memory, disk, battery and network figures.
 * CPU load and network speed are differences between two reads, but the reader itself keeps only
 * its root folders: the caller owns the earlier counters, passes them in and gets them back
 * updated. The first such call sets the baseline and carries no rates. Hardware facts such as the
 * CPU name are also offered by free functions that read them once and cache them.
 */
#include "HavlornCore/vitals/HostVitals.h"

#include "HavlornCore/process/linux/ProcFsParse.h"
#include "HavlornCore/vitals/linux/SysfsFiles.h"
#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/shared-files/LockedFile.h"

#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <map>

namespace havlorn::HostVitals {

namespace {

// Stops at 0, since a counter that went backwards would otherwise wrap to a huge unsigned value.
std::uint64_t minus(std::uint64_t now, std::uint64_t before) { return now >= before ? now - before : 0; }

std::uint64_t physicalMemory() {
    const long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && size > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size) : 0;
}

// mm_stat's third field is the memory the compressed pages occupy, in bytes.
std::uint64_t zramUsed(const std::filesystem::path& sys) {
    std::uint64_t sum = 0;
    for (const auto& dev : sysfs::entries(sys / "block", "zram")) {
        auto text = sysfs::value(dev / "mm_stat");
        if (!text) continue;
        std::string_view rest = *text;
        // Walks the space-separated fields up to the third. For "4096 1200 8192 0" the third round
        // adds 8192; a shorter line leaves nothing to parse there, so from_chars reports an error
        // and the device adds nothing.
        for (int field = 0; field < 3; ++field) {
            while (!rest.empty() && rest.front() == ' ')
                rest.remove_prefix(1);
            const std::size_t end = std::min(rest.find(' '), rest.size());
            if (field == 2) {
                std::uint64_t v = 0;
                auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + end, v);
                if (ec == std::errc() && ptr == rest.data() + end) sum += v;
            }
            rest.remove_prefix(end);
        }
    }
    return sum;
}

// Gives "X1" for the key "model name" and the line "model name : X1". A matching line with an
// empty value is passed over, and no match gives an empty string.
std::string firstField(std::string_view text, std::string_view key) {
    for (std::string_view line : text::lines(text)) {
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view name = line.substr(0, colon);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
            name.remove_suffix(1);
        if (name != key) continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\r'))
            value.remove_suffix(1);
        if (!value.empty()) return std::string(value);
    }
    return {};
}

} // namespace

HostVitalsReader::HostVitalsReader(Roots roots) : roots_(std::move(roots)) {}

// The percentages cover the time since lastTicks was filled, so the caller must hand in the same
// vector each time. A missing or unparsable stat file returns nullopt and leaves lastTicks alone.
std::optional<CPU> HostVitalsReader::readCPU(std::vector<CPUTicks>& lastTicks) const {
    const auto text = readWholeFile(roots_.proc / "stat");
    if (!text) return std::nullopt;
    const auto times = procfs::parseCPUTimes(*text);
    if (times.empty()) return std::nullopt;
    std::vector<CPUTicks> now;
    now.reserve(times.size());
    for (const auto& t : times)
        now.push_back({t.user, t.system, t.idle, t.nice});

    CPU cpu;
    cpu.cores = static_cast<int>(now.size());
    if (auto load = sysfs::value(roots_.proc / "loadavg")) {
        double v = 0;
        auto [ptr, ec] = std::from_chars(load->data(), load->data() + load->size(), v);
        if (ec == std::errc() && ptr != load->data()) cpu.load1 = v;
    }
    // On the first call, or after the number of cores changed, there are no matching pairs to
    // subtract. The new ticks become the baseline and the result holds just the core count and
    // load.
    if (now.size() != lastTicks.size()) {
        lastTicks = std::move(now);
        return cpu;
    }
    double U = 0, S = 0, T = 0;
    std::vector<double> perCore;
    perCore.reserve(now.size());
    for (std::size_t i = 0; i < now.size(); ++i) {
        const double du = static_cast<double>(minus(now[i].user, lastTicks[i].user));
        const double ds = static_cast<double>(minus(now[i].system, lastTicks[i].system));
        const double di = static_cast<double>(minus(now[i].idle, lastTicks[i].idle));
        const double dn = static_cast<double>(minus(now[i].nice, lastTicks[i].nice));
        // Nice time counts as busy and, below, as user time. Growth of 25 user, 5 nice, 10 system
        // and 60 idle ticks gives total 40 %, user 30 % and system 10 %.
        const double busy = du + dn + ds, all = busy + di;
        perCore.push_back(all > 0 ? busy / all * 100 : 0);
        U += du + dn;
        S += ds;
        T += all;
    }
    lastTicks = std::move(now);
    // Two reads within one tick leave T at 0; the percentages then keep their defaults.
    if (T > 0) {
        cpu.total = (U + S) / T * 100;
        cpu.user = U / T * 100;
        cpu.system = S / T * 100;
        cpu.perCore = std::move(perCore);
    }
    return cpu;
}

// The meminfo figures used here are in KiB and the struct is in bytes; a missing key counts as 0.
// Without meminfo only the total is filled in, from sysconf.
Memory HostVitalsReader::readMemory() const {
    Memory m;
    const auto text = readWholeFile(roots_.proc / "meminfo");
    const auto info = text ? procfs::parseMeminfo(*text) : decltype(procfs::parseMeminfo("")){};
    auto kib = [&](std::string_view key) -> std::uint64_t {
        auto it = info.find(key);
        return it == info.end() ? 0 : it->second * 1024;
    };
    m.total = info.contains("MemTotal") ? kib("MemTotal") : physicalMemory();
    if (info.empty()) return m;
    m.app = kib("AnonPages");
    m.wired = kib("Unevictable") + kib("SUnreclaim") + kib("KernelStack") + kib("PageTables");
    m.compressed = kib("Zswap") + zramUsed(roots_.sys);
    // Capped at the total, so that total - used below cannot wrap.
    m.used = std::min(m.app + m.wired + m.compressed, m.total);
    // Only what nothing holds: page cache and reclaimable slab lie between
    // used and free, which is where the memory tab finds "Cached".
    m.free = std::min(kib("MemFree"), m.total - m.used);
    m.swapUsed = minus(kib("SwapTotal"), kib("SwapFree"));
    return m;
}

// Share of memory that is not available, from 0 to 100. With 16000000 KiB in total and 4000000
// available the level is 25 and the pressure 75. The division cuts the level, so the pressure
// rounds up. Missing figures read as 0.
double HostVitalsReader::readPressure() const {
    const auto text = readWholeFile(roots_.proc / "meminfo");
    if (!text) return 0;
    const auto info = procfs::parseMeminfo(*text);
    auto total = info.find("MemTotal"), available = info.find("MemAvailable");
    if (total == info.end() || available == info.end() || total->second == 0) return 0;
    const std::uint64_t level = std::min<std::uint64_t>(available->second * 100 / total->second, 100);
    return static_cast<double>(100 - level);
}

// The used figure counts against f_bfree but the available one uses f_bavail, which leaves out
// blocks reserved for root, so the two may add up to less than the total.
std::optional<Disk> diskAt(const std::string& path) {
    struct statvfs st {};
    if (::statvfs(path.c_str(), &st) != 0) return std::nullopt;
    const std::uint64_t unit = st.f_frsize ? st.f_frsize : st.f_bsize;
    const std::uint64_t used = st.f_blocks >= st.f_bfree ? st.f_blocks - st.f_bfree : 0;
    return Disk{static_cast<std::uint64_t>(st.f_blocks) * unit,
                static_cast<std::uint64_t>(st.f_bavail) * unit, used * unit};
}

Disk HostVitalsReader::readDisk() const { return diskAt(roots_.volume.string()).value_or(Disk{}); }

// Level, status and minutes come from the first battery, while onAC is judged from all supplies.
// No battery gives a default Battery; an unknown percentage shows as 0.
Battery batteryFrom(const std::vector<PowerSupply>& supplies) {
    const PowerSupply* battery = PowerSupplyScanner::firstBattery(supplies);
    if (!battery) return {};
    Battery b;
    b.present = true;
    b.level = battery->percent.value_or(0);
    b.charging = battery->status == std::optional<std::string>("Charging");
    b.onAC = PowerSupplyScanner::onExternalPower(supplies);
    b.minutesLeft = battery->minutesLeft;
    return b;
}

Battery HostVitalsReader::readBattery() const {
    return batteryFrom(PowerSupplyScanner::scan(roots_.sys / "class" / "power_supply"));
}

Network HostVitalsReader::readNetwork(std::optional<NetworkTotals>& lastBytes) const {
    return readNetwork(lastBytes, monotonicSeconds());
}

// Sums the counters of the chosen interfaces and derives the speed from the sums. The caller must
// take now from the same clock each time; growth of 3000000 bytes in 2 s gives 1500000 bytes per
// second.
Network HostVitalsReader::readNetwork(std::optional<NetworkTotals>& lastBytes, double now) const {
    // Physical interfaces only where the kernel says which they are: bridges,
    // veth pairs and tunnels carry the same bytes again.
    struct Counters {
        std::uint64_t rx = 0, tx = 0;
        bool physical = false;
    };
    std::vector<Counters> all;
    for (const auto& dir : sysfs::entries(roots_.sys / "class" / "net", "")) {
        const std::string name = dir.filename().string();
        if (name.rfind("lo", 0) == 0) continue;
        auto rx = sysfs::unsignedInteger(dir / "statistics" / "rx_bytes");
        auto tx = sysfs::unsignedInteger(dir / "statistics" / "tx_bytes");
        if (!rx || !tx) continue;
        // symlink_status looks at the device link itself, not its target, and with ec a failed
        // lookup counts as not physical instead of throwing.
        std::error_code ec;
        all.push_back(
            {*rx, *tx, std::filesystem::exists(std::filesystem::symlink_status(dir / "device", ec))});
    }
    const bool anyPhysical =
        std::any_of(all.begin(), all.end(), [](const Counters& c) { return c.physical; });
    Network n;
    for (const auto& c : all) {
        if (anyPhysical && !c.physical) continue;
        n.received += c.rx;
        n.sent += c.tx;
    }
    // A sum that shrank, as when an interface goes away, gives no speed for this read. The
    // baseline below is replaced all the same, so the next call can measure again.
    if (lastBytes && now > lastBytes->at && n.received >= lastBytes->rx && n.sent >= lastBytes->tx) {
        const double dt = now - lastBytes->at;
        n.down = static_cast<double>(n.received - lastBytes->rx) / dt;
        n.up = static_cast<double>(n.sent - lastBytes->tx) / dt;
    }
    lastBytes = NetworkTotals{n.received, n.sent, now};
    return n;
}

// Tries the cpuinfo keys in order, then the device tree's model, and ends with a fixed word, so
// the result is never empty.
std::string HostVitalsReader::cpuBrand() const {
    if (auto text = readWholeFile(roots_.proc / "cpuinfo")) {
        for (const char* key : {"model name", "Hardware"})
            if (auto v = firstField(*text, key); !v.empty()) return v;
    }
    if (auto model = sysfs::value(roots_.sys / "firmware" / "devicetree" / "base" / "model");
        model && !model->empty())
        return *model;
    return "Linux";
}

// Expands the kernel's list form: "0-3,8" gives 0, 1, 2, 3, 8. One malformed part, such as "3-1"
// or an empty one between commas, voids the whole list, while an empty text gives an empty vector.
std::optional<std::vector<unsigned>> cpuListNumbers(std::string_view list) {
    // NR_CPUS is at most 8192, so a larger number is not a CPU list.
    constexpr unsigned largest = 8191;
    std::vector<unsigned> out;
    while (!list.empty()) {
        const std::size_t comma = std::min(list.find(','), list.size());
        std::string_view part = list.substr(0, comma);
        list.remove_prefix(std::min(comma + 1, list.size()));
        const std::size_t dash = part.find('-');
        unsigned first = 0, last = 0;
        auto parse = [](std::string_view s, unsigned& out) {
            auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
            return !s.empty() && ec == std::errc() && ptr == s.data() + s.size();
        };
        if (dash == std::string_view::npos) {
            if (!parse(part, first)) return std::nullopt;
            last = first;
        } else if (!parse(part.substr(0, dash), first) || !parse(part.substr(dash + 1), last) ||
                   last < first) {
            return std::nullopt;
        }
        // Tested before the loop: it bounds what one range can add, and with last at the maximum
        // of unsigned, n <= last would never turn false.
        if (last > largest) return std::nullopt;
        for (unsigned n = first; n <= last; ++n)
            out.push_back(n);
    }
    return out;
}

int countCPUList(std::string_view list) {
    const auto numbers = cpuListNumbers(list);
    return numbers ? static_cast<int>(numbers->size()) : 0;
}

int HostVitalsReader::performanceCores() const {
    auto list = sysfs::value(roots_.sys / "devices" / "cpu_core" / "cpus");
    return list ? countCPUList(*list) : 0;
}

int HostVitalsReader::efficiencyCores() const {
    auto list = sysfs::value(roots_.sys / "devices" / "cpu_atom" / "cpus");
    return list ? countCPUList(*list) : 0;
}

// One character per CPU number: "0-3" under cpu_core and "4-7" under cpu_atom give "PPPPEEEE".
// Numbers below the highest that neither list names stay blank, and without lists the string is
// empty.
std::string HostVitalsReader::coreKinds() const {
    std::string kinds;
    for (const auto& [folder, kind] : {std::pair{"cpu_core", 'P'}, std::pair{"cpu_atom", 'E'}}) {
        const auto list = sysfs::value(roots_.sys / "devices" / folder / "cpus");
        const auto numbers = list ? cpuListNumbers(*list) : std::nullopt;
        if (!numbers) continue;
        for (const unsigned n : *numbers) {
            if (kinds.size() <= n) kinds.resize(n + 1, ' ');
            kinds[n] = kind;
        }
    }
    return kinds;
}

// Read on the first call and kept until the process ends, so the reference stays valid; the
// static's initialization is thread-safe.
const std::string& cpuBrand() {
    static const std::string brand = HostVitalsReader().cpuBrand();
    return brand;
}

int performanceCores() {
    static const int n = HostVitalsReader().performanceCores();
    return n;
}

int efficiencyCores() {
    static const int n = HostVitalsReader().efficiencyCores();
    return n;
}

const std::string& coreKinds() {
    static const std::string kinds = HostVitalsReader().coreKinds();
    return kinds;
}

// Counts from an arbitrary start and ignores wall clock changes, so only differences between two
// values mean anything.
double monotonicSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::vector<TopItem> memoryByApp(const std::vector<std::pair<std::string, std::uint64_t>>& processes,
                                 int limit) {
    std::map<std::string, TopItem> groups;
    for (const auto& [name, bytes] : processes) {
        // Everything from " Helper" on is cut, so "Foo", "Foo Helper" and "Foo Helper (GPU)" add
        // up under "Foo" with a count of 3.
        const std::size_t helper = name.find(" Helper");
        std::string key = helper == std::string::npos ? name : name.substr(0, helper);
        auto& item = groups[key];
        item.name = key;
        item.bytes += bytes;
        ++item.count;
    }
    std::vector<TopItem> out;
    out.reserve(groups.size());
    for (auto& [key, item] : groups)
        out.push_back(std::move(item));
    // The map delivers the groups in name order and the stable sort keeps it among equal sizes, so
    // ties don't swap places between reads.
    std::stable_sort(out.begin(), out.end(),
                     [](const TopItem& a, const TopItem& b) { return a.bytes > b.bytes; });
    if (limit < 0) limit = 0;
    if (out.size() > static_cast<std::size_t>(limit)) out.resize(static_cast<std::size_t>(limit));
    return out;
}

} // namespace havlorn::HostVitals
