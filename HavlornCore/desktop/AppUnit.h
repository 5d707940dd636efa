// App units: the systemd scope or service the desktop starts each app in,
// read from /proc/PID/cgroup. The path is the "0::" line's (the unified
// tree), else the "name=systemd:" line's; its last component is an app unit
// when it reads app-[LAUNCHER-]ID-RANDOM.scope or
// app-[LAUNCHER-]ID[@RANDOM].service. The middle is split at dashes and each
// part has "\x2d" turned back into '-'. Whether the first part is a launcher
// ("gnome", "flatpak") or the start of the ID is settled by the desktop-ID
// index: the ID without its first part when the index knows it, else the
// whole. Used by the per-app usage sampler and the app inventory's running
// apps. Thread-safe: values and pure functions.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn {

class DesktopIndex;
class ProcFsProcessTable;

struct AppUnit {
    std::string unit;               // "app-gnome-org.example.Editor-4242.scope"
    std::vector<std::string> parts; // {"gnome", "org.example.Editor"}

    struct Settled {
        std::string desktopID;
        std::optional<std::string> launcher;
        bool operator==(const Settled&) const = default;
    };
    // isKnown answers whether a desktop ID has an entry.
    Settled settle(const std::function<bool(std::string_view)>& isKnown) const;
    Settled settle(const DesktopIndex& index) const;

    bool operator==(const AppUnit&) const = default;

    // nullopt when the name is no app unit.
    static std::optional<AppUnit> fromUnitName(std::string_view name);
    // From the text of /proc/PID/cgroup; the unified line first, then the
    // systemd one, the first that names an app unit winning.
    static std::optional<AppUnit> fromCgroupFile(std::string_view text);
    // Reads <pid>/cgroup through the process table's /proc descriptor.
    static std::optional<AppUnit> ofProcess(const ProcFsProcessTable& table, std::int32_t pid);
};

} // namespace havlorn
