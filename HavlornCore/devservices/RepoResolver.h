// RepoResolver: the git repository, linked worktree and branch (or detached
// commit) behind a process's working folder, read from git's own files only
// (.git folder or file, HEAD, commondir): git is never started and nothing is
// written. Answers are cached per folder for cacheLifetime seconds, and less
// when the HEAD file they read changes or vanishes, so one refresh of the
// whole process table costs little. As git does, a repository whose .git,
// folder or git folder belongs to another user (not root) is none of this
// user's: the search stops there with noRepo. Git's files are read without
// waiting, regular files only and bounded, as anyone may have put them there.
// Linux has no consent-protected folders, so every folder may be read and
// needsConsent is never answered.
// Owned by the sampler (and by the command-line tool's commands); resolves
// the folders of dev servers, ghosts and agent sessions.
// Thread-safe: no. The cache must be touched from one thread at a time.
#pragma once

#include "HavlornCore/devservices/RepoStatus.h"
#include "HavlornLogic/foundation/Time.h"

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unordered_map>

namespace havlorn {

class RepoResolver {
  public:
    static constexpr double cacheLifetime = 10.0;

    // `home` expands a leading "~" of a working folder.
    explicit RepoResolver(std::string home);

    // Never fails: every problem is an answer (accessDenied, noRepo).
    RepoStatus resolve(std::string_view cwd, Timestamp now);
    // The next call for every folder searches afresh.
    void clearCache() { cache_.clear(); }

    // Foundation-style standardizing: "~" expanded, empty and "." components
    // dropped, ".." resolved in absolute paths, no trailing "/".
    static std::string standardize(std::string_view path, std::string_view home);
    // "/" stays "/"; a one-component relative path gives "".
    static std::string parent(std::string_view path);
    static std::string lastComponent(std::string_view path);

    // Git's rule for the work of others (safe.directory), which the project
    // markers follow too: an entry (.git, package.json, ...) owned by neither
    // this user nor root, or held by a folder that is, is not this user's.
    // A folder that cannot be examined is answered by the entry alone.
    static bool ownedHere(uid_t entryOwner, const std::string& folder);

  private:
    struct CacheEntry {
        RepoStatus status;
        std::optional<std::string> headPath;
        std::optional<double> headModified;
        Timestamp resolvedAt;
    };
    struct Answer {
        RepoStatus status;
        std::optional<std::string> headPath;
    };

    Answer search(const std::string& key) const;
    static Answer plainRepository(const std::string& dir, const std::string& folder);
    Answer gitFile(const std::string& dir, const std::string& folder) const;

    std::string home_;
    std::unordered_map<std::string, CacheEntry> cache_;
};

} // namespace havlorn
