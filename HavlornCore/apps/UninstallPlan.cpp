/*
 * Turns uninstall plans into JSON and back, and answers small questions about a plan. Writing and
 * reading mirror each other key by key, so a key changed on one side must change on the other. A
 * plan delegates to the conversions of its apps and targets, and a target to that of its file
 * identity. Reading throws on an unknown kind or a missing identity; no check against the disk
 * happens here.
 */
#include "HavlornCore/apps/UninstallPlan.h"

namespace havlorn {

// These texts differ from the stored kind names, so the two sets are not interchangeable.
std::string_view UninstallTarget::ruleID() const {
    switch (kind) {
    case Kind::app:
        return "app-uninstall";
    case Kind::leftover:
        return "app-leftover";
    case Kind::orphan:
        return "app-orphan";
    }
    return "app-uninstall";
}

std::string_view toString(UninstallTarget::Kind kind) {
    switch (kind) {
    case UninstallTarget::Kind::app:
        return "app";
    case UninstallTarget::Kind::leftover:
        return "leftover";
    case UninstallTarget::Kind::orphan:
        return "orphan";
    }
    return "app";
}

// Tries each kind's written name, so a new kind must be added to this list as well as to toString.
// Case matters: "App" gives nothing.
std::optional<UninstallTarget::Kind> uninstallKindFromString(std::string_view text) {
    for (const auto k :
         {UninstallTarget::Kind::app, UninstallTarget::Kind::leftover, UninstallTarget::Kind::orphan})
        if (toString(k) == text) return k;
    return std::nullopt;
}

// An unmeasured target adds 0: sizes of 100, none and 50 give 150, so the total can be too low.
std::uint64_t UninstallPlan::totalBytes() const {
    std::uint64_t sum = 0;
    for (const auto& t : targets)
        sum += t.bytes.value_or(0);
    return sum;
}

// Returns copies in plan order; changing them leaves the plan as it was.
std::vector<UninstallTarget> UninstallPlan::appTargets() const {
    std::vector<UninstallTarget> out;
    for (const auto& t : targets)
        if (t.kind == UninstallTarget::Kind::app) out.push_back(t);
    return out;
}

// Looks at the apps, not the targets, so an app is reported even if no target was planned for it.
std::vector<InstalledApp> UninstallPlan::needsAdmin() const {
    std::vector<InstalledApp> out;
    for (const auto& a : apps)
        if (a.needsAdmin) out.push_back(a);
    return out;
}

Json toJson(const UninstallTarget& t) {
    Json j = Json::object();
    j["path"] = t.path;
    j["kind"] = std::string(toString(t.kind));
    j["identity"] = toJson(t.identity);
    // Absent values get no key at all, which the optional reads on the way back accept. An unknown
    // size thus stays distinct from a size of 0.
    if (t.bytes) j["bytes"] = *t.bytes;
    if (t.appPath) j["appPath"] = *t.appPath;
    j["bundleID"] = t.bundleID;
    j["appName"] = t.appName;
    return j;
}

UninstallTarget uninstallTargetFromJson(const Json& value) {
    const json::ObjectReader r(value);
    UninstallTarget t;
    t.path = r.required<std::string>("path");
    const auto kind = uninstallKindFromString(r.required<std::string>("kind"));
    // An unknown kind must stop the read: the guard applies different rules to each kind, so
    // falling back to a default could judge the item by the wrong ones.
    if (!kind) throw DecodeError("kind: unknown value");
    t.kind = *kind;
    const Json* identity = r.raw("identity");
    // The identity is required because the guard compares it with the object on disk before a
    // move.
    if (!identity) throw DecodeError("identity: missing");
    t.identity = fileIdentityFromJson(*identity);
    t.bytes = r.optional<std::uint64_t>("bytes");
    t.appPath = r.optional<std::string>("appPath");
    t.bundleID = r.required<std::string>("bundleID");
    t.appName = r.required<std::string>("appName");
    return t;
}

Json toJson(const UninstallPlan& plan) {
    Json j = Json::object();
    j["id"] = plan.id;
    j["createdAt"] = plan.createdAt.iso8601();
    j["home"] = plan.home;
    // The array is created before the loop so that an empty list is written as []. Without this
    // line a plan with no apps would have no "apps" key, and reading it back would fail. The same
    // holds for "targets" and "skipped".
    j["apps"] = Json::array();
    for (const auto& a : plan.apps)
        j["apps"].push_back(toJson(a));
    j["targets"] = Json::array();
    for (const auto& t : plan.targets)
        j["targets"].push_back(toJson(t));
    j["skipped"] = Json::array();
    for (const auto& s : plan.skipped)
        j["skipped"].push_back(Json{{"path", s.path}, {"reason", s.reason}});
    j["notRemoved"] = plan.notRemoved;
    return j;
}

// The plan is filled as a local value, so an exception from any nested read leaves the caller with
// no half-read plan. One bad app or target rejects the whole plan instead of being dropped
// silently.
UninstallPlan uninstallPlanFromJson(const Json& value) {
    const json::ObjectReader r(value);
    UninstallPlan plan;
    plan.id = r.required<std::string>("id");
    plan.createdAt = r.required<Timestamp>("createdAt");
    plan.home = r.required<std::string>("home");
    for (const auto& a : r.required<std::vector<Json>>("apps"))
        plan.apps.push_back(installedAppFromJson(a));
    for (const auto& t : r.required<std::vector<Json>>("targets"))
        plan.targets.push_back(uninstallTargetFromJson(t));
    for (const auto& s : r.required<std::vector<Json>>("skipped")) {
        // Each skipped entry gets its own reader, so its path and reason are held to the same
        // strict rules as the top-level fields.
        const json::ObjectReader sr(s);
        plan.skipped.push_back({sr.required<std::string>("path"), sr.required<std::string>("reason")});
    }
    plan.notRemoved = r.required<std::vector<std::string>>("notRemoved");
    return plan;
}

} // namespace havlorn
