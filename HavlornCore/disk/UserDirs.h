// The user's XDG folders (Desktop, Downloads, Videos ...) from
// <config home>/user-dirs.dirs, as xdg-user-dirs writes it: lines such as
// XDG_DESKTOP_DIR="$HOME/Desktop". Only a "$HOME/..." or absolute value
// counts; a value equal to the home means the folder is disabled (no folder,
// so a scope never widens to the whole home); a missing or unusable entry
// gives its default, $HOME/Desktop and so on. The disk scanner and the
// big-file finder read it.
// Thread-safe: plain value; `read` reads one file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace havlorn {

struct UserDirs {
    std::optional<std::string> desktop;
    std::optional<std::string> documents;
    std::optional<std::string> download;
    std::optional<std::string> music;
    std::optional<std::string> pictures;
    std::optional<std::string> videos;
    std::optional<std::string> templates;
    std::optional<std::string> publicShare;

    // home and configHome as RealHomes gives them.
    static UserDirs read(const std::string& home, const std::string& configHome);
    // The same from the file's text (a missing file reads as "").
    static UserDirs parse(std::string_view text, const std::string& home);

    bool operator==(const UserDirs&) const = default;
};

} // namespace havlorn
