// One thing a disk scan found: a folder (or file) that a leftover rule
// matched, with its category, safety, sizes, clean action and the texts that
// explain it; and the small vocabulary around it (DiskCategory, DiskSafety,
// CleanAction, ProjectActivity, DiskChild). The scanner builds items, the scan
// result and disk-cache.json hold them, the cleanup engine and the storage
// views read them. JSON keys are the field names; points in time are seconds
// since 2001 as the JSON store writes them; absent optionals are left out.
// Thread-safe: plain values.
#pragma once

#include "HavlornCore/disk/FileIdentity.h"
#include "HavlornLogic/foundation/Json.h"
#include "HavlornLogic/foundation/Time.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn {

// Declaration order is the sort order.
enum class DiskCategory {
    agentHistory,
    yourFiles,
    buildOutput,
    safeToClear,
    systemAndApps,
    docker,
    aiModels,
    notScanned
};

inline constexpr std::array<DiskCategory, 8> allDiskCategories = {
    DiskCategory::agentHistory, DiskCategory::yourFiles,     DiskCategory::buildOutput,
    DiskCategory::safeToClear,  DiskCategory::systemAndApps, DiskCategory::docker,
    DiskCategory::aiModels,     DiskCategory::notScanned};

std::string_view toString(DiskCategory category);
std::optional<DiskCategory> diskCategoryFromString(std::string_view text);
std::string_view title(DiskCategory category); // "Agent history", "Your files", ...

// safe < review < reportOnly.
enum class DiskSafety { safe, review, reportOnly };

std::string_view toString(DiskSafety safety);
std::optional<DiskSafety> diskSafetyFromString(std::string_view text);
std::string_view title(DiskSafety safety); // "Safe to clear", "Review first", "Report only"
// The stricter of the two.
DiskSafety atLeast(DiskSafety safety, DiskSafety floor);

struct CleanAction {
    enum class Kind { toolCommand, trash, gitWorktreeRemove, gitWorktreePrune, copyOnly, none };

    Kind kind = Kind::none;
    std::optional<std::vector<std::string>> argv;      // with placeholders, for toolCommand and copyOnly
    std::optional<std::vector<std::string>> stopFirst; // must run and succeed before the action
    std::optional<std::string> note;
    std::optional<bool> terminalOnly; // only from the Terminal script, never in the application

    static CleanAction none() { return {}; }
    bool hasAction() const { return kind != Kind::none; }

    bool operator==(const CleanAction&) const = default;
};

std::string_view toString(CleanAction::Kind kind);
std::optional<CleanAction::Kind> cleanActionKindFromString(std::string_view text);

Json toJson(const CleanAction& action);
CleanAction cleanActionFromJson(const Json& value);

// How recently a project was worked on. JSON: {"active":{"_0":date}},
// {"stale":{"_0":date}} or {"unknown":{}}.
struct ProjectActivity {
    enum class Kind { active, stale, unknown };

    Kind kind = Kind::unknown;
    Timestamp lastTouched; // meaningful for active and stale only

    static ProjectActivity active(Timestamp at) { return {Kind::active, at}; }
    static ProjectActivity stale(Timestamp at) { return {Kind::stale, at}; }
    static ProjectActivity unknown() { return {}; }

    std::optional<Timestamp> date() const;

    bool operator==(const ProjectActivity& other) const {
        return kind == other.kind && (kind == Kind::unknown || lastTouched == other.lastTouched);
    }
};

Json toJson(const ProjectActivity& activity);
// Throws DecodeError "Invalid number of keys found, expected one." unless the
// object has exactly one key.
ProjectActivity projectActivityFromJson(const Json& value);

struct DiskChild {
    std::string name;
    std::uint64_t bytes = 0;

    bool operator==(const DiskChild&) const = default;
};

struct DiskItem {
    DiskItem() = default;
    // id becomes ruleID + ":" + path and attributedBytes becomes bytes;
    // newestSession and serverKilledAt stay absent.
    DiskItem(std::string ruleID, std::string label, std::string tool, std::string path, DiskCategory category,
             DiskSafety safety, std::uint64_t bytes, std::uint64_t uniqueBytes, std::int64_t fileCount,
             std::optional<Timestamp> modified, std::optional<FileIdentity> identity, CleanAction clean,
             std::string ifRemoved, std::vector<std::string> reasons, std::optional<std::string> blocked,
             bool verified, std::optional<std::string> projectPath, std::optional<ProjectActivity> activity,
             bool partial, bool containsGit, std::vector<DiskChild> children,
             std::optional<std::string> mainRepoPath);

    std::string id;
    std::string ruleID;
    std::string label;
    std::string tool;
    std::string path;
    DiskCategory category = DiskCategory::safeToClear;
    DiskSafety safety = DiskSafety::safe;
    std::uint64_t bytes = 0;
    std::uint64_t uniqueBytes = 0;     // what removing path would free
    std::uint64_t attributedBytes = 0; // bytes less what earlier items of the scan already count
    std::int64_t fileCount = 0;
    std::optional<Timestamp> modified;
    std::optional<FileIdentity> identity;
    CleanAction clean;
    std::string ifRemoved;
    std::vector<std::string> reasons;
    std::optional<std::string> blocked;
    bool verified = false;
    std::optional<std::string> projectPath;
    std::optional<ProjectActivity> activity;
    bool partial = false;
    bool containsGit = false;
    std::vector<DiskChild> children;
    std::optional<std::string> mainRepoPath;
    std::optional<bool> newestSession;
    std::optional<Timestamp> serverKilledAt;

    // Last path component, trailing "/" ignored; "/" stays "/".
    std::string name() const;
    std::uint64_t sharedBytes() const { return bytes - std::min(uniqueBytes, bytes); }
    bool isActionable() const {
        return safety != DiskSafety::reportOnly && clean.kind != CleanAction::Kind::none && !blocked;
    }
    bool isPreTickable() const {
        return safety == DiskSafety::safe && isActionable() && category != DiskCategory::agentHistory;
    }
    // The row's label for screen readers: label, spoken size, safety, the
    // blocked reason and "selected" when ticked, joined with ", ".
    std::string accessibilityLabel(bool selected) const;

    bool operator==(const DiskItem&) const = default;
};

Json toJson(const DiskItem& item);
// Strict: a missing or null required key, a wrong type or an unknown
// enumeration text throws DecodeError; "id" is kept as stored.
DiskItem diskItemFromJson(const Json& value);

} // namespace havlorn
