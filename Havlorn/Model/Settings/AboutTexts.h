// The About pane's texts: the version line and the acknowledgements.
// Thread-safe: pure functions and constants.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace havlorn::AboutTexts {

inline constexpr std::string_view tagline = "Your computer's friendly ghost catcher.";
inline constexpr std::string_view updateHelp = "Updates arrive with Havlorn's package.";
inline constexpr std::string_view privacy = "No tracking, no analytics, no account. Havlorn talks only to "
                                            "your own localhost ports, Docker, and, when "
                                            "you turn plan usage on, your AI plan's usage service.";

struct Acknowledgement {
    std::string_view name, license;
};
inline constexpr std::array<Acknowledgement, 3> acknowledgements = {{
    {"Geist and Geist Mono", "SIL Open Font License 1.1"},
    {"Breeze icons", "LGPL 3.0 or later"},
    {"Qt", "LGPL 3.0"},
}};

// "Version 1.3.0", plus " (ID)" when the build id is not empty.
std::string versionLine(std::string_view version, std::string_view buildId);

} // namespace havlorn::AboutTexts
