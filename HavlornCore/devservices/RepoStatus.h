// RepoInfo and RepoStatus: the git state of a process's working folder. The
// repository resolver answers one RepoStatus per folder; dev servers and
// ghosts carry one, the kill log and the reaper read its folder name and
// repository path, the port and worktree map reads the RepoInfo, and the
// command-line documents write its names.
// Thread-safe: plain values.
#pragma once

#include <optional>
#include <string>
#include <variant>

namespace havlorn {

struct RepoInfo {
    std::string repoName;                    // last component of mainRepoPath
    std::string mainRepoPath;                // the main repository's folder (or a bare repository)
    std::optional<std::string> worktreeName; // set for a linked worktree only
    std::optional<std::string> branch;       // absent when HEAD is detached
    std::optional<std::string> detachedSHA;  // first 7 characters of the commit id
    std::optional<std::string> workTreePath; // the folder that holds the .git entry

    // branch, else detachedSHA.
    std::optional<std::string> headLabel() const;
    // worktreeName, else repoName.
    const std::string& displayName() const;

    bool operator==(const RepoInfo&) const = default;
};

class RepoStatus {
  public:
    // In the order of the cases.
    enum class Kind { repo, noRepo, accessDenied, needsConsent };

    static RepoStatus repo(RepoInfo info) { return RepoStatus(std::move(info)); }
    static RepoStatus noRepo(std::string folder) { return RepoStatus(Kind::noRepo, std::move(folder)); }
    static RepoStatus accessDenied(std::string folder) {
        return RepoStatus(Kind::accessDenied, std::move(folder));
    }
    static RepoStatus needsConsent(std::string folder) {
        return RepoStatus(Kind::needsConsent, std::move(folder));
    }

    Kind kind() const { return kind_; }
    // The repository's details; nullptr for the three other cases.
    const RepoInfo* info() const { return std::get_if<RepoInfo>(&payload_); }
    // The folder payload of noRepo, accessDenied and needsConsent; nullptr for repo.
    const std::string* folder() const { return std::get_if<std::string>(&payload_); }

    // displayName of the RepoInfo for repo, else the folder payload.
    const std::string& folderName() const;
    // mainRepoPath for repo, else absent.
    std::optional<std::string> repoPath() const;

    bool operator==(const RepoStatus&) const = default;

  private:
    explicit RepoStatus(RepoInfo info) : kind_(Kind::repo), payload_(std::move(info)) {}
    RepoStatus(Kind kind, std::string folder) : kind_(kind), payload_(std::move(folder)) {}

    Kind kind_;
    std::variant<RepoInfo, std::string> payload_;
};

} // namespace havlorn
