/*
 * Traces an agent process up to the programs that started it and decides whether the application
 * in front is one of them. ancestors() follows parent links through one ProcessSnapshot and gives
 * a list, nearest parent first, in the form isFrontmost() and hostApp() take. When there is no
 * such list to go by, isFrontmost() falls back on the set of known terminal and editor desktop
 * IDs.
 */
#include "HavlornCore/AgentHost.h"

#include <algorithm>

namespace havlorn::AgentHost {

namespace {

// The per-user systemd that adopts orphans: a child of init named systemd,
// with --user in its arguments when they can be read.
bool isServiceManager(const ProcessRecord& record) {
    if (record.ppid != 1 || record.name != "systemd") return false;
    // Unreadable arguments count as a match, so the walk in ancestors() stops there too.
    if (!record.argv) return true;
    return std::find(record.argv->begin(), record.argv->end(), "--user") != record.argv->end();
}

} // namespace

const std::unordered_set<std::string_view>& terminalDesktopIDs() {
    static const std::unordered_set<std::string_view> ids{
        "org.gnome.Terminal",
        "org.gnome.Console",
        "org.gnome.Ptyxis",
        "org.kde.konsole",
        "org.kde.yakuake",
        "com.mitchellh.ghostty",
        "org.wezfurlong.wezterm",
        "kitty",
        "Alacritty",
        "dev.warp.Warp",
        "xfce4-terminal",
        "com.gexperts.Tilix",
        "terminator",
        "code",
        "code-oss",
        "cursor",
        "dev.zed.Zed",
        "windsurf",
        "foot",
        "xterm",
    };
    return ids;
}

std::vector<std::int32_t> ancestors(std::int32_t pid, const ProcessSnapshot& snapshot, int limit) {
    std::vector<std::int32_t> out;
    if (limit <= 0) return out;
    std::set<std::int32_t> visited{pid};
    std::int32_t current = pid;
    for (;;) {
        const ProcessRecord* record = snapshot[current];
        if (!record) break;
        const std::int32_t parent = record->ppid;
        // Stops at 0 and init, and at a pid already seen, so a parent loop in the snapshot cannot
        // run forever. With 900 under 800 and 800 under 1, the result for 900 is {800}.
        if (parent < 2 || visited.contains(parent)) break;
        const ProcessRecord* parentRecord = snapshot[parent];
        if (parentRecord && isServiceManager(*parentRecord)) break;
        visited.insert(parent);
        // A parent with no record of its own is still listed; the next round finds nothing for it
        // and ends.
        out.push_back(parent);
        if (static_cast<int>(out.size()) >= limit) break;
        current = parent;
    }
    return out;
}

bool isFrontmost(std::optional<std::int32_t> agentPID, const std::vector<std::int32_t>& ancestors,
                 std::optional<std::int32_t> frontmostPID,
                 std::optional<std::string_view> frontmostDesktopID) {
    if (!frontmostPID) return false;
    if (agentPID && *agentPID == *frontmostPID) return true;
    // A known chain decides alone: another terminal in front gives false, even though its desktop
    // ID is in the set.
    if (agentPID && !ancestors.empty())
        return std::find(ancestors.begin(), ancestors.end(), *frontmostPID) != ancestors.end();
    return frontmostDesktopID && terminalDesktopIDs().contains(*frontmostDesktopID);
}

std::optional<std::int32_t> hostApp(const std::vector<std::int32_t>& ancestors,
                                    const std::set<std::int32_t>& appPIDs) {
    // The list runs from the nearest parent up, so the closest application wins.
    for (std::int32_t pid : ancestors)
        if (appPIDs.contains(pid)) return pid;
    return std::nullopt;
}

} // namespace havlorn::AgentHost
