// The leftover rules the build copies beside the programs in bin/, or
// $HAVLORN_LEFTOVERS when it is set: what the havlorn tool itself loads.
#pragma once

#include "HavlornCore/disk/LeftoverRuleSet.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace havlorn::bench {

inline std::string shippedRulesPath() {
    const char* set = std::getenv(LeftoverRuleSet::environmentVariable);
    if (set && *set) return set;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
    return (exe.parent_path() / ".." / "bin" / LeftoverRuleSet::fileName).lexically_normal().string();
}

inline LeftoverRuleSet shippedRules() {
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
    return LeftoverRuleSet::load(exe, [](const std::string& name) -> std::optional<std::string> {
        if (name != LeftoverRuleSet::environmentVariable) return std::nullopt;
        return shippedRulesPath();
    });
}

} // namespace havlorn::bench
