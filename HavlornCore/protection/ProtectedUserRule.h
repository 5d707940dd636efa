// ProtectedUserRule (ProtectedList::UserRule): one of the user's protection
// rules as protected.json stores it: a kind and a pattern. Read by the
// protection rules, shown by the settings and edited by the tool.
// Thread-safe: plain value.
#pragma once

#include "HavlornLogic/foundation/Json.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace havlorn {

struct ProtectedUserRule {
    // Text forms are the case names: "commandGlob", "repoPath", "port", "executablePath".
    enum class Kind { commandGlob, repoPath, port, executablePath };

    Kind kind = Kind::commandGlob;
    std::string pattern;

    // {"kind", "pattern"}.
    Json toJson() const;
    // Both keys required; an unknown kind fails. Throws DecodeError.
    static ProtectedUserRule fromJson(const Json& value);

    bool operator==(const ProtectedUserRule&) const = default;
};

std::string_view toString(ProtectedUserRule::Kind kind);
std::optional<ProtectedUserRule::Kind> protectedUserRuleKindFromString(std::string_view text);

} // namespace havlorn

template <> struct std::hash<havlorn::ProtectedUserRule> {
    std::size_t operator()(const havlorn::ProtectedUserRule& rule) const noexcept {
        return std::hash<std::string>{}(rule.pattern) * 31u + static_cast<std::size_t>(rule.kind);
    }
};
