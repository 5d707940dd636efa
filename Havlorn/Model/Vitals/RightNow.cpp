/*
 * Turns one sample of memory and app readings into donut cards, each a set of slices with a text
 * for its centre. rightNowCards builds the memory-by-type card straight from the byte counts; for
 * the app cards it ranks the apps with sortedBy, then hands the list to the slice builder for that
 * measure. Those builders differ only in the value and detail text they pass to breakdownSlices,
 * which does the folding. Ranking has to come first, because breakdownSlices takes the leading
 * entries as they stand.
 */
#include "Havlorn/Model/Vitals/RightNow.h"

#include "Havlorn/Model/ChartTheme.h"
#include "Havlorn/Model/ValueTexts.h"
#include "Havlorn/Model/VitalsText.h"
#include "HavlornLogic/widget-feed/ByteCountFormatter.h"
#include "HavlornLogic/foundation/Text.h"

#include <algorithm>

namespace havlorn {

namespace {

// Palette positions wrap at this count: a ninth slice takes position 0 again.
constexpr std::size_t paletteSize = 8;
constexpr Rgba systemGray{142, 142, 147};

std::string memoryDetail(const AppUsage& app) { return ByteCountFormatter::memoryString(app.memory); }

// Keeps the apps whose key is strictly above the floor, largest first. The result points into
// `apps`, so that vector must outlive it and stay unchanged meanwhile.
AppRefs sortedBy(const std::vector<AppUsage>& apps, double (*key)(const AppUsage&), double above) {
    AppRefs out;
    for (const auto& app : apps)
        if (key(app) > above) out.push_back(&app);
    std::stable_sort(out.begin(), out.end(),
                     [key](const AppUsage* a, const AppUsage* b) { return key(*a) > key(*b); });
    return out;
}

} // namespace

std::vector<SliceSpec> breakdownSlices(const AppRefs& apps,
                                       const std::function<double(const AppUsage&)>& value,
                                       const std::function<std::string(const AppUsage&)>& detail, int n) {
    // A negative n becomes 0 before the cast, which would otherwise make it a huge size. With 7
    // apps and n = 5, five get their own slice and the last reads "Other (2)".
    const std::size_t shown = std::min(apps.size(), std::size_t(std::max(n, 0)));
    std::vector<SliceSpec> slices;
    slices.reserve(shown + 1);
    for (std::size_t i = 0; i < shown; ++i) {
        const auto& app = *apps[i];
        slices.push_back({app.name, value(app), i % paletteSize, {}, detail(app), app.icon});
    }
    // Without this return, a list that fits would end in an empty "Other (0)".
    if (shown == apps.size()) return slices;
    double rest = 0;
    for (std::size_t i = shown; i < apps.size(); ++i)
        rest += value(*apps[i]);
    slices.push_back({"Other (" + std::to_string(apps.size() - shown) + ")",
                      rest,
                      std::nullopt,
                      ColorRef(systemGray, 0.5),
                      {},
                      {}});
    return slices;
}

std::vector<SliceSpec> memorySlices(const AppRefs& apps, int n) {
    return breakdownSlices(
        apps, [](const AppUsage& app) { return double(app.memory); }, memoryDetail, n);
}

std::vector<SliceSpec> cpuSlices(const AppRefs& apps, int n) {
    return breakdownSlices(
        apps, [](const AppUsage& app) { return app.cpu; },
        [](const AppUsage& app) { return percentText(app.cpu); }, n);
}

std::vector<SliceSpec> powerSlices(const AppRefs& apps, int n) {
    return breakdownSlices(
        apps, [](const AppUsage& app) { return app.power; },
        [](const AppUsage& app) { return powerText(app.power); }, n);
}

std::vector<DonutSpec> rightNowCards(const HostVitals::Memory& memory, double cpuTotal,
                                     const std::vector<AppUsage>& apps) {
    constexpr int limit = 5;
    std::vector<DonutSpec> cards;

    // The counts are unsigned, so the sum is compared first: total 16, used 10 and free 4 leave 2,
    // while used + free above the total gives 0 instead of wrapping.
    const std::uint64_t cached =
        memory.used + memory.free < memory.total ? memory.total - memory.used - memory.free : 0;
    const auto typeSlice = [](const char* name, std::uint64_t bytes, ColorRef color) {
        return SliceSpec{name, double(bytes), std::nullopt, color, ByteCountFormatter::memoryString(bytes),
                         {}};
    };
    const auto theme = [](ChartTheme::Role role) { return ColorRef(ChartTheme::color(role)); };
    // A total of 0 is replaced by 1 to avoid dividing by zero. The centre text cuts the share, so
    // 49.9 shows as 49%.
    const double share = double(memory.used) / double(memory.total == 0 ? 1 : memory.total) * 100;
    cards.push_back({"Memory by Type",
                     {typeSlice("App", memory.app, theme(ChartTheme::Role::memory)),
                      typeSlice("Kernel", memory.wired, theme(ChartTheme::Role::cpu)),
                      typeSlice("Compressed swap", memory.compressed, theme(ChartTheme::Role::disk)),
                      typeSlice("Cached", cached, theme(ChartTheme::Role::network)),
                      typeSlice("Free", memory.free, ColorRole::track)},
                     std::to_string(std::int64_t(std::clamp(share, 0.0, 1e9))) + "%",
                     "in use",
                     "Nothing to show yet"});

    std::uint64_t allMemory = 0;
    double allPower = 0;
    for (const auto& app : apps) {
        allMemory += app.memory;
        allPower += app.power;
    }
    // The floor of -1 lets apps with 0 bytes through, so the slices cover the same apps as the
    // count in the caption.
    cards.push_back({"Memory by App",
                     memorySlices(sortedBy(
                                      apps, [](const AppUsage& a) { return double(a.memory); }, -1),
                                  limit),
                     ByteCountFormatter::memoryString(allMemory), text::counted(std::int64_t(apps.size()), "app"),
                     "Nothing to show yet"});
    cards.push_back({"CPU by App",
                     cpuSlices(sortedBy(
                                   apps, [](const AppUsage& a) { return a.cpu; }, 0.05),
                               limit),
                     percentText(cpuTotal), "of the computer", "Measuring, give it a moment"});
    // The floor decides both which apps get slices and whether the card exists; its centre still
    // sums the power of all apps.
    const auto byPower = sortedBy(
        apps, [](const AppUsage& a) { return a.power; }, 0.001);
    if (!byPower.empty())
        cards.push_back({"Power by App", powerSlices(byPower, limit), powerText(allPower), "apps",
                         "Nothing to show yet"});
    return cards;
}

} // namespace havlorn
