/*
 * Maps each report record to a JSON object and back. Documents delegate to their rows through
 * rowArray and readRows, so a document's text is built from the innermost rows outward, and a
 * decoding error in any row ends the reading of the whole document. Each toJson and fromJson pair
 * must use the same keys. Idle records are also built here from the idle plan, with StopSummary
 * wording the result and CLIReports truncating the durations.
 */
#include "HavlornLogic/reports/ReportDocuments.h"

#include "HavlornLogic/agent-events/StopSummary.h"
#include "HavlornLogic/reports/CLIReports.h"

#include <utility>

namespace havlorn {

namespace {

// Starting from Json::array() makes an empty list come out as [] and not as null, which the
// reading side would reject for a required key.
Json intArray(const std::vector<std::int64_t>& values) {
    Json array = Json::array();
    for (const auto v : values)
        array.push_back(v);
    return array;
}

// Works for any row type with a toJson method and keeps the order of the vector. As in intArray,
// no rows gives [].
template <typename Row> Json rowArray(const std::vector<Row>& rows) {
    Json array = Json::array();
    for (const auto& row : rows)
        array.push_back(row.toJson());
    return array;
}

// Counterpart of rowArray. The two checks give separate messages that name the key, such as
// "listeners: expected an array". An error thrown by Row::fromJson passes straight through, so no
// partial list is returned.
template <typename Row> std::vector<Row> readRows(const json::ObjectReader& r, std::string_view key) {
    const Json* raw = r.raw(key);
    if (!raw) throw DecodeError(std::string(key) + ": required key is missing or null");
    if (!raw->is_array()) throw DecodeError(std::string(key) + ": expected an array");
    std::vector<Row> rows;
    rows.reserve(raw->size());
    for (const auto& element : *raw)
        rows.push_back(Row::fromJson(element));
    return rows;
}

// Leaves the key out when there is no value instead of writing null. An empty but present string
// is still written.
void putOptional(Json& object, const char* key, const std::optional<std::string>& value) {
    if (value) object[key] = *value;
}

// Widens the ports in a single expression, which lets IdleRow do it in its initializer list.
std::vector<std::int64_t> toInts(const std::vector<std::uint16_t>& ports) {
    return std::vector<std::int64_t>(ports.begin(), ports.end());
}

} // namespace

// The parameters share the members' names. Inside the parentheses a name means the parameter, so
// std::move(ports) moves the argument and not the member. `command` is no parameter and keeps its
// default.
StatusDocument::StatusDocument(std::int64_t schema, std::int64_t ghosts, std::int64_t devServers,
                               std::int64_t agentSessions, std::uint64_t memoryBytes,
                               std::vector<std::int64_t> ports, std::string summary)
    : schema(schema), ghosts(ghosts), devServers(devServers), agentSessions(agentSessions),
      memoryBytes(memoryBytes), ports(std::move(ports)), summary(std::move(summary)) {}

// The order of the assignments does not show in the tool's output, because CLIReports::encodeJson
// sorts the keys.
Json StatusDocument::toJson() const {
    Json j = Json::object();
    j["schema"] = schema;
    j["command"] = command;
    j["ghosts"] = ghosts;
    j["devServers"] = devServers;
    j["agentSessions"] = agentSessions;
    j["memoryBytes"] = memoryBytes;
    j["ports"] = intArray(ports);
    j["summary"] = summary;
    return j;
}

// Fills a default document field by field. The first required key that fails throws, and the
// partly filled document is discarded.
StatusDocument StatusDocument::fromJson(const Json& value) {
    const json::ObjectReader r(value);
    StatusDocument d;
    d.schema = r.required<std::int64_t>("schema");
    d.command = r.required<std::string>("command");
    d.ghosts = r.required<std::int64_t>("ghosts");
    d.devServers = r.required<std::int64_t>("devServers");
    d.agentSessions = r.required<std::int64_t>("agentSessions");
    d.memoryBytes = r.required<std::uint64_t>("memoryBytes");
    // Taken as stored: the ports are not sorted or made distinct again, since CLIReports::status
    // does that only when building.
    d.ports = r.required<std::vector<std::int64_t>>("ports");
    d.summary = r.required<std::string>("summary");
    return d;
}

Json PortListener::toJson() const {
    Json j = Json::object();
    j["port"] = port;
    // Without a pid the key is absent, so a reader can tell an unseen process from a real number
    // such as 0.
    if (pid) j["pid"] = *pid;
    j["name"] = name;
    putOptional(j, "project", project);
    j["ownedByCurrentUser"] = ownedByCurrentUser;
    // `protected` is a C++ keyword, so the field cannot have the same name as its key.
    putOptional(j, "protected", protectedReason);
    return j;
}

// The optional keys need special care when renaming: a mismatch with toJson throws nothing here,
// and the value just reads as absent.
PortListener PortListener::fromJson(const Json& value) {
    const json::ObjectReader r(value);
    PortListener p;
    p.port = r.required<std::int64_t>("port");
    p.pid = r.optional<std::int32_t>("pid");
    p.name = r.required<std::string>("name");
    p.project = r.optional<std::string>("project");
    p.ownedByCurrentUser = r.required<bool>("ownedByCurrentUser");
    p.protectedReason = r.optional<std::string>("protected");
    return p;
}

PortsDocument::PortsDocument(std::int64_t schema, std::vector<PortListener> listeners)
    : schema(schema), listeners(std::move(listeners)) {}

Json PortsDocument::toJson() const {
    Json j = Json::object();
    j["schema"] = schema;
    j["command"] = command;
    // Written in the vector's order; the sorting was done in CLIReports::ports.
    j["listeners"] = rowArray(listeners);
    return j;
}

PortsDocument PortsDocument::fromJson(const Json& value) {
    const json::ObjectReader r(value);
    PortsDocument d;
    d.schema = r.required<std::int64_t>("schema");
    d.command = r.required<std::string>("command");
    // Listeners keep the stored order; reading does not sort them.
    d.listeners = readRows<PortListener>(r, "listeners");
    return d;
}

Json AgentChildDocument::toJson() const {
    Json j = Json::object();
    j["pid"] = pid;
    j["name"] = name;
    j["kind"] = kind;
    j["ports"] = intArray(ports);
    j["memoryBytes"] = memoryBytes;
    return j;
}

AgentChildDocument AgentChildDocument::fromJson(const Json& value) {
    const json::ObjectReader r(value);
    AgentChildDocument c;
    c.pid = r.required<std::int32_t>("pid");
    c.name = r.required<std::string>("name");
    // Any text is accepted, so code that acts on the kind has to handle unknown ones.
    c.kind = r.required<std::string>("kind");
    c.ports = r.required<std::vector<std::int64_t>>("ports");
    c.memoryBytes = r.required<std::uint64_t>("memoryBytes");
    return c;
}

// Nests two levels: the session's own ports, then under "started" one object per child with that
// child's ports. The child ports are not merged into the session's list here.
Json AgentSessionDocument::toJson() const {
    Json j = Json::object();
    j["pid"] = pid;
    j["agent"] = agent;
    putOptional(j, "project", project);
    j["activity"] = activity;
    j["uptimeSeconds"] = uptimeSeconds;
    j["memoryBytes"] = memoryBytes;
    j["ports"] = intArray(ports);
    j["started"] = rowArray(started);
    return j;
}

AgentSessionDocument AgentSessionDocument::fromJson(const Json& value) {
    const json::ObjectReader r(value);
    AgentSessionDocument s;
    s.pid = r.required<std::int32_t>("pid");
    s.agent = r.required<std::string>("agent");
    s.project = r.optional<std::string>("project");
    // Kept as plain text, so an unknown activity passes here, while sessionActivityFromJson
    // rejects it.
    s.activity = r.required<std::string>("activity");
    s.uptimeSeconds = r.required<std::int64_t>("uptimeSeconds");
    s.memoryBytes = r.required<std::uint64_t>("memoryBytes");
    s.ports = r.required<std::vector<std::int64_t>>("ports");
    // A malformed child fails its session, and through readRows the whole agents document.
    s.started = readRows<AgentChildDocument>(r, "started");
    return s;
}

// There are no optional fields, so all five keys are present in every row.
Json LeftBehindDocument::toJson() const {
    Json j = Json::object();
    j["pid"] = pid;
    j["command"] = command;
    j["origin"] = origin;
    j["memoryBytes"] = memoryBytes;
    j["ports"] = intArray(ports);
    return j;
}

LeftBehindDocument LeftBehindDocument::fromJson(const Json& value) {
    const json::ObjectReader r(value);
    LeftBehindDocument l;
    l.pid = r.required<std::int32_t>("pid");
    l.command = r.required<std::string>("command");
    l.origin = r.required<std::string>("origin");
    l.memoryBytes = r.required<std::uint64_t>("memoryBytes");
    l.ports = r.required<std::vector<std::int64_t>>("ports");
    return l;
}

// Takes both lists by value and moves them in, so a caller that moves its list avoids a copy.
// CLIReports::agents does so for the sessions but has to copy leftBehind, which it holds by const
// reference.
AgentsDocument::AgentsDocument(std::int64_t schema, std::vector<AgentSessionDocument> sessions,
                               std::vector<LeftBehindDocument> leftBehind)
    : schema(schema), sessions(std::move(sessions)), leftBehind(std::move(leftBehind)) {}

Json AgentsDocument::toJson() const {
    Json j = Json::object();
    j["schema"] = schema;
    j["command"] = command;
    j["sessions"] = rowArray(sessions);
    j["leftBehind"] = rowArray(leftBehind);
    return j;
}

AgentsDocument AgentsDocument::fromJson(const Json& value) {
    const json::ObjectReader r(value);
    AgentsDocument d;
    d.schema = r.required<std::int64_t>("schema");
    d.command = r.required<std::string>("command");
    // Both lists must be present, even when empty: [] is accepted, a missing key is not.
    d.sessions = readRows<AgentSessionDocument>(r, "sessions");
    d.leftBehind = readRows<LeftBehindDocument>(r, "leftBehind");
    return d;
}

// Describes a process before any stop, so `outcome` stays empty for later code to set. An uptime
// of 90.9 seconds becomes 90.
IdleRow::IdleRow(const IdleCandidate& candidate)
    : pid(candidate.pid), ports(toInts(candidate.ports)), name(candidate.name), project(candidate.project),
      uptimeSeconds(CLIReports::wholeSeconds(candidate.uptime)), memoryBytes(candidate.footprint),
      protectedReason(candidate.protectedReason) {}

Json IdleRow::toJson() const {
    Json j = Json::object();
    j["pid"] = pid;
    j["ports"] = intArray(ports);
    j["name"] = name;
    putOptional(j, "project", project);
    j["uptimeSeconds"] = uptimeSeconds;
    j["memoryBytes"] = memoryBytes;
    putOptional(j, "protected", protectedReason);
    // Together with "project" and "protected" this is one of three keys that may be missing from a
    // row.
    putOptional(j, "outcome", outcome);
    return j;
}

IdleRow IdleRow::fromJson(const Json& value) {
    const json::ObjectReader r(value);
    IdleRow row;
    row.pid = r.required<std::int32_t>("pid");
    row.ports = r.required<std::vector<std::int64_t>>("ports");
    row.name = r.required<std::string>("name");
    row.project = r.optional<std::string>("project");
    row.uptimeSeconds = r.required<std::int64_t>("uptimeSeconds");
    row.memoryBytes = r.required<std::uint64_t>("memoryBytes");
    row.protectedReason = r.optional<std::string>("protected");
    row.outcome = r.optional<std::string>("outcome");
    return row;
}

// `schema`, `command` and `idle` keep their defaults. A minimum age of 1800.7 seconds is reported
// as 1800.
IdleDocument::IdleDocument(const IdlePlan& plan, double minimumAge)
    : minimumAgeSeconds(CLIReports::wholeSeconds(minimumAge)) {
    // emplace_back calls IdleRow's explicit constructor directly; push_back(c) would not compile.
    // The plan's order is kept in both lists.
    for (const auto& c : plan.stop)
        stop.emplace_back(c);
    for (const auto& c : plan.skipped)
        skipped.emplace_back(c);
    // The figures come from the plan itself and not from the rows just built, so later changes to
    // the rows, such as outcomes, leave the summary as it is.
    summary = StopSummary::line(plan.freedBytes(), plan.ports()).value_or("Nothing idle to stop.");
}

Json IdleDocument::toJson() const {
    Json j = Json::object();
    j["schema"] = schema;
    j["command"] = command;
    j["idle"] = idle;
    j["minimumAgeSeconds"] = minimumAgeSeconds;
    j["stop"] = rowArray(stop);
    j["skipped"] = rowArray(skipped);
    j["summary"] = summary;
    return j;
}

IdleDocument IdleDocument::fromJson(const Json& value) {
    const json::ObjectReader r(value);
    IdleDocument d;
    d.schema = r.required<std::int64_t>("schema");
    d.command = r.required<std::string>("command");
    // Replaces the default of true with the stored value, so a document with false is accepted and
    // keeps it.
    d.idle = r.required<bool>("idle");
    d.minimumAgeSeconds = r.required<std::int64_t>("minimumAgeSeconds");
    d.stop = readRows<IdleRow>(r, "stop");
    d.skipped = readRows<IdleRow>(r, "skipped");
    d.summary = r.required<std::string>("summary");
    return d;
}

} // namespace havlorn
