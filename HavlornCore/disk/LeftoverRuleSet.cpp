/*
 * Turns the JSON rule file into a checked LeftoverRuleSet and writes rules back as JSON. load
 * takes the first candidate path that exists, reads it and passes the bytes to fromData, which
 * decodes each rule with leftoverRuleFromJson and then runs validate. Decoding looks at one field
 * at a time, validate at how the fields of a rule and the ids of the set fit together. An error in
 * one rule refuses the whole file.
 */
#include "HavlornCore/disk/LeftoverRuleSet.h"

#include "HavlornCore/disk/DiskJson.h"
#include "HavlornCore/disk/DiskPaths.h"
#include "HavlornCore/disk/ToolLocator.h"
#include "HavlornLogic/foundation/ProgramFiles.h"
#include "HavlornLogic/shared-files/LockedFile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <set>
#include <system_error>

namespace havlorn {
namespace {

// First words that delete (rm, rmdir, srm), run a shell, or start another program named in their
// arguments (sudo, env, xargs, find), where the first word would no longer tell what runs.
constexpr std::array<std::string_view, 10> kBannedPrograms = {"rm",  "rmdir", "sudo",  "sh",   "bash",
                                                              "zsh", "env",   "xargs", "find", "srm"};
// Looked for among all words of a command, as whole words, such as those that force a removal or
// answer its question beforehand.
constexpr std::array<std::string_view, 8> kBannedArguments = {"--force",   "-f",    "-rf",   "-fr",
                                                              "--volumes", "erase", "--yes", "-y"};

template <std::size_t N> bool contains(const std::array<std::string_view, N>& list, std::string_view word) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

bool emptyList(const std::optional<std::vector<std::string>>& list) { return !list || list->empty(); }

// "~", "~/…", "/…" or a known "{TOKEN}…": anything else would resolve
// against whatever folder the cleanup happens to run in.
bool absoluteRulePath(std::string_view path) {
    // With this, cache/x and ~user/x are refused, while /var/x passes.
    return path == "~" || path.starts_with("~/") || path.starts_with('/') || DiskPaths::startsWithToken(path);
}

void checkCommand(const LeftoverRule& rule, const std::optional<std::vector<std::string>>& words) {
    // Nothing to check, and front() below needs at least one word.
    if (emptyList(words)) return;
    if (contains(kBannedPrograms, words->front()))
        throw LeftoverRuleError(rule.id, "banned program " + words->front());
    for (const auto& word : *words)
        if (contains(kBannedArguments, word)) throw LeftoverRuleError(rule.id, "banned argument " + word);
}

void putList(Json& out, const char* key, const std::optional<std::vector<std::string>>& list) {
    // An empty list is written as [] and an absent one leaves no key, so the two stay apart in the
    // file.
    if (list) out[key] = *list;
}

} // namespace

std::string_view toString(LeftoverRule::Match match) {
    switch (match) {
    case LeftoverRule::Match::path:
        return "path";
    case LeftoverRule::Match::children:
        return "children";
    case LeftoverRule::Match::project:
        return "project";
    case LeftoverRule::Match::worktree:
        return "worktree";
    case LeftoverRule::Match::docker:
        return "docker";
    }
    return {};
}

std::optional<LeftoverRule::Match> leftoverMatchFromString(std::string_view text) {
    using M = LeftoverRule::Match;
    // Compares with toString's words, so both directions share one spelling. A match kind missing
    // from this list would be written but not read back.
    for (auto m : {M::path, M::children, M::project, M::worktree, M::docker})
        if (toString(m) == text) return m;
    return std::nullopt;
}

// Ignores its argument and gives the one word leftoverAgeFromString accepts; a second age needs a
// change in both.
std::string_view toString(LeftoverRule::Age) { return "agentHistory"; }

std::optional<LeftoverRule::Age> leftoverAgeFromString(std::string_view text) {
    if (text == "agentHistory") return LeftoverRule::Age::agentHistory;
    return std::nullopt;
}

// The keys written without a condition are those leftoverRuleFromJson requires, and the others
// appear only when set, so a reader can tell an unset field from a set one.
Json toJson(const LeftoverRule& rule) {
    Json out = Json::object();
    out["id"] = rule.id;
    out["label"] = rule.label;
    out["tool"] = rule.tool;
    out["category"] = toString(rule.category);
    out["safety"] = toString(rule.safety);
    out["match"] = toString(rule.match);
    putList(out, "paths", rule.paths);
    if (rule.childDepth) out["childDepth"] = *rule.childDepth;
    if (rule.childPrefix) out["childPrefix"] = *rule.childPrefix;
    if (rule.olderThan) out["olderThan"] = toString(*rule.olderThan);
    putList(out, "names", rule.names);
    putList(out, "namePrefixes", rule.namePrefixes);
    putList(out, "siblings", rule.siblings);
    putList(out, "inside", rule.inside);
    if (rule.activeID) out["activeID"] = *rule.activeID;
    if (rule.activeSafety) out["activeSafety"] = toString(*rule.activeSafety);
    if (rule.resolveWith) out["resolveWith"] = *rule.resolveWith;
    out["clean"] = toJson(rule.clean);
    out["ifRemoved"] = rule.ifRemoved;
    putList(out, "blockedWhileRunning", rule.blockedWhileRunning);
    if (rule.blockedWhileBuilding) out["blockedWhileBuilding"] = *rule.blockedWhileBuilding;
    putList(out, "agentRoots", rule.agentRoots);
    if (rule.blockedWhileAppRuns) out["blockedWhileAppRuns"] = *rule.blockedWhileAppRuns;
    if (rule.dockerKind) out["dockerKind"] = toString(*rule.dockerKind);
    out["verified"] = rule.verified;
    return out;
}

// Takes the fields one by one and does not compare them: a docker rule without dockerKind passes
// here and fails in validate.
LeftoverRule leftoverRuleFromJson(const Json& value) {
    using Strings = std::vector<std::string>;
    const json::ObjectReader r(value);
    LeftoverRule rule;
    rule.id = r.required<std::string>("id");
    rule.label = r.required<std::string>("label");
    rule.tool = r.required<std::string>("tool");
    rule.category = diskjson::requiredEnum<DiskCategory>(r, "category", diskCategoryFromString);
    rule.safety = diskjson::requiredEnum<DiskSafety>(r, "safety", diskSafetyFromString);
    rule.match = diskjson::requiredEnum<LeftoverRule::Match>(r, "match", leftoverMatchFromString);
    rule.paths = r.optional<Strings>("paths");
    rule.childDepth = r.optional<std::int64_t>("childDepth");
    rule.childPrefix = r.optional<std::string>("childPrefix");
    rule.olderThan = diskjson::optionalEnum<LeftoverRule::Age>(r, "olderThan", leftoverAgeFromString);
    rule.names = r.optional<Strings>("names");
    rule.namePrefixes = r.optional<Strings>("namePrefixes");
    rule.siblings = r.optional<Strings>("siblings");
    rule.inside = r.optional<Strings>("inside");
    rule.activeID = r.optional<std::string>("activeID");
    rule.activeSafety = diskjson::optionalEnum<DiskSafety>(r, "activeSafety", diskSafetyFromString);
    rule.resolveWith = r.optional<std::string>("resolveWith");
    rule.clean = cleanActionFromJson(diskjson::requiredObject(r, "clean"));
    rule.ifRemoved = r.required<std::string>("ifRemoved");
    rule.blockedWhileRunning = r.optional<Strings>("blockedWhileRunning");
    rule.blockedWhileBuilding = r.optional<bool>("blockedWhileBuilding");
    rule.agentRoots = r.optional<Strings>("agentRoots");
    rule.blockedWhileAppRuns = r.optional<bool>("blockedWhileAppRuns");
    rule.dockerKind = diskjson::optionalEnum<LeftoverRule::DockerKind>(r, "dockerKind", dockerKindFromString);
    rule.verified = r.required<bool>("verified");
    return rule;
}

// The base is built first, so the full text is put together before the two strings are moved into
// the members. For rule x and the message "no paths" it reads "Rule x: no paths".
LeftoverRuleError::LeftoverRuleError(std::string ruleID, std::string message)
    : HavlornError(ErrorCode::Decoding, "Rule " + ruleID + ": " + message), ruleID_(std::move(ruleID)),
      message_(std::move(message)) {}

LeftoverRuleSet LeftoverRuleSet::fromData(std::string_view bytes) {
    const auto document = json::parse(bytes);
    if (!document) throw DecodeError("The rule file is not JSON.");
    const json::ObjectReader r(*document);
    LeftoverRuleSet set;
    set.version = r.required<std::int64_t>("version");
    set.notes = r.optional<std::string>("notes");
    for (const auto& rule : diskjson::requiredArray(r, "rules"))
        set.rules.push_back(leftoverRuleFromJson(rule));
    set.validate();
    return set;
}

// Rules are checked in file order and the first fault throws, so a later one shows only once the
// earlier is mended.
void LeftoverRuleSet::validate() const {
    std::set<std::string> seen;
    for (const auto& rule : rules) {
        // insert reports false for an id already met. operator[] returns the first match, so a
        // second rule with the same id could not be reached by it.
        if (!seen.insert(rule.id).second) throw LeftoverRuleError(rule.id, "duplicate id");
        if (rule.resolveWith && !PathLookups::fromRawValue(*rule.resolveWith))
            throw LeftoverRuleError(rule.id, "unknown lookup");
        checkCommand(rule, rule.clean.argv);
        checkCommand(rule, rule.clean.stopFirst);
        // A tool command consists of its words, so the absent or empty list that checkCommand let
        // pass is refused here.
        if (rule.clean.kind == CleanAction::Kind::toolCommand && emptyList(rule.clean.argv))
            throw LeftoverRuleError(rule.id, "empty argv");
        // A rule that only reports must carry the action kind none, even if its command would pass
        // the checks above.
        if (rule.safety == DiskSafety::reportOnly && rule.clean.kind != CleanAction::Kind::none)
            throw LeftoverRuleError(rule.id, "report-only with an action");
        switch (rule.match) {
        case LeftoverRule::Match::path:
        case LeftoverRule::Match::children:
            if (emptyList(rule.paths)) throw LeftoverRuleError(rule.id, "no paths");
            break;
        case LeftoverRule::Match::project:
            if (emptyList(rule.names) && emptyList(rule.namePrefixes))
                throw LeftoverRuleError(rule.id, "no names");
            break;
        case LeftoverRule::Match::docker:
            if (!rule.dockerKind) throw LeftoverRuleError(rule.id, "no docker kind");
            break;
        case LeftoverRule::Match::worktree:
            break;
        }
        // Checked whatever the match kind, so a project or docker rule that carries paths must
        // have absolute ones too.
        if (rule.paths)
            for (const auto& path : *rule.paths)
                if (!absoluteRulePath(path)) throw LeftoverRuleError(rule.id, "path not absolute");
    }
}

// Also finds a rule by its activeID; the first match in file order wins. The pointer leads into
// rules and holds only until that vector changes or the set is gone.
const LeftoverRule* LeftoverRuleSet::operator[](std::string_view id) const {
    for (const auto& rule : rules)
        if (rule.id == id || (rule.activeID && *rule.activeID == id)) return &rule;
    return nullptr;
}

std::vector<std::filesystem::path> LeftoverRuleSet::candidates(const std::filesystem::path& executablePath,
                                                               const folders::EnvLookup& env) {
    return programFiles::candidates(executablePath, fileName, environmentVariable, env);
}

// The first file that exists decides: if it cannot be read or is faulty, load throws and does not
// fall back on a later candidate, which would hide the fault behind other rules.
LeftoverRuleSet LeftoverRuleSet::load(const std::filesystem::path& executablePath,
                                      const folders::EnvLookup& env) {
    const auto tried = candidates(executablePath, env);
    for (const auto& candidate : tried) {
        // With ec, a candidate whose status cannot be read counts as missing instead of throwing.
        std::error_code ec;
        if (!std::filesystem::exists(candidate, ec)) continue;
        const auto bytes = readBoundedFile(candidate, configFileLimit, /*followLinks=*/true);
        if (!bytes)
            throw HavlornError(ErrorCode::FileSystem,
                               "The rule file " + candidate.string() + " cannot be read.", EACCES);
        try {
            return fromData(*bytes);
        } catch (const LeftoverRuleError&) {
            // Rethrown as it is, so it keeps its type and rule id.
            throw;
        } catch (const DecodeError& error) {
            // Adds the file's path, as fromData sees only bytes.
            throw DecodeError(candidate.string() + ": " + error.what());
        }
    }
    std::string message = "No rule file found. Looked for ";
    for (std::size_t i = 0; i < tried.size(); ++i) {
        // Three paths read "a, b and c", two read "a and b".
        if (i) message += i + 1 == tried.size() ? " and " : ", ";
        message += tried[i].string();
    }
    message += "; set " + std::string(environmentVariable) + " to the path of " + fileName + ".";
    // ENOENT here and EACCES above let a caller tell a missing file from an unreadable one.
    throw HavlornError(ErrorCode::FileSystem, message, ENOENT);
}

// Gives the shape fromData reads, with the rules in their order; notes has no key when unset.
Json toJson(const LeftoverRuleSet& set) {
    Json out = Json::object();
    out["version"] = set.version;
    if (set.notes) out["notes"] = *set.notes;
    Json rules = Json::array();
    for (const auto& rule : set.rules)
        rules.push_back(toJson(rule));
    out["rules"] = std::move(rules);
    return out;
}

} // namespace havlorn
