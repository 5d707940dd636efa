// ProcessCategory and AppBreakdown: sort the processes of one application
// (main process, renderers, GPU process, extensions, network process, the
// rest) into categories and sum a figure per category, for the application
// inspector's process breakdown. Thread-safe: pure values and functions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn {

enum class ProcessCategory { windows, gpu, main, extensions, network, other };

std::span<const ProcessCategory> allProcessCategories();
std::string_view rawValue(ProcessCategory category);
// Exact, case-sensitive; nullopt for any other text.
std::optional<ProcessCategory> processCategoryFromRaw(std::string_view raw);
std::string_view title(ProcessCategory category);
// First rule wins: main process; renderer words; GPU words; plug-in words
// or ".appex"; "network"; else other. Substring tests on the lower-cased name.
ProcessCategory categoryOf(std::string_view name, bool isMain);

struct BreakdownRow {
    ProcessCategory category = ProcessCategory::other;
    double value = 0;
    std::int64_t count = 0;
    bool operator==(const BreakdownRow&) const = default;
};

struct BreakdownInput {
    std::string name;
    bool isMain = false;
    double value = 0;
};

namespace AppBreakdown {
// One row per category that received a process, largest value first; equal
// values ordered by the category's raw value.
std::vector<BreakdownRow> rows(const std::vector<BreakdownInput>& processes);
} // namespace AppBreakdown

} // namespace havlorn
