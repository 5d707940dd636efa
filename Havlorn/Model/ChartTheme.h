// One colour per kind of measurement for every chart and vitals display, from
// the colour set the user picks ("customize.theme"). The set is read at every
// call, so a new choice applies to everything drawn after it.
// Thread-safe: a constant table; current() reads through StoredDefaults.
#pragma once

#include "Havlorn/Model/ColorRole.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace havlorn::ChartTheme {

enum class Role { cpu, memory, gpu, disk, network, heat };
enum class Set { standard, colourBlind, calm };

inline constexpr std::array<Role, 6> allRoles = {Role::cpu,  Role::memory,  Role::gpu,
                                                 Role::disk, Role::network, Role::heat};
inline constexpr std::array<Set, 3> allSets = {Set::standard, Set::colourBlind, Set::calm};

// 0x00RRGGBB, one row per set in allSets order, roles in allRoles order.
inline constexpr std::uint32_t palette[3][6] = {
    {0x2A78D6, 0x6B5BD6, 0xD6457A, 0xC98500, 0x199E70, 0xE8743D},
    {0x0072B2, 0xCC79A7, 0xD55E00, 0xE69F00, 0x009E73, 0xF0A030},
    {0x5B8DB8, 0x8C7FC0, 0xC07A95, 0xB89A5B, 0x5BA88C, 0xC98A6A},
};

inline constexpr std::string_view storedKey = "customize.theme";

// Raw values: "cpu" … "heat"; "default", "colourBlind", "calm". Exact match only.
std::string_view toString(Role role);
std::string_view toString(Set set);
std::optional<Role> roleFromString(std::string_view text);
std::optional<Set> setFromString(std::string_view text);
// "Havlorn", "Colour-blind safe", "Calm".
std::string_view title(Set set);

// The set a stored value names; the default set for anything else or nothing.
Set current(const std::optional<std::string>& stored);
// The set in use now, read from the user defaults.
Set current();

// The opaque colour of a role in a set, and in the set in use now.
Rgba color(Role role, Set set);
Rgba color(Role role);

} // namespace havlorn::ChartTheme
