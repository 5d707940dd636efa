// The disk rules of leftovers.json: what a scan looks for (a tool's cache, a
// build-output folder, agent history, a Docker figure), how it finds it, the
// category and safety of its items, how an item is cleaned and what running
// program blocks cleaning. Loaded and validated once; the scanner and the
// cleanup engine share the immutable value and look rules up by id.
// Search order (programFiles'): $HAVLORN_LEFTOVERS (empty: unset), then
// <folder of the resolved executable>/../share/havlorn/leftovers.json
// (installed), then <that folder>/leftovers.json (the build tree copies it
// beside each program); the first existing file is used, and its failure is
// the load's failure.
// Thread-safe: immutable value; load() reads the environment and one file.
#pragma once

#include "HavlornCore/disk/DiskItem.h"
#include "HavlornLogic/foundation/Error.h"
#include "HavlornLogic/foundation/Folders.h"
#include "HavlornLogic/foundation/Json.h"

#include "HavlornCore/docker/DockerKind.h"
#include <cstdint>
#include <filesystem>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn {

struct LeftoverRule {
    enum class Match { path, children, project, worktree, docker };
    enum class Age { agentHistory };
    using DockerKind = havlorn::DockerKind;

    // The reason item building gives items of a rule that is not verified.
    static constexpr std::string_view unverifiedReason = "Rule not verified on Linux yet";

    std::string id;
    std::string label;
    std::string tool;
    DiskCategory category = DiskCategory::safeToClear;
    DiskSafety safety = DiskSafety::review;
    Match match = Match::path;
    std::optional<std::vector<std::string>> paths; // "~", "~/x", "/x" or "{TOKEN}/x"
    std::optional<std::int64_t> childDepth;
    std::optional<std::string> childPrefix;
    std::optional<Age> olderThan;
    std::optional<std::vector<std::string>> names;
    std::optional<std::vector<std::string>> namePrefixes;
    std::optional<std::vector<std::string>> siblings;
    std::optional<std::vector<std::string>> inside;
    std::optional<std::string> activeID;
    std::optional<DiskSafety> activeSafety;
    std::optional<std::string> resolveWith; // a PathLookup raw value (checked by validation)
    CleanAction clean;
    std::string ifRemoved;
    std::optional<std::vector<std::string>> blockedWhileRunning;
    std::optional<bool> blockedWhileBuilding;
    std::optional<std::vector<std::string>> agentRoots;
    std::optional<bool> blockedWhileAppRuns;
    std::optional<DockerKind> dockerKind;
    bool verified = false;

    // safety, but never below review for a rule that is not verified.
    DiskSafety baseSafety() const { return verified ? safety : atLeast(safety, DiskSafety::review); }

    bool operator==(const LeftoverRule&) const = default;
};

std::string_view toString(LeftoverRule::Match match);
std::optional<LeftoverRule::Match> leftoverMatchFromString(std::string_view text);
std::string_view toString(LeftoverRule::Age age);
std::optional<LeftoverRule::Age> leftoverAgeFromString(std::string_view text);

Json toJson(const LeftoverRule& rule);
LeftoverRule leftoverRuleFromJson(const Json& value);

// The first rule that breaks validation: its id and one of the fixed messages.
class LeftoverRuleError : public HavlornError {
  public:
    LeftoverRuleError(std::string ruleID, std::string message);
    const std::string& ruleID() const { return ruleID_; }
    const std::string& message() const { return message_; }
    bool operator==(const LeftoverRuleError& other) const {
        return ruleID_ == other.ruleID_ && message_ == other.message_;
    }

  private:
    std::string ruleID_;
    std::string message_;
};

struct LeftoverRuleSet {
    static constexpr const char* environmentVariable = "HAVLORN_LEFTOVERS";
    static constexpr const char* fileName = "leftovers.json";

    std::int64_t version = 0;
    std::optional<std::string> notes;
    std::vector<LeftoverRule> rules;

    // Decodes then validates; DecodeError or LeftoverRuleError.
    static LeftoverRuleSet fromData(std::string_view bytes);
    // Throws LeftoverRuleError for the first failing step of the first
    // failing rule, in file order.
    void validate() const;
    // The first rule whose id, or else activeID, equals `id`.
    const LeftoverRule* operator[](std::string_view id) const;

    static std::vector<std::filesystem::path>
    candidates(const std::filesystem::path& executablePath,
               const folders::EnvLookup& env = folders::processEnvironment());
    // HavlornError(FileSystem, ENOENT) naming the paths tried when none
    // exists; HavlornError when the found file cannot be read; otherwise what
    // fromData throws.
    static LeftoverRuleSet load(const std::filesystem::path& executablePath,
                                const folders::EnvLookup& env = folders::processEnvironment());

    bool operator==(const LeftoverRuleSet&) const = default;
};

Json toJson(const LeftoverRuleSet& set);

} // namespace havlorn
