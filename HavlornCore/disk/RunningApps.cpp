/*
 * Collects lower-cased names for one user's processes out of a snapshot, so that a name can be
 * matched whichever way the application is known. Each process can add its own name, the last part
 * of its program path and a desktop ID from the optional lookup; the set folds duplicates
 * together.
 */
#include "HavlornCore/disk/RunningApps.h"

#include "HavlornCore/desktop/AppUnit.h"
#include "HavlornCore/desktop/DesktopIndex.h"
#include "HavlornLogic/foundation/Text.h"

namespace havlorn {
namespace {

std::string basename(const std::string& path) {
    std::string_view p(path);
    while (p.size() > 1 && p.back() == '/')
        p.remove_suffix(1);
    // "/usr/bin/" gives "bin", while "/" gives an empty string, which runningApps drops.
    const auto slash = p.rfind('/');
    return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

} // namespace

std::set<std::string> runningApps(const ProcessSnapshot& snapshot, std::uint32_t uid, const HavlornPrograms& havlorn,
                                  const DesktopIDLookup& desktopIDOf) {
    std::set<std::string> names;
    for (const auto& [pid, record] : snapshot.processes) {
        if (record.uid != uid || havlorn.contains(record.path)) continue;
        if (!record.name.empty()) names.insert(text::lowercased(record.name));
        if (record.path) {
            const std::string base = basename(*record.path);
            if (!base.empty()) names.insert(text::lowercased(base));
        }
        if (desktopIDOf)
            if (auto id = desktopIDOf(pid); id && !id->empty()) names.insert(text::lowercased(*id));
    }
    return names;
}

DesktopIDLookup appUnitDesktopIDs(const ProcFsProcessTable& table, const DesktopIndex& index) {
    // Both objects are captured by reference and read afresh on each call.
    return [&table, &index](std::int32_t pid) -> std::optional<std::string> {
        const auto unit = AppUnit::ofProcess(table, pid);
        if (!unit) return std::nullopt;
        return unit->settle(index).desktopID;
    };
}

} // namespace havlorn
