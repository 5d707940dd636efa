/*
 * Gives session activities their text forms, words what a session has started, and converts
 * sessions to JSON and back. The activity's JSON form rests on toString, which the reading side
 * searches in reverse, while label is for display only. Reading a session decodes the children
 * first and then builds the record in one expression, so an error leaves no half-filled session.
 */
#include "HavlornLogic/sessions/AgentSession.h"

#include "HavlornLogic/foundation/Text.h"

#include <array>
#include <string>

namespace havlorn {

std::string_view toString(SessionActivity activity) {
    switch (activity) {
    case SessionActivity::working:
        return "working";
    case SessionActivity::waiting:
        return "waiting";
    case SessionActivity::idle:
        return "idle";
    }
    // Reached only by a value outside the enumerators. With no default case, compilers can warn
    // when a new activity is not handled above.
    return "working";
}

std::optional<SessionActivity> sessionActivityFromString(std::string_view text) {
    // Compares against toString, so each text is spelled once. A new activity must join this list
    // too, or its text would be written but not read back.
    for (auto activity : {SessionActivity::working, SessionActivity::waiting, SessionActivity::idle})
        if (toString(activity) == text) return activity;
    return std::nullopt;
}

// Not a stored form: "waiting for you" is not recognised by sessionActivityFromString.
std::string_view label(SessionActivity activity) {
    switch (activity) {
    case SessionActivity::working:
        return "working";
    case SessionActivity::waiting:
        return "waiting for you";
    case SessionActivity::idle:
        return "idle";
    }
    return "working";
}

Json toJson(SessionActivity activity) { return std::string(toString(activity)); }

SessionActivity sessionActivityFromJson(const Json& value, std::string_view what) {
    auto activity = sessionActivityFromString(json::as<std::string>(value, what));
    // The dereference below relies on this call not returning, since `activity` is empty here.
    if (!activity) json::detail::fail(what, "unknown session activity");
    return *activity;
}

// Process ids are reused, so the start time tells two sessions with the same pid apart: pid 412
// and start time 1700 give "412@1700".
std::string AgentSession::id() const { return text::formatInt(pid) + "@" + text::formatUInt(startTime); }

std::string AgentSession::startedLine() const {
    if (children.empty()) return "Nothing else yet";
    struct Part {
        SessionChildKind kind;
        const char* one;
        const char* many;
    };
    // The line's fixed order, whatever the order of the children.
    static constexpr std::array<Part, 5> parts = {{
        {SessionChildKind::devServer, "1 dev server", " dev servers"},
        {SessionChildKind::mcp, "1 MCP server", " MCP servers"},
        {SessionChildKind::testRunner, "1 test runner", " test runners"},
        {SessionChildKind::browser, "1 browser", " browsers"},
        {SessionChildKind::other, "1 other process", " other processes"},
    }};
    std::string line;
    // Counts the children once per kind, so a browser, a dev server and another browser give "1
    // dev server, 2 browsers". A kind without an entry in `parts` would not show up in the line.
    for (const auto& part : parts) {
        std::uint64_t n = 0;
        for (const auto& child : children)
            if (child.kind == part.kind) ++n;
        if (n == 0) continue;
        if (!line.empty()) line += ", ";
        // The singular texts contain their own "1", while the plural ones begin with a space and
        // follow the number.
        line += n == 1 ? std::string(part.one) : text::formatUInt(n) + part.many;
    }
    return line;
}

Json AgentSession::toJson() const {
    Json j = Json::object();
    j["pid"] = pid;
    j["startTime"] = startTime;
    j["start"] = start.iso8601();
    j["agent"] = agent;
    if (project) j["project"] = *project;
    if (cwd) j["cwd"] = *cwd;
    // The qualifier is required: inside this member, a plain toJson would find
    // AgentSession::toJson, which hides the free function.
    j["activity"] = havlorn::toJson(activity);
    j["footprint"] = footprint;
    Json list = Json::array();
    for (const auto& child : children)
        list.push_back(child.toJson());
    j["children"] = std::move(list);
    j["ports"] = ports;
    if (cpuPercent) j["cpuPercent"] = *cpuPercent;
    return j;
}

AgentSession AgentSession::fromJson(const Json& value) {
    const json::ObjectReader r(value);
    const Json& childList = r.required<Json>("children");
    // Checked before the loop, because the value was fetched as plain Json and need not be an
    // array.
    if (!childList.is_array()) json::detail::fail("children", "expected an array");
    std::vector<SessionChild> kids;
    kids.reserve(childList.size());
    for (const auto& child : childList)
        kids.push_back(SessionChild::fromJson(child));
    // Designated initializers must follow the order in which the fields are declared, so
    // reordering the struct means reordering these lines.
    return AgentSession{
        .pid = r.required<std::int32_t>("pid"),
        .startTime = r.required<std::uint64_t>("startTime"),
        .start = r.required<Timestamp>("start"),
        .agent = r.required<std::string>("agent"),
        .project = r.optional<std::string>("project"),
        .cwd = r.optional<std::string>("cwd"),
        .activity = sessionActivityFromJson(r.required<Json>("activity")),
        .footprint = r.required<std::uint64_t>("footprint"),
        .children = std::move(kids),
        .ports = r.required<std::vector<std::uint16_t>>("ports"),
        .cpuPercent = r.optional<double>("cpuPercent"),
    };
}

} // namespace havlorn
