/*
 * Converts cleanup steps and plans to JSON and back, and derives the byte total and the command
 * and trash subsets from a plan's steps. Each writer has a matching reader that uses the same
 * keys, so a key changed on one side must change on the other. Decoding stops at the first bad
 * value by exception, so a caller gets a complete plan or none.
 */
#include "HavlornCore/cleanup/CleanupPlan.h"

#include "HavlornCore/settings/JSONStore.h"
#include "HavlornCore/disk/DiskJson.h"

#include <limits>

namespace havlorn {

namespace {

// Indexed by the enum's value, so the order must follow CleanupStep::Action: gitWorktreeRemove has
// value 2 and is the third name. These words are also the stored form, so renaming one makes
// existing JSON unreadable.
constexpr std::string_view actionNames[] = {"toolCommand", "trash", "gitWorktreeRemove", "gitWorktreePrune"};

const Json& required(const json::ObjectReader& r, std::string_view key) {
    return diskjson::requiredObject(r, key);
}

// T can't be deduced from the arguments, so callers name it. The key must hold an array, and an
// exception from decode abandons the whole list rather than dropping one element.
template <typename T, typename Decode>
std::vector<T> listOf(const json::ObjectReader& r, std::string_view key, Decode decode) {
    std::vector<T> out;
    for (const auto& v : diskjson::requiredArray(r, key))
        out.push_back(decode(v));
    return out;
}

template <typename T, typename Encode> Json arrayOf(const std::vector<T>& values, Encode encode) {
    Json out = Json::array();
    for (const auto& v : values)
        out.push_back(encode(v));
    return out;
}

} // namespace

std::string_view toString(CleanupStep::Action action) { return actionNames[static_cast<int>(action)]; }

std::optional<CleanupStep::Action> cleanupStepActionFromString(std::string_view text) {
    // The bound is the length of actionNames; a new action must raise it too, or its name is
    // written but not read back.
    for (int i = 0; i < 4; ++i)
        if (actionNames[i] == text) return static_cast<CleanupStep::Action>(i);
    return std::nullopt;
}

std::uint64_t CleanupPlan::totalBytes() const {
    std::uint64_t sum = 0;
    // Tests the room left before adding, since unsigned addition would wrap. With 10 bytes of room
    // and a step of 20, the sum becomes the maximum; from then on the room is 0 and it stays
    // there.
    for (const auto& s : steps)
        sum = s.bytes() > std::numeric_limits<std::uint64_t>::max() - sum
                  ? std::numeric_limits<std::uint64_t>::max()
                  : sum + s.bytes();
    return sum;
}

// Takes everything but trash, so the git worktree steps count as commands. Together with
// trashSteps it covers every step exactly once, each list in plan order.
std::vector<CleanupStep> CleanupPlan::commandSteps() const {
    std::vector<CleanupStep> out;
    for (const auto& s : steps)
        if (s.action != CleanupStep::Action::trash) out.push_back(s);
    return out;
}

std::vector<CleanupStep> CleanupPlan::trashSteps() const {
    std::vector<CleanupStep> out;
    for (const auto& s : steps)
        if (s.action == CleanupStep::Action::trash) out.push_back(s);
    return out;
}

Json toJson(const CleanupStep& step) {
    Json out = Json::object();
    out["item"] = toJson(step.item);
    out["action"] = std::string(toString(step.action));
    if (step.argv) out["argv"] = *step.argv;
    if (step.stopFirst) out["stopFirst"] = *step.stopFirst;
    if (step.note) out["note"] = *step.note;
    out["timeout"] = step.timeout;
    return out;
}

CleanupStep cleanupStepFromJson(const Json& value) {
    const json::ObjectReader r(value);
    CleanupStep s;
    s.item = diskItemFromJson(required(r, "item"));
    s.action = diskjson::requiredEnum(r, "action", &cleanupStepActionFromString);
    s.argv = r.optional<std::vector<std::string>>("argv");
    s.stopFirst = r.optional<std::vector<std::string>>("stopFirst");
    s.note = r.optional<std::string>("note");
    // Required although the struct has a default of 600: a step without a timeout is rejected, not
    // given the default.
    s.timeout = r.required<double>("timeout");
    return s;
}

Json toJson(const CleanupPlan& plan) {
    Json out = Json::object();
    out["id"] = plan.id;
    // Must stay paired with diskjson::requiredDate in cleanupPlanFromJson; the log's ISO 8601 form
    // isn't used here.
    out["createdAt"] = JSONStore::encodeDate(plan.createdAt);
    out["home"] = plan.home;
    out["steps"] = arrayOf(plan.steps, [](const CleanupStep& s) { return toJson(s); });
    out["skipped"] = arrayOf(plan.skipped, [](const CleanupPlan::Skip& s) {
        Json o = Json::object();
        o["item"] = toJson(s.item);
        o["reason"] = s.reason;
        return o;
    });
    out["copyOnly"] = arrayOf(plan.copyOnly, [](const CleanupPlan::CopyLine& c) {
        Json o = Json::object();
        o["item"] = toJson(c.item);
        o["command"] = c.command;
        return o;
    });
    out["holders"] = arrayOf(plan.holders, [](const CleanupPlan::Holder& h) {
        Json o = Json::object();
        o["pid"] = h.pid;
        o["startTime"] = h.startTime;
        o["name"] = h.name;
        o["targetID"] = h.targetID;
        return o;
    });
    return out;
}

CleanupPlan cleanupPlanFromJson(const Json& value) {
    const json::ObjectReader r(value);
    CleanupPlan p;
    p.id = r.required<std::string>("id");
    p.createdAt = diskjson::requiredDate(r, "createdAt");
    p.home = r.required<std::string>("home");
    // An empty list must still be present as an empty array, which is what arrayOf writes for one.
    // The same holds for the other three lists.
    p.steps = listOf<CleanupStep>(r, "steps", [](const Json& v) { return cleanupStepFromJson(v); });
    p.skipped = listOf<CleanupPlan::Skip>(r, "skipped", [](const Json& v) {
        const json::ObjectReader o(v);
        return CleanupPlan::Skip{diskItemFromJson(required(o, "item")), o.required<std::string>("reason")};
    });
    p.copyOnly = listOf<CleanupPlan::CopyLine>(r, "copyOnly", [](const Json& v) {
        const json::ObjectReader o(v);
        return CleanupPlan::CopyLine{diskItemFromJson(required(o, "item")),
                                     o.required<std::string>("command")};
    });
    // The braces fill Holder by position, so their order must follow the struct's fields. name and
    // targetID are both strings, and swapping them would still compile.
    p.holders = listOf<CleanupPlan::Holder>(r, "holders", [](const Json& v) {
        const json::ObjectReader o(v);
        return CleanupPlan::Holder{o.required<std::int32_t>("pid"), o.required<std::uint64_t>("startTime"),
                                   o.required<std::string>("name"), o.required<std::string>("targetID")};
    });
    return p;
}

} // namespace havlorn
