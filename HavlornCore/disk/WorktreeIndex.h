// WorktreeIndex: git's on-disk layout read directly, without running git:
// where a working tree's git folder is, which main repository a linked
// worktree belongs to, and which linked worktrees a repository has
// registered (and whether their folders still exist). The scanner's project
// discovery and its worktree rows use it. Kinds are read without following
// links, and only small files (at most 4096 bytes) are read.
// Thread-safe: pure functions of their arguments and the file system.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace havlorn::WorktreeIndex {

struct Entry {
    std::string path;         // the worktree's folder as registered
    std::string mainRepoPath; // the repository that owns it
    std::string adminPath;    // <git folder>/worktrees/<name>
    bool exists = false;      // path names an existing folder

    bool operator==(const Entry&) const = default;
};

// <folder>/.git when it is a folder (as built), the target its "gitdir:" line
// names when it is a file, else nullopt.
std::optional<std::string> gitDir(const std::string& folder);
// The main repository of a linked worktree, through its administrative
// folder's "commondir"; nullopt for a main repository or anything else.
std::optional<std::string> mainRepo(const std::string& folder);
// The linked worktrees registered under <gitDir>/worktrees, by name.
std::vector<Entry> worktrees(const std::string& gitDir);

// "." dropped, ".." resolved against the part before it, trailing "/"
// dropped; links are not resolved.
std::string standardize(const std::string& path);

} // namespace havlorn::WorktreeIndex
