// The storage workspace's sidebar as rows: headers ("Leftovers",
// "Categories", "Apps") that cannot be selected, and one row per section
// with its symbol, tint, badge and the text screen readers speak. Figures
// come from the scan on display and, once the apps are listed, from them.
// Thread-safe: pure functions.
#pragma once

#include "Havlorn/Model/ColorRole.h"
#include "HavlornCore/disk/DiskScanResult.h"
#include "HavlornCore/disk/StorageSection.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace havlorn {

struct SidebarRow {
    bool header = false;
    std::string title;
    std::string symbol;
    ColorRole tint = ColorRole::secondary;
    StorageSection section;
    std::optional<std::string> badge;
    std::string accessibleText;
    bool operator==(const SidebarRow&) const = default;
};

struct SidebarApps {
    // Absent until the apps have been listed or orphans searched for.
    std::optional<std::size_t> uninstallable;
    std::optional<std::uint64_t> orphanBytes;
    std::size_t orphanGroups = 0;
};

namespace SidebarModel {

inline constexpr const char* name = "Havlorn";
inline constexpr const char* tagline = "After any AI agent";

// Without `apps` there is no "Apps" group (the apps views are not there yet).
std::vector<SidebarRow> rows(const std::optional<DiskScanResult>& result,
                             const std::optional<SidebarApps>& apps = std::nullopt);

} // namespace SidebarModel

} // namespace havlorn
