/*
 * Builds the content of the popover's tabs from the system monitor's current figures. Each tab
 * function starts an empty body, fills its headline, its trailing graphic and its key values
 * through small shared helpers, then adds rows where the tab has a list. App lists go through one
 * ranking function that takes the sort key and the wording separately. The monitor is only read,
 * and bodies and rows are returned by value with their text already formatted.
 */
#include "Havlorn/Model/Vitals/PopoverTabFigures.h"

#include "Havlorn/Model/ChartTheme.h"
#include "Havlorn/Model/PopoverTexts.h"
#include "Havlorn/Model/ValueTexts.h"
#include "Havlorn/Model/Vitals/HardwarePages.h"
#include "Havlorn/Model/VitalsText.h"
#include "HavlornCore/vitals/VitalsNumbers.h"
#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/widget-feed/ByteCountFormatter.h"

#include <algorithm>
#include <cmath>

namespace havlorn::PopoverTabFigures {

namespace {

using ChartTheme::Role;
using Body = PopoverVitalsBody;

ColorRef chart(Role role) { return ColorRef(ChartTheme::color(role)); }
const Rgba wiredOrange{232, 116, 61};
const Rgba deviceGreen{47, 168, 58};

std::string memoryText(std::uint64_t bytes) { return ByteCountFormatter::memoryString(bytes); }
std::string fileText(std::uint64_t bytes) { return ByteCountFormatter::fileString(bytes); }
std::string percent(double value) { return std::to_string(wholePercent(value)) + "%"; }

// A non-finite value prints as 0, so "nan" or "inf" does not reach the popover.
std::string printed(const char* format, double value) {
    return text::formatPrinted(format, vitals::finiteOrZero(value));
}

// Sets the headline's three parts together. The unit is separate from the value, so callers with
// preformatted text split it first.
void hero(Body& b, const std::string& value, std::string unit, std::string caption) {
    b.value = value;
    b.unit = std::move(unit);
    b.caption = std::move(caption);
}

// The trailing kind and the data it needs are set together, so a body cannot be marked as a spark
// without its values. An absent top means no fixed scale is given, as for network rates.
void spark(Body& b, ColorRef tint, const std::vector<double>& values, std::optional<double> top) {
    b.trailing = Body::Trailing::spark;
    b.tint = tint;
    b.spark = values;
    b.sparkTop = top;
}

void faintIcon(Body& b, std::string symbol, ColorRef tint) {
    b.trailing = Body::Trailing::icon;
    b.icon = std::move(symbol);
    b.tint = tint;
}

// Covers the fields that rows share; icon and subtitle are left for the caller to set on the
// returned row.
PopoverListRow listRow(std::string symbol, std::string title, std::string value, ColorRef tint,
                       std::optional<double> fraction = std::nullopt,
                       std::optional<PopoverTab> opens = std::nullopt) {
    PopoverListRow row;
    row.symbol = std::move(symbol);
    row.title = std::move(title);
    row.value = std::move(value);
    row.tint = tint;
    row.fraction = fraction;
    row.opens = opens;
    return row;
}

} // namespace

// Non-finite readings are replaced by 0 before rounding, since they have no integer equivalent.
std::int64_t wholePercent(double percent) { return std::isfinite(percent) ? roundedWhole(percent) : 0; }

// The result is not clamped: it exceeds 1 if used is larger than total. A total of 0 gives 0
// instead of a division by zero.
double memoryFraction(const HostVitals::Memory& memory) {
    return memory.total == 0 ? 0.0 : double(memory.used) / double(memory.total);
}

// What is neither used nor free counts as cached. With total 16, used 10 and free 4 the result is
// 2; with free 7 the parts exceed the total and the result is 0. The first test must stay first,
// because the second subtracts used from total.
std::uint64_t cachedBytes(const HostVitals::Memory& memory) {
    // Compared without the sum, which could wrap.
    if (memory.used >= memory.total || memory.free >= memory.total - memory.used) return 0;
    return memory.total - memory.used - memory.free;
}

// Mute wins over the level, and a null device is treated as not muted. A volume of 0.5 gives "50"
// without a percent sign, which the caller supplies as the unit.
std::string volumeText(float volume, const AudioDevice* device) {
    if (device && device->muted) return "Muted";
    return std::to_string(vitals::wholeInt64(double(volume) * 100));
}

// The key decides both the order and the bar length, while text only words the value, so the two
// may use different measures. The key is called repeatedly during sorting and should return the
// same result for the same app.
std::vector<PopoverListRow> topApps(const std::vector<AppUsage>& apps,
                                    const std::function<double(const AppUsage&)>& key, ColorRef tint,
                                    const std::function<std::string(const AppUsage&)>& text) {
    // Pointers are sorted instead of the apps themselves, which avoids copying them and leaves the
    // caller's vector in its order. They are used only inside this call.
    std::vector<const AppUsage*> sorted;
    sorted.reserve(apps.size());
    for (const auto& a : apps)
        sorted.push_back(&a);
    // NaN ranks as 0, so the order stays strict and weak.
    const auto rank = [&](const AppUsage* a) { return vitals::finiteOrZero(key(*a)); };
    // Apps with equal keys keep their incoming order, so ties do not swap places between calls on
    // the same list.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](const AppUsage* l, const AppUsage* r) { return rank(l) > rank(r); });
    if (sorted.size() > topAppCount) sorted.resize(topAppCount);
    // Bars are relative to the leading app: keys of 40 and 10 give fractions 1 and 0.25. The floor
    // prevents a division by zero when the keys are all 0, in which case the bars are empty.
    const double top = std::max(sorted.empty() ? 1.0 : rank(sorted.front()), 0.0001);
    std::vector<PopoverListRow> rows;
    for (const auto* a : sorted) {
        // A negative key still takes a place in the list but is drawn as an empty bar.
        rows.push_back(listRow("app", a->name, text(*a), tint, std::max(rank(a), 0.0) / top));
        rows.back().icon = a->icon;
    }
    return rows;
}

Body cpu(const SystemMonitorCore& m, const std::string& cpuBrand) {
    Body b;
    const auto& c = m.cpu();
    hero(b, std::to_string(wholePercent(c.total)), "%", cpuBrand);
    spark(b, chart(Role::cpu), m.cpuHistory(), 100.0);
    b.keyValues = {
        {"User", percent(c.user)}, {"System", percent(c.system)}, {"Load Average", printed("%.2f", c.load1)}};
    b.list = true;
    b.listTitle = "Top Apps";
    b.rows = topApps(
        m.usage().apps, [](const AppUsage& a) { return a.cpu; }, chart(Role::cpu),
        [](const AppUsage& a) { return printed("%.1f%%", a.cpu); });
    return b;
}

Body memory(const SystemMonitorCore& m) {
    Body b;
    const auto& mem = m.memory();
    const auto used = splitValueAndUnit(memoryText(mem.used));
    hero(b, used.value, used.unit, "of " + memoryText(mem.total));
    const double pressure = m.pressure();
    // No pill appears up to and including 45. A pressure of 60 reads "Elevated · 60%", and "High"
    // needs more than 75. These limits apply to the monitor's pressure figure, not to the used
    // share of memory.
    if (pressure > 45)
        b.pill = std::string(pressure > 75 ? "High" : "Elevated") + " · " +
                 std::to_string(vitals::wholeInt64(pressure)) + "%";
    // An unknown total of 0 is replaced by 1, so the graph's scale is never zero.
    spark(b, chart(Role::memory), m.memoryHistory(), mem.total == 0 ? 1.0 : double(mem.total));
    const auto cached = cachedBytes(mem);
    // Each entry carries the byte count as its weight and the same count as text, so segment and
    // label cannot disagree.
    b.legend = {{"App", chart(Role::cpu), double(mem.app), memoryText(mem.app)},
                {"Kernel", ColorRef(wiredOrange), double(mem.wired), memoryText(mem.wired)},
                {"Compressed swap", chart(Role::network), double(mem.compressed), memoryText(mem.compressed)},
                {"Cached", ColorRef(ColorRole::tertiary), double(cached), memoryText(cached)}};
    b.keyValues = {{"Swap Used", memoryText(mem.swapUsed)}};
    b.list = true;
    b.listTitle = "Top Apps";
    b.rows = topApps(
        m.usage().apps, [](const AppUsage& a) { return double(a.memory); }, chart(Role::memory),
        [](const AppUsage& a) { return memoryText(a.memory); });
    return b;
}

Body disk(const SystemMonitorCore& m, bool inBits) {
    Body b;
    const auto& d = m.disk();
    const auto free = splitValueAndUnit(fileText(d.free));
    // The unit and "free" are joined into one label such as "GB free"; with no unit, "free" stands
    // alone and has no leading space.
    hero(b, free.value, free.unit.empty() ? "free" : free.unit + " free",
         fileText(d.used) + " used of " + fileText(d.total));
    b.trailing = Body::Trailing::bar;
    b.tint = chart(Role::disk);
    b.bar = HostVitals::usedShare(d);
    double reading = 0, writing = 0;
    // The sums cover every app in the sample, not just those listed below. Each rate is checked on
    // its own, so one non-finite reading does not spoil the total.
    for (const auto& a : m.usage().apps) {
        reading += vitals::finiteOrZero(a.diskRead);
        writing += vitals::finiteOrZero(a.diskWrite);
    }
    b.keyValues = {{"Reading", networkRateText(reading, inBits)},
                   {"Writing", networkRateText(writing, inBits)}};
    b.list = true;
    b.listTitle = "Top Apps by Disk Writes";
    b.rows = topApps(
        m.usage().apps, [](const AppUsage& a) { return a.diskWrite; }, chart(Role::disk),
        [inBits](const AppUsage& a) { return networkRateText(a.diskWrite, inBits); });
    return b;
}

Body network(const SystemMonitorCore& m, bool inBits) {
    Body b;
    const auto& n = m.network();
    const auto down = splitValueAndUnit(networkRateText(n.down, inBits));
    hero(b, down.value, down.unit, "downloading · ↑ " + networkRateText(n.up, inBits));
    spark(b, chart(Role::network), m.downHistory(), std::nullopt);
    const auto& today = m.dayTotals();
    // Day totals are amounts and are shown in byte units whatever inBits says; the flag affects
    // only the rates.
    b.keyValues = {{"Downloaded Today", fileText(vitals::wholeUInt64(today.down))},
                   {"Uploaded Today", fileText(vitals::wholeUInt64(today.up))}};
    return b;
}

Body gpu(const SystemMonitorCore& m, TemperatureUnit unit) {
    Body b;
    const auto& g = m.gpu();
    hero(b, std::to_string(wholePercent(g.utilization)), "%", text::terminalSafe(g.name));
    spark(b, chart(Role::gpu), m.gpuHistory(), 100.0);
    const auto celsius = m.cpuTemperature();
    b.keyValues = {{"GPU Memory", memoryText(g.memoryInUse)},
                   {"Temperature", celsius ? temperatureText(*celsius, unit) : std::string("n/a")}};
    b.list = true;
    b.listTitle = "Top Apps by Energy";
    // No watts per app here: ranked by CPU, each shown by its share of the CPU time.
    const auto& apps = m.usage().apps;
    // Taken over all apps before the list is cut, so an app's impact is judged against the whole
    // CPU time and not against the few rows shown.
    const double total = totalCPUSeconds(apps);
    b.rows = topApps(
        apps, [](const AppUsage& a) { return a.cpu; }, chart(Role::gpu),
        [total](const AppUsage& a) { return std::string(rawValue(energyImpact(a, total))); });
    return b;
}

Body sound(const SystemMonitorCore& m) {
    Body b;
    // Stays null when no output is marked as default; the branches below must test that before
    // reading the device.
    const AudioDevice* output = nullptr;
    for (const auto& d : m.audioOutputs())
        if (d.isDefault) {
            output = &d;
            break;
        }
    if (!output)
        hero(b, "n/a", "%", "No output");
    else if (!output->volume)
        hero(b, "n/a", output->muted ? "" : "%", output->name);
    else
        hero(b, volumeText(*output->volume, output), output->muted ? "" : "%", output->name);
    faintIcon(b, "speaker.wave.2.fill", ColorRole::lavender);
    b.list = true;
    b.listTitle = "Playing Now";
    const auto& appOfPID = m.appOfPID();
    for (const auto& c : m.audioClients()) {
        // Clients that neither play nor record are skipped before the limit is checked, so they
        // take up no row.
        if (!c.playing && !c.recording) continue;
        if (b.rows.size() == topAppCount) break;
        std::string icon;
        // The icon is found in two steps, from process to app name and from that name to the usage
        // sample. If either step finds nothing, the icon stays empty and the row is still added.
        if (const auto app = appOfPID.find(c.pid); app != appOfPID.end())
            for (const auto& a : m.usage().apps)
                if (a.name == app->second) icon = a.icon;
        // A client that records and plays at once is shown as "Recording".
        b.rows.push_back(listRow("app", text::terminalSafe(HardwarePages::clientName(c, appOfPID)),
                                 c.recording ? "Recording" : "Playing", ColorRole::lavender));
        b.rows.back().icon = icon;
    }
    if (b.rows.empty()) b.empty = "Nothing is playing.";
    return b;
}

Body bluetooth(const SystemMonitorCore& m) {
    Body b;
    const auto& devices = m.bluetooth();
    // The headline counts connected devices across the whole list, so it can be higher than the
    // number of rows.
    const auto connected =
        std::count_if(devices.begin(), devices.end(), [](const BluetoothDevice& d) { return d.connected; });
    hero(b, std::to_string(connected), "connected", std::to_string(devices.size()) + " paired");
    faintIcon(b, "dot.radiowaves.left.and.right", chart(Role::cpu));
    b.list = true;
    for (const auto& d : devices) {
        // The list is cut at six in the monitor's order; unconnected devices are included and are
        // not moved behind connected ones.
        if (b.rows.size() == 6) break;
        auto row = listRow(std::string(bluetoothSymbol(d.kind)), text::terminalSafe(d.name), {},
                           ColorRef(deviceGreen));
        row.subtitle = d.connected ? "Connected" : "Not connected";
        if (!d.battery.empty()) {
            // Only the first battery entry is used. Dividing by 100.0 keeps the fraction, so 80
            // gives 0.8, and the clamp bounds the bar while the text shows the reported number.
            row.fraction = std::clamp(d.battery.front().second / 100.0, 0.0, 1.0);
            row.value = std::to_string(d.battery.front().second) + "%";
        }
        b.rows.push_back(std::move(row));
    }
    return b;
}

std::vector<PopoverListRow> overviewRows(const SystemMonitorCore& m, std::size_t projects,
                                         std::size_t sessions, bool inBits) {
    // Rounded once and used for both the text and the bar, so a row reading "37%" is drawn at
    // exactly 0.37.
    const auto cpu = wholePercent(m.cpu().total);
    const auto& d = m.disk();
    // The disk bar shows the used share while its text gives free space, so the bar grows as the
    // number falls.
    const double diskFraction = HostVitals::usedShare(d);
    return {
        listRow("cpu", "CPU", std::to_string(cpu) + "%", chart(Role::cpu), double(cpu) / 100.0,
                PopoverTab::cpu),
        listRow("memorychip", "Memory", memoryText(m.memory().used), chart(Role::memory),
                memoryFraction(m.memory()), PopoverTab::memory),
        listRow("internaldrive", "Disk", fileText(d.free) + " free", chart(Role::disk), diskFraction,
                PopoverTab::disk),
        listRow("network", "Network", "↓ " + networkRateText(m.network().down, inBits), chart(Role::network),
                std::nullopt, PopoverTab::network),
        listRow("folder.fill", "Projects", std::to_string(projects) + " running", ColorRef(Rgba{232, 96, 61}),
                std::nullopt, PopoverTab::projects),
        listRow("sparkles", "Agents", text::counted(sessions, "session"), ColorRef(Rgba{126, 58, 214}),
                std::nullopt, PopoverTab::agents),
    };
}

} // namespace havlorn::PopoverTabFigures
