/*
 * Turns kill-log records into two summaries, each built in one pass over the entries and then
 * sorted. The passes split on the result text: a dry run feeds the review but only a counter in
 * the totals, while a refused or failed kill adds to neither. Both group by the same label
 * function, so a rule carries the same name in both.
 */
#include "HavlornCore/control/KillLogSummary.h"

#include <algorithm>
#include <limits>
#include <map>

namespace havlorn {

namespace {

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    // Compares b with the room left above a, because a + b would already have wrapped. With a at
    // the maximum minus 5, b = 5 still adds and b = 6 gives the maximum.
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max()
                                                             : a + b;
}

} // namespace

std::string KillLogTotals::label(const KillLogEntry& entry) {
    if (entry.rule && !entry.rule->empty()) return *entry.rule;
    switch (entry.trigger) {
    case KillLogEntry::Trigger::manual:
        return "By hand";
    case KillLogEntry::Trigger::killAll:
        return "Kill all";
    case KillLogEntry::Trigger::reaper:
        return "Auto-reaper";
    case KillLogEntry::Trigger::cli:
        return "Command line";
    case KillLogEntry::Trigger::alert:
        return "From an alert";
    case KillLogEntry::Trigger::mcp:
        return "Assistant request";
    }
    return "";
}

KillLogTotals KillLogTotals::compute(const std::vector<KillLogEntry>& entries) {
    KillLogTotals t;
    std::map<std::string, std::int64_t> counts; // std::string compares bytes: code-point order for UTF-8
    for (const auto& e : entries) {
        if (e.result == KillLogEntry::resultDryRun) {
            ++t.dryRuns;
            continue;
        }
        // Only these two texts are dropped, so a "partly stopped" tree counts as a kill with the
        // bytes it freed.
        if (e.result == KillLogEntry::resultRefused || e.result == KillLogEntry::resultFailed) continue;
        ++t.kills;
        t.freedBytes = saturatingAdd(t.freedBytes, e.freedBytes);
        t.cpuPercent += e.cpuPercent.value_or(0);
        ++counts[label(e)];
    }
    for (auto& [label, count] : counts)
        t.byTrigger.push_back({label, count});
    // The map yields labels in ascending order and the stable sort keeps that order among equal
    // counts: A 2, B 2, C 3 becomes C, A, B.
    std::stable_sort(t.byTrigger.begin(), t.byTrigger.end(),
                     [](const LabelCount& a, const LabelCount& b) { return a.count > b.count; });
    return t;
}

DryRunReview DryRunReview::compute(const std::vector<KillLogEntry>& entries) {
    DryRunReview review;
    std::map<std::string, Item> groups;
    for (const auto& e : entries) {
        if (e.result != KillLogEntry::resultDryRun) continue;
        ++review.total;
        const std::string lbl = KillLogTotals::label(e);
        const std::string key = lbl + "|" + e.command;
        auto it = groups.find(key);
        if (it == groups.end()) {
            groups.emplace(key, Item{e.command, lbl, e.origin, 1, e.time, e.wouldFreeBytes.value_or(0)});
            continue;
        }
        Item& item = it->second;
        ++item.count;
        if (e.time > item.last) { // equal times: the first one read stays
            item.last = e.time;
            item.origin = e.origin;
            item.wouldFreeBytes = e.wouldFreeBytes.value_or(0);
        }
    }
    for (auto& [key, item] : groups)
        review.items.push_back(std::move(item));
    std::sort(review.items.begin(), review.items.end(), [](const Item& a, const Item& b) {
        if (a.last != b.last) return a.last > b.last;
        // Ids equal the map keys, so no two items tie and the unstable sort has one possible
        // result.
        return a.id() > b.id();
    });
    // Each group adds its newest estimate, not a sum: three runs at 200 bytes add 200, while total
    // rises by 3.
    for (const auto& item : review.items)
        review.wouldFreeBytes = saturatingAdd(review.wouldFreeBytes, item.wouldFreeBytes);
    return review;
}

} // namespace havlorn
