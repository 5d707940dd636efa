// Where the application state keeps and finds its files: the
// application-support folder (settings.json, protected.json, the kill log,
// ancestry.json, the metrics), the configuration folder (autostart), the
// user's home, the running executable, and the preferences file (none: the
// platform's standard one). Tests point them all into a temporary folder.
// Thread-safe: plain value.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace havlorn {

struct AppPaths {
    std::filesystem::path appSupport;
    std::filesystem::path configHome;
    std::string home;
    std::filesystem::path executable;
    std::optional<std::filesystem::path> preferencesFile;

    // $XDG_DATA_HOME/Havlorn (made 0700 when missing), $XDG_CONFIG_HOME,
    // $HOME, /proc/self/exe resolved.
    static AppPaths standard();
    // Everything under one folder (tests, the screenshot tool, benchmarks).
    static AppPaths under(const std::filesystem::path& root, std::filesystem::path executable);
};

} // namespace havlorn
