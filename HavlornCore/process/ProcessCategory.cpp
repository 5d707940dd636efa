/*
 * Sorts an application's processes into categories by name and adds up a value and a count for
 * each. rows() sends every input through categoryOf(), gathers the sums in a map and sorts them
 * for output. rawValue() gives the text that processCategoryFromRaw() matches against and that
 * breaks ties in the sort.
 */
#include "HavlornCore/process/ProcessCategory.h"

#include "HavlornLogic/foundation/Text.h"

#include <algorithm>
#include <array>
#include <map>

namespace havlorn {

namespace {

// processCategoryFromRaw() searches this list, so a category left out of it could not be read back
// from its raw text.
constexpr std::array<ProcessCategory, 6> kAll = {ProcessCategory::windows, ProcessCategory::gpu,
                                                 ProcessCategory::main,    ProcessCategory::extensions,
                                                 ProcessCategory::network, ProcessCategory::other};

// The comparison is case-sensitive and categoryOf() passes a lower-cased name, so the words given
// here must be lower case.
bool containsAny(std::string_view s, std::initializer_list<std::string_view> words) {
    for (std::string_view w : words)
        if (s.find(w) != std::string_view::npos) return true;
    return false;
}

} // namespace

std::span<const ProcessCategory> allProcessCategories() { return kAll; }

std::string_view rawValue(ProcessCategory category) {
    switch (category) {
    case ProcessCategory::windows:
        return "windows";
    case ProcessCategory::gpu:
        return "gpu";
    case ProcessCategory::main:
        return "main";
    case ProcessCategory::extensions:
        return "extensions";
    case ProcessCategory::network:
        return "network";
    case ProcessCategory::other:
        return "other";
    }
    return "other";
}

std::optional<ProcessCategory> processCategoryFromRaw(std::string_view raw) {
    for (ProcessCategory c : kAll)
        if (rawValue(c) == raw) return c;
    return std::nullopt;
}

std::string_view title(ProcessCategory category) {
    switch (category) {
    case ProcessCategory::windows:
        return "Windows";
    case ProcessCategory::gpu:
        return "GPU";
    case ProcessCategory::main:
        return "Main Process";
    case ProcessCategory::extensions:
        return "Extensions";
    case ProcessCategory::network:
        return "Network";
    case ProcessCategory::other:
        return "Other Processes";
    }
    return "Other Processes";
}

ProcessCategory categoryOf(std::string_view name, bool isMain) {
    if (isMain) return ProcessCategory::main;
    const std::string lower = text::lowercased(name);
    // The order of the tests settles names that fit several: "GPU Renderer" lands in windows, and
    // "Network Extension" in extensions because that test comes before the network one.
    if (containsAny(lower, {"(renderer)", "webcontent", "web content", "renderer"}))
        return ProcessCategory::windows;
    if (containsAny(lower, {"(gpu)", "gpu process", "gpuprocess", "graphics"})) return ProcessCategory::gpu;
    // ".appex" counts only at the end of the name, the other words anywhere in it.
    if (containsAny(lower, {"(plugin)", "extension", "plugin"}) || lower.ends_with(".appex"))
        return ProcessCategory::extensions;
    if (containsAny(lower, {"network"})) return ProcessCategory::network;
    return ProcessCategory::other;
}

std::vector<BreakdownRow> AppBreakdown::rows(const std::vector<BreakdownInput>& processes) {
    std::map<ProcessCategory, BreakdownRow> byCategory;
    for (const BreakdownInput& p : processes) {
        ProcessCategory c = categoryOf(p.name, p.isMain);
        // try_emplace() leaves an existing row alone, so sums build up: two GPU processes with
        // values 5 and 3 end as one row with value 8 and count 2.
        BreakdownRow& row = byCategory.try_emplace(c, BreakdownRow{c, 0, 0}).first->second;
        row.value += p.value;
        row.count += 1;
    }
    std::vector<BreakdownRow> out;
    for (auto& [c, row] : byCategory)
        if (row.count > 0) out.push_back(row);
    std::sort(out.begin(), out.end(), [](const BreakdownRow& a, const BreakdownRow& b) {
        if (a.value != b.value) return a.value > b.value;
        // Each category has one row, so the raw text always separates equal values; gpu and main
        // at 10 each come out with gpu first. std::sort does not keep the order of equal elements,
        // so the tie needs this rule.
        return rawValue(a.category) < rawValue(b.category);
    });
    return out;
}

} // namespace havlorn
