/*
 * Converts process roles to and from their text, with both directions and the JSON forms resting
 * on one spelling table in toString.
 */
#include "HavlornLogic/sessions/ProcessRole.h"

#include <string>

namespace havlorn {

std::string_view toString(ProcessRole role) {
    switch (role) {
    case ProcessRole::agent:
        return "agent";
    case ProcessRole::ide:
        return "ide";
    case ProcessRole::terminal:
        return "terminal";
    }
    // Reached only by a value outside the enumerators.
    return "agent";
}

std::optional<ProcessRole> processRoleFromString(std::string_view text) {
    // A new role must join this list too, or its own text is rejected on reading.
    for (auto role : {ProcessRole::agent, ProcessRole::ide, ProcessRole::terminal})
        if (toString(role) == text) return role;
    return std::nullopt;
}

Json toJson(ProcessRole role) { return std::string(toString(role)); }

ProcessRole processRoleFromJson(const Json& value, std::string_view what) {
    auto role = processRoleFromString(json::as<std::string>(value, what));
    if (!role) json::detail::fail(what, "unknown process role");
    return *role;
}

} // namespace havlorn
