/*
 * Turns a user's protection rule into JSON and back. The kind travels as text, and reading finds
 * it by comparing with what toString gives, so both directions share one spelling.
 */
#include "HavlornCore/protection/ProtectedUserRule.h"

namespace havlorn {

std::string_view toString(ProtectedUserRule::Kind kind) {
    using Kind = ProtectedUserRule::Kind;
    switch (kind) {
    case Kind::commandGlob:
        return "commandGlob";
    case Kind::repoPath:
        return "repoPath";
    case Kind::port:
        return "port";
    case Kind::executablePath:
        return "executablePath";
    }
    return "commandGlob";
}

std::optional<ProtectedUserRule::Kind> protectedUserRuleKindFromString(std::string_view text) {
    using Kind = ProtectedUserRule::Kind;
    // The comparison is exact and case-sensitive; a kind left out of this list could be written
    // but not read back.
    for (auto kind : {Kind::commandGlob, Kind::repoPath, Kind::port, Kind::executablePath})
        if (toString(kind) == text) return kind;
    return std::nullopt;
}

Json ProtectedUserRule::toJson() const {
    Json j = Json::object();
    j["kind"] = std::string(havlorn::toString(kind));
    j["pattern"] = pattern;
    return j;
}

ProtectedUserRule ProtectedUserRule::fromJson(const Json& value) {
    json::ObjectReader r(value);
    auto kindText = r.required<std::string>("kind");
    auto kind = protectedUserRuleKindFromString(kindText);
    // fail must throw here, since *kind is read next. The pattern is not checked: a port rule
    // holding "abc" decodes, then matches nothing.
    if (!kind) json::detail::fail("kind", "unknown rule kind \"" + kindText + "\"");
    return ProtectedUserRule{*kind, r.required<std::string>("pattern")};
}

} // namespace havlorn
