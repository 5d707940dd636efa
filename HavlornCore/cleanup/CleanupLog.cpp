/*
 * Turns log entries into single JSON lines and answers queries by replaying those lines. Writing
 * goes from toJson to one append on the locked file. entries and interrupted read forward through
 * eachEntry, while restorable reads backward and can stop early. All the readers pass over a line
 * that isn't whole or doesn't decode, so a damaged line costs only itself. No index is kept
 * between calls: each query reads the file again.
 */
#include "HavlornCore/cleanup/CleanupLog.h"

#include "HavlornLogic/shared-files/LockedFile.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace havlorn {

std::string_view toString(CleanupLogEntry::Phase phase) {
    return phase == CleanupLogEntry::Phase::attempt ? "attempt" : "result";
}

// Accepts exactly the words toString writes, case included. Anything else gives nullopt, which
// cleanupLogEntryFromJson turns into a DecodeError, so a new phase needs both functions changed.
std::optional<CleanupLogEntry::Phase> cleanupPhaseFromString(std::string_view text) {
    if (text == "attempt") return CleanupLogEntry::Phase::attempt;
    if (text == "result") return CleanupLogEntry::Phase::result;
    return std::nullopt;
}

std::string_view toString(CleanupLogEntry::Trigger trigger) {
    switch (trigger) {
    case CleanupLogEntry::Trigger::manual:
        return "manual";
    case CleanupLogEntry::Trigger::cli:
        return "cli";
    case CleanupLogEntry::Trigger::terminal:
        break;
    }
    // Reached for terminal, which leaves the switch by break.
    return "terminal";
}

std::optional<CleanupLogEntry::Trigger> cleanupTriggerFromString(std::string_view text) {
    if (text == "manual") return CleanupLogEntry::Trigger::manual;
    if (text == "cli") return CleanupLogEntry::Trigger::cli;
    if (text == "terminal") return CleanupLogEntry::Trigger::terminal;
    return std::nullopt;
}

Json toJson(const CleanupLogEntry& e) {
    Json out = Json::object();
    out["time"] = e.time.iso8601();
    out["planID"] = e.planID;
    out["ruleID"] = e.ruleID;
    out["path"] = e.path;
    out["bytes"] = e.bytes;
    out["action"] = e.action;
    out["phase"] = std::string(toString(e.phase));
    if (e.result) out["result"] = *e.result;
    out["trigger"] = std::string(toString(e.trigger));
    if (e.trashPath) out["trashPath"] = *e.trashPath;
    if (e.trashIdentity) out["trashIdentity"] = toJson(*e.trashIdentity);
    return out;
}

CleanupLogEntry cleanupLogEntryFromJson(const Json& value) {
    const json::ObjectReader r(value);
    CleanupLogEntry e;
    e.time = r.required<Timestamp>("time");
    e.planID = r.required<std::string>("planID");
    e.ruleID = r.required<std::string>("ruleID");
    e.path = r.required<std::string>("path");
    e.bytes = r.required<std::uint64_t>("bytes");
    e.action = r.required<std::string>("action");
    const auto phase = cleanupPhaseFromString(r.required<std::string>("phase"));
    if (!phase) throw DecodeError("phase: unknown value");
    e.phase = *phase;
    e.result = r.optional<std::string>("result");
    const auto trigger = cleanupTriggerFromString(r.required<std::string>("trigger"));
    if (!trigger) throw DecodeError("trigger: unknown value");
    e.trigger = *trigger;
    e.trashPath = r.optional<std::string>("trashPath");
    if (const Json* id = r.raw("trashIdentity")) e.trashIdentity = fileIdentityFromJson(*id);
    return e;
}

void CleanupLog::append(const CleanupLogEntry& entry) const {
    // Encoded before the file is touched; the line goes out in one write.
    std::string line = json::write(toJson(entry), JsonStyle::CompactFieldOrder, false);
    // The newline joins the line before the append, so an entry and its terminator reach the file
    // together. Line breaks inside a path or result are escaped by JSON and can't split the entry.
    line += '\n';
    file_.append(line);
}

namespace {

// Folds both failures into nullopt: text that isn't JSON, and JSON that isn't a valid entry. Only
// DecodeError is caught; other exceptions pass through to the caller.
std::optional<CleanupLogEntry> decodeLine(std::string_view line) {
    const auto value = json::parse(line);
    if (!value) return std::nullopt;
    try {
        return cleanupLogEntryFromJson(*value);
    } catch (const DecodeError&) {
        return std::nullopt;
    }
}

// Every readable entry in file order, read in pieces: the log is never
// trimmed, so it may be larger than any whole read allows.
void eachEntry(const std::filesystem::path& file, const std::function<void(CleanupLogEntry&&)>& body) {
    readStateLines(file, [&](std::string_view line, bool whole) {
        if (!whole) return;
        if (auto entry = decodeLine(line)) body(std::move(*entry));
    });
}

} // namespace

std::vector<CleanupLogEntry> CleanupLog::entries() const {
    std::vector<CleanupLogEntry> out;
    eachEntry(url(), [&](CleanupLogEntry&& e) { out.push_back(std::move(e)); });
    return out;
}

// Replays the log as a set of open attempts. Attempt, result, attempt for one key leaves the
// second attempt open; a result with no open attempt changes nothing.
std::vector<CleanupLogEntry> CleanupLog::interrupted() const {
    // Key -> the latest open attempt, with its line number so that equal
    // times keep file order.
    std::map<std::string, std::pair<std::size_t, CleanupLogEntry>> open;
    std::size_t index = 0;
    eachEntry(url(), [&](CleanupLogEntry&& e) {
        std::string key = e.planID + "|" + e.ruleID + "|" + e.path;
        if (e.phase == CleanupLogEntry::Phase::attempt)
            open.insert_or_assign(std::move(key), std::pair(index, std::move(e)));
        else
            open.erase(key);
        // Counts decoded entries, not raw lines, since skipped lines never get here. Only the
        // relative order matters to the sort.
        ++index;
    });
    // The map iterates in key order, which says nothing about age, so the entries move to a vector
    // for sorting.
    std::vector<std::pair<std::size_t, CleanupLogEntry>> sorted;
    for (auto& [key, value] : open)
        sorted.push_back(std::move(value));
    // std::sort isn't stable, and times logged in whole seconds often tie. Two attempts of the
    // same second at index 3 and 7 come out as 3, then 7.
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return a.second.time != b.second.time ? a.second.time < b.second.time : a.first < b.first;
    });
    std::vector<CleanupLogEntry> out;
    for (auto& [i, e] : sorted)
        out.push_back(std::move(e));
    return out;
}

// Reading backward meets a put back before the trash result it undoes. For trash, put back, trash
// again on one key, the newest trash is listed first, then the put back is noted, and the oldest
// trash is hidden.
std::vector<CleanupLogEntry> CleanupLog::restorable(std::size_t limit) const {
    // From the newest line back, so a caller that lists a few stops early.
    std::set<std::string> putBack;
    std::vector<CleanupLogEntry> out;
    // The limit is tested only after an entry has been added, so without this return a limit of 0
    // could yield one entry.
    if (limit == 0) return out;
    readStateLinesBackward(url(), [&](std::string_view line, bool whole) {
        if (!whole) return true;
        auto e = decodeLine(line);
        if (!e) return true;
        // The rule is left out of this key, unlike in interrupted: a put back matches on plan and
        // path, whatever rule its line names.
        std::string key = e->planID + "|" + e->path;
        // An absent result never equals the text, so a put back that was only attempted, or ended
        // with another result, doesn't hide the trashed item.
        if (e->action == "put back" && e->result == "put back") {
            putBack.insert(std::move(key));
            return true;
        }
        if (e->phase == CleanupLogEntry::Phase::result && e->trashPath && e->trashIdentity &&
            !putBack.contains(key))
            out.push_back(std::move(*e));
        // False ends the backward read. Lines that add nothing keep it going, so the limit counts
        // restorable entries, not lines.
        return out.size() < limit;
    });
    return out;
}

void CleanupLog::clear() const { file_.rewrite(""); }

} // namespace havlorn
