/*
 * Turns a session child and its kind into JSON and back. The kind travels as text whose spelling
 * comes from toString alone, so writing and parsing cannot drift apart. Reading is strict: an
 * unknown kind fails the whole child rather than becoming "other".
 */
#include "HavlornLogic/sessions/SessionChild.h"

#include <string>

namespace havlorn {

std::string_view toString(SessionChildKind kind) {
    switch (kind) {
    case SessionChildKind::mcp:
        return "mcp";
    case SessionChildKind::devServer:
        return "devServer";
    case SessionChildKind::testRunner:
        return "testRunner";
    case SessionChildKind::browser:
        return "browser";
    case SessionChildKind::other:
        return "other";
    }
    return "other";
}

std::optional<SessionChildKind> sessionChildKindFromString(std::string_view text) {
    // Matching is exact and case-sensitive, so "devserver" gives nullopt. A kind left out of this
    // list could be written but not read back.
    for (auto kind : {SessionChildKind::mcp, SessionChildKind::devServer, SessionChildKind::testRunner,
                      SessionChildKind::browser, SessionChildKind::other})
        if (toString(kind) == text) return kind;
    return std::nullopt;
}

Json toJson(SessionChildKind kind) { return std::string(toString(kind)); }

SessionChildKind sessionChildKindFromJson(const Json& value, std::string_view what) {
    auto kind = sessionChildKindFromString(json::as<std::string>(value, what));
    if (!kind) json::detail::fail(what, "unknown session child kind");
    return *kind;
}

Json SessionChild::toJson() const {
    Json j = Json::object();
    j["pid"] = pid;
    j["name"] = name;
    j["commandLine"] = commandLine;
    // Qualified because the member toJson hides the free overloads inside this class.
    j["kind"] = havlorn::toJson(kind);
    j["ports"] = ports;
    j["footprint"] = footprint;
    return j;
}

SessionChild SessionChild::fromJson(const Json& value) {
    // The braces evaluate in field order, so with several bad keys the earliest field is the one
    // that throws.
    const json::ObjectReader r(value);
    return SessionChild{
        .pid = r.required<std::int32_t>("pid"),
        .name = r.required<std::string>("name"),
        .commandLine = r.required<std::string>("commandLine"),
        .kind = sessionChildKindFromJson(r.required<Json>("kind")),
        .ports = r.required<std::vector<std::uint16_t>>("ports"),
        .footprint = r.required<std::uint64_t>("footprint"),
    };
}

} // namespace havlorn
