/*
 * Follows the small pointer files by which git ties a working tree, its administrative folder and
 * its main repository together. gitDir and mainRepo start from a working tree and share
 * gitdirValue to resolve a .git file; mainRepo then goes on through commondir. worktrees goes the
 * other way, from a git folder to the trees registered in it. Paths are worked out as text, and
 * the file system is asked only for kinds, names and contents.
 */
#include "HavlornCore/disk/WorktreeIndex.h"

#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/shared-files/LockedFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

namespace havlorn::WorktreeIndex {
namespace {

// A regular file (not a link) of git's, bounded and never waited on.
std::optional<std::string> readSmallFile(const std::string& path) {
    const auto bytes = readBoundedFile(path, gitFileLimit, /*followLinks=*/false);
    if (!bytes) return std::nullopt;
    return text::sanitizeUtf8(*bytes);
}

std::string trimSpacesAndTabs(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return std::string(s);
}

// A relative value is taken from the folder that holds the pointer file; an absolute one replaces
// it.
std::string join(const std::string& folder, const std::string& value) {
    return value.empty() || value[0] != '/' ? folder + "/" + value : value;
}

// The "gitdir:" value of a .git file in `folder`, absolute and standardized.
std::optional<std::string> gitdirValue(const std::string& dotGit, const std::string& folder) {
    const auto text = readSmallFile(dotGit);
    if (!text) return std::nullopt;
    std::string_view rest(*text);
    while (!rest.empty()) {
        const auto newline = rest.find('\n');
        const std::string_view line = rest.substr(0, newline);
        // The first "gitdir:" line decides. In /w/a, "gitdir: ../r/.git/worktrees/a" becomes
        // /w/r/.git/worktrees/a.
        if (line.rfind("gitdir:", 0) == 0) return standardize(join(folder, trimSpacesAndTabs(line.substr(7))));
        if (newline == std::string_view::npos) break;
        rest.remove_prefix(newline + 1);
    }
    return std::nullopt;
}

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string lastComponent(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string parentOf(const std::string& path) {
    const auto slash = path.rfind('/');
    // "/a" has the parent "/", while a name without any slash has none and gives "".
    if (slash == std::string::npos) return std::string();
    return slash == 0 ? "/" : path.substr(0, slash);
}

// ".../x/.git" -> ".../x"; anything else unchanged.
std::string withoutDotGit(const std::string& path) {
    return lastComponent(path) == ".git" ? parentOf(path) : path;
}

} // namespace

std::string standardize(const std::string& path) {
    const bool absolute = !path.empty() && path[0] == '/';
    // The parts are views into path, so nothing is copied until the result is built.
    std::vector<std::string_view> parts;
    std::string_view rest(path);
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        if (part == "..") {
            // ".." removes a real part before it. With none left, an absolute path drops it, as
            // the root has no parent, and a relative one keeps it: "/a/../../b" gives "/b",
            // "a/../../b" gives "../b".
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(part);
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += '/';
        out += parts[i];
    }
    // A relative path whose parts cancel out, such as "a/..", becomes "." and not an empty string.
    return out.empty() ? (absolute ? "/" : ".") : out;
}

std::optional<std::string> gitDir(const std::string& folder) {
    const std::string candidate = folder + "/.git";
    struct stat st {};
    // lstat reports a link as a link, so a symbolic link named .git matches neither kind below and
    // gives nullopt.
    if (::lstat(candidate.c_str(), &st) != 0) return std::nullopt;
    if (S_ISDIR(st.st_mode)) return candidate;
    if (S_ISREG(st.st_mode)) return gitdirValue(candidate, folder);
    return std::nullopt;
}

std::optional<std::string> mainRepo(const std::string& folder) {
    const std::string dotGit = folder + "/.git";
    struct stat st {};
    if (::lstat(dotGit.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const auto admin = gitdirValue(dotGit, folder);
    if (!admin) return std::nullopt;
    // A linked worktree's administrative folder has this file. Without it, as in a submodule's git
    // folder, there is no main repository to name.
    const auto common = readSmallFile(*admin + "/commondir");
    if (!common) return std::nullopt;
    const std::string value = text::trimWhitespaceAndNewlines(*common);
    if (value.empty()) return std::nullopt;
    // With admin /r/.git/worktrees/w and the value "../..", this gives /r/.git and then /r. A
    // shared folder not named .git is returned as it is.
    return withoutDotGit(standardize(join(*admin, value)));
}

std::vector<Entry> worktrees(const std::string& gitDirPath) {
    // parentOf below cuts at the last slash, so "/r/.git/" would otherwise give "/r/.git" as the
    // main repository instead of "/r".
    const std::string gitDir = withoutTrailingSlashes(gitDirPath);
    const std::string listed = gitDir + "/worktrees";
    std::vector<std::string> names;
    // A folder that cannot be opened, as when no worktree was ever added, leaves names empty and
    // the result an empty list.
    if (DIR* dir = ::opendir(listed.c_str())) {
        while (const dirent* d = ::readdir(dir)) {
            const std::string_view name(d->d_name);
            if (name != "." && name != "..") names.emplace_back(name);
        }
        ::closedir(dir);
    }
    // readdir promises no order; sorting makes the result repeatable.
    std::sort(names.begin(), names.end());

    std::vector<Entry> entries;
    const std::string mainRepoPath = parentOf(gitDir);
    for (const std::string& name : names) {
        const std::string admin = listed + "/" + name;
        const auto text = readSmallFile(admin + "/gitdir");
        if (!text) continue;
        const std::string value = text::trimWhitespaceAndNewlines(*text);
        if (value.empty() || value[0] != '/') continue;
        // The registered value names the worktree's .git file, so "/w/b/.git" gives the path
        // "/w/b".
        Entry entry{withoutDotGit(value), mainRepoPath, admin, false};
        struct stat st {};
        // An entry whose folder is gone stays in the list with exists false, so stale
        // registrations can be shown.
        entry.exists = ::lstat(entry.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace havlorn::WorktreeIndex
