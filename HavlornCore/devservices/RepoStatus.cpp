/*
 * Picks the names and path to show for a git state, falling back from the more specific field to
 * the more general.
 */
#include "HavlornCore/devservices/RepoStatus.h"

namespace havlorn {

std::optional<std::string> RepoInfo::headLabel() const {
    if (branch) return branch;
    return detachedSHA;
}

const std::string& RepoInfo::displayName() const { return worktreeName ? *worktreeName : repoName; }

const std::string& RepoStatus::folderName() const {
    if (const auto* i = info()) return i->displayName();
    // The payload is either a RepoInfo or a string, so folder() cannot be null once info() is.
    return *folder();
}

std::optional<std::string> RepoStatus::repoPath() const {
    if (const auto* i = info()) return i->mainRepoPath;
    return std::nullopt;
}

} // namespace havlorn
