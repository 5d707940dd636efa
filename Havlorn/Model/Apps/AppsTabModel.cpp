/*
 * Turns a sample of apps into what a ranked list and its donut show. rank sorts the apps by value,
 * cuts rows from the front of that order, and builds slices, centre and caption from the whole
 * sample; value gives the number to compare and figure the matching text, so the two must cover
 * the same quantity for each Rank.
 */
#include "Havlorn/Model/Apps/AppsTabModel.h"

#include "Havlorn/Model/ValueTexts.h"
#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/widget-feed/ByteCountFormatter.h"

#include <algorithm>

namespace havlorn::AppsTabModel {

const char* title(Mode mode) {
    switch (mode) {
    case Mode::running:
        return "Running";
    case Mode::installed:
        return "Installed";
    case Mode::details:
        return "All details";
    }
    return "";
}

const char* title(Rank rank) {
    switch (rank) {
    case Rank::memory:
        return "Memory";
    case Rank::cpu:
        return "CPU";
    case Rank::disk:
        return "Disk";
    }
    return "";
}

double value(const AppUsage& app, Rank rank) {
    switch (rank) {
    case Rank::memory:
        return static_cast<double>(app.memory);
    case Rank::cpu:
        return app.cpu;
    case Rank::disk:
        return app.diskRead + app.diskWrite;
    }
    return 0;
}

std::string figure(const AppUsage& app, Rank rank, bool inBits) {
    switch (rank) {
    case Rank::memory:
        return ByteCountFormatter::memoryString(app.memory);
    case Rank::cpu:
        return percentText(app.cpu);
    case Rank::disk:
        return networkRateText(app.diskRead + app.diskWrite, inBits);
    }
    return {};
}

// The rows hold pointers into `apps`, so the vector must outlive the Ranking and not be changed
// meanwhile.
Ranking rank(const std::vector<AppUsage>& apps, Rank r, double cpuTotal, bool inBits) {
    Ranking out;
    AppRefs ranked;
    ranked.reserve(apps.size());
    for (const auto& a : apps)
        ranked.push_back(&a);
    // Values are computed once: the sort compares each app many times.
    std::vector<std::pair<double, const AppUsage*>> keyed;
    keyed.reserve(ranked.size());
    for (const AppUsage* a : ranked)
        keyed.emplace_back(value(*a, r), a);
    // Largest first; equal values keep the sample's order, so idle apps do not swap places by
    // chance.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return b.first < a.first; });
    // The slices below take the apps in this same order.
    for (std::size_t i = 0; i < keyed.size(); ++i)
        ranked[i] = keyed[i].second;

    // The floor keeps the division below from dividing by zero when every app is at 0; all bars
    // are then empty.
    out.top = keyed.empty() ? 1.0 : std::max(keyed.front().first, 0.0001);
    const std::size_t shown = std::min(keyed.size(), maxRows);
    out.rows.reserve(shown);
    for (std::size_t i = 0; i < shown; ++i) {
        const AppUsage& app = *keyed[i].second;
        // With a top value of 8, an app at 2 gets a bar of 0.25. The first six rows have palette
        // indices 0 to 5; all later ones share 6.
        out.rows.push_back({&app, keyed[i].first / out.top, std::min<std::size_t>(i, 6),
                            figure(app, r, inBits), text::counted(app.processes, "process", "processes")});
    }
    // Passes all ranked apps, not just the rows shown, so apps beyond maxRows still count in the
    // donut.
    out.slices = breakdownSlices(
        ranked, [r](const AppUsage& a) { return value(a, r); },
        [r, inBits](const AppUsage& a) { return figure(a, r, inBits); }, sliceLimit);
    out.title = std::string(title(r)) + " by App";
    out.caption = text::counted(std::int64_t(apps.size()), "app");
    switch (r) {
    case Rank::memory: {
        std::uint64_t sum = 0;
        for (const auto& a : apps)
            sum += a.memory;
        out.center = ByteCountFormatter::memoryString(sum);
        break;
    }
    case Rank::cpu:
        // The CPU centre is the caller's total, while memory and disk are summed over the apps
        // here.
        out.center = percentText(cpuTotal);
        break;
    case Rank::disk: {
        double read = 0, write = 0;
        for (const auto& a : apps) {
            read += a.diskRead;
            write += a.diskWrite;
        }
        out.center = networkRateText(read + write, inBits);
        break;
    }
    }
    return out;
}

} // namespace havlorn::AppsTabModel
