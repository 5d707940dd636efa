/*
 * Turns a kind of measurement into a chart colour by way of the user's stored colour set. The
 * stored text is parsed into a set, the set and the role pick a word from the palette, and the
 * word is split into channels.
 */
#include "Havlorn/Model/ChartTheme.h"

#include "Havlorn/Model/StoredDefaults.h"

namespace havlorn::ChartTheme {

std::string_view toString(Role role) {
    switch (role) {
    case Role::cpu:
        return "cpu";
    case Role::memory:
        return "memory";
    case Role::gpu:
        return "gpu";
    case Role::disk:
        return "disk";
    case Role::network:
        return "network";
    case Role::heat:
        return "heat";
    }
    return "cpu";
}

std::string_view toString(Set set) {
    switch (set) {
    case Set::standard:
        // The stored word is "default", not the enumerator's name; changing it would make
        // setFromString miss choices already saved.
        return "default";
    case Set::colourBlind:
        return "colourBlind";
    case Set::calm:
        return "calm";
    }
    return "default";
}

std::optional<Role> roleFromString(std::string_view text) {
    // Searches through toString, so the two directions can't drift apart.
    for (Role r : allRoles)
        if (toString(r) == text) return r;
    return std::nullopt;
}

std::optional<Set> setFromString(std::string_view text) {
    for (Set s : allSets)
        if (toString(s) == text) return s;
    return std::nullopt;
}

std::string_view title(Set set) {
    switch (set) {
    case Set::standard:
        return "Havlorn";
    case Set::colourBlind:
        return "Colour-blind safe";
    case Set::calm:
        return "Calm";
    }
    return "Havlorn";
}

Set current(const std::optional<std::string>& stored) {
    if (!stored) return Set::standard;
    return setFromString(*stored).value_or(Set::standard);
}

Set current() { return current(storedDefaults::readString(storedKey)); }

Rgba color(Role role, Set set) {
    // The enum values are the table's indices, so reordering Role or Set means reordering the
    // palette too. Standard cpu, 0x2A78D6, splits into 42, 120 and 214.
    const std::uint32_t word = palette[static_cast<int>(set)][static_cast<int>(role)];
    return Rgba{static_cast<std::uint8_t>((word >> 16) & 0xFF), static_cast<std::uint8_t>((word >> 8) & 0xFF),
                static_cast<std::uint8_t>(word & 0xFF), 1.0};
}

Rgba color(Role role) { return color(role, current()); }

} // namespace havlorn::ChartTheme
