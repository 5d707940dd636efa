// The values of an uninstall: what moves (UninstallTarget), the reviewed plan
// with what was left out and why (UninstallPlan), what the user picked for one
// app (UninstallSelection), and the planner's one refusal. Plans are JSON
// (dates ISO 8601). Made by the planner, carried out by the runner, shown by
// the apps views.
// Thread-safe: plain values.
#pragma once

#include "HavlornCore/apps/AppLeftover.h"
#include "HavlornCore/apps/InstalledApp.h"
#include "HavlornCore/disk/FileIdentity.h"
#include "HavlornLogic/foundation/Json.h"
#include "HavlornLogic/foundation/Time.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn {

struct UninstallTarget {
    enum class Kind { app, leftover, orphan };

    std::string path; // as listed, not resolved
    Kind kind = Kind::app;
    FileIdentity identity;
    std::optional<std::uint64_t> bytes;
    std::optional<std::string> appPath; // none for orphans
    std::string bundleID;
    std::string appName; // an orphan's is its ID

    // The cleanup log's rule: "app-uninstall", "app-leftover", "app-orphan".
    std::string_view ruleID() const;
    const std::string& id() const { return path; }
    bool operator==(const UninstallTarget&) const = default;
};

std::string_view toString(UninstallTarget::Kind kind);
std::optional<UninstallTarget::Kind> uninstallKindFromString(std::string_view text);

struct UninstallPlan {
    struct Skip {
        std::string path;
        std::string reason;
        bool operator==(const Skip&) const = default;
    };

    std::string id; // upper-case UUID
    Timestamp createdAt;
    std::string home;
    std::vector<InstalledApp> apps;
    std::vector<UninstallTarget> targets; // in the order the runner takes them
    std::vector<Skip> skipped;
    std::vector<std::string> notRemoved;

    std::uint64_t totalBytes() const;
    std::vector<UninstallTarget> appTargets() const;
    std::vector<InstalledApp> needsAdmin() const;
    bool operator==(const UninstallPlan&) const = default;
};

struct UninstallSelection {
    InstalledApp app;
    std::vector<AppLeftover> leftovers;
    std::vector<std::string> notRemoved;
    std::optional<std::uint64_t> appBytes;
    bool operator==(const UninstallSelection&) const = default;
};

// The planner's refusal of an empty pick list; the view words it.
class UninstallRefusal : public std::runtime_error {
  public:
    enum class Reason { nothingSelected };
    explicit UninstallRefusal(Reason r) : std::runtime_error("nothing selected"), reason(r) {}
    Reason reason;
};

// Absent optionals are left out; reading is strict (DecodeError), unknown keys ignored.
Json toJson(const UninstallTarget& target);
UninstallTarget uninstallTargetFromJson(const Json& value);
Json toJson(const UninstallPlan& plan);
UninstallPlan uninstallPlanFromJson(const Json& value);

} // namespace havlorn
