// Where the uninstaller may ever move something to the Trash, asked twice:
// `scopeProblem` when a plan is made (may an item of this kind be removed
// from there at all) and `applyProblem` right before each move (the same,
// plus: still the object that was picked, still the AppImage with that ID,
// not Havlorn itself, an orphan not used in the last 7 days). Each answers
// nothing or the sentence the user sees. No state: every call reads the
// file system afresh.
// Thread-safe: an immutable value.
#pragma once

#include "HavlornCore/apps/AppsEnvironment.h"
#include "HavlornCore/apps/UninstallPlan.h"
#include "HavlornLogic/foundation/Time.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace havlorn {

class UninstallGuard {
  public:
    static constexpr std::string_view notAPlace = "Not a place Havlorn removes apps from";
    static constexpr std::string_view systemFolder = "A system folder: Havlorn never touches it";
    static constexpr std::string_view alreadyGone = "Already gone";
    static constexpr std::string_view symlink = "A symlink: Havlorn never follows them";
    static constexpr std::string_view notAnAppImage = "Not an AppImage";
    static constexpr std::string_view notInAppImageFolder = "Not in an AppImage folder";
    static constexpr std::string_view notCleanedFolder = "Not in a folder Havlorn cleans";
    static constexpr std::string_view changed = "Changed since you picked it";
    static constexpr std::string_view havlornsFile = "Havlorn's own file";
    static constexpr std::string_view usedRecently = "Used in the last 7 days";
    static constexpr std::string_view thisIsHavlorn = "This is Havlorn";

    explicit UninstallGuard(AppsEnvironment environment, std::function<Timestamp()> clock = &Timestamp::now)
        : environment_(std::move(environment)), clock_(std::move(clock)) {}

    std::optional<std::string> scopeProblem(const std::string& path, UninstallTarget::Kind kind) const;
    std::optional<std::string> applyProblem(const UninstallTarget& target) const;

    // The path is or holds one of the cleaned folders, an AppImage folder or
    // a Flatpak installation: removing it would take more than one app's files.
    bool holdsProtectedStructure(const std::string& path) const;

  private:
    AppsEnvironment environment_;
    std::function<Timestamp()> clock_;
};

} // namespace havlorn
