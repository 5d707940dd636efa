/*
 * Finds the git repository a working folder belongs to by reading git's own files, without running
 * git. A lookup normalises the path and tries the cache; on a miss it climbs from the folder
 * towards the root until a .git entry decides the answer. A .git folder is read directly, while a
 * .git file is followed to the git folder it names, which tells a linked worktree from a
 * submodule. Each answer is cached with the path and modification time of the HEAD file it came
 * from, so a later call can notice a change.
 */
#include "HavlornCore/devservices/RepoResolver.h"

#include "HavlornCore/disk/HomePath.h"
#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/shared-files/LockedFile.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace havlorn {

namespace {

// Git's files lie in folders anyone may have made (an unpacked archive, /tmp):
// a FIFO, a device or a giant in their place is refused, not waited on or read.
std::optional<std::string> readText(const std::string& path) {
    auto bytes = readBoundedFile(path, gitFileLimit, /*followLinks=*/true);
    if (!bytes) return std::nullopt;
    return text::sanitizeUtf8(*bytes);
}

// Root is accepted beside the effective user, so entries made by the system still count.
bool trustedOwner(uid_t owner) { return owner == ::geteuid() || owner == 0; }

bool trustedFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) != 0 || trustedOwner(st.st_uid); // unreadable: answered as before
}

std::string trimSpacesAndTabs(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    // Text made only of spaces and tabs gives an empty string; without this check, first would be
    // npos in the substr below.
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t");
    return std::string(s.substr(first, last - first + 1));
}

std::string join(const std::string& dir, std::string_view component) {
    if (dir.empty()) return std::string(component);
    // Avoids a doubled slash at the root: "/" and ".git" give "/.git".
    if (dir.back() == '/') return dir + std::string(component);
    return dir + "/" + std::string(component);
}

// Seconds since 1970 with the nanoseconds, following symbolic links.
std::optional<double> modificationTime(const std::optional<std::string>& path) {
    if (!path) return std::nullopt;
    struct stat st {};
    if (::stat(path->c_str(), &st) != 0) return std::nullopt;
    return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
}

// readHead fills exactly one of the two: the branch for a symbolic HEAD, the short hash for a
// detached one.
struct Head {
    std::optional<std::string> branch;
    std::optional<std::string> detachedSHA;
};

std::optional<Head> readHead(const std::string& path) {
    const auto content = readText(path);
    if (!content) return std::nullopt;
    const std::string trimmed = text::trimWhitespaceAndNewlines(*content);
    Head head;
    if (trimmed.starts_with("ref:")) {
        std::string ref = trimSpacesAndTabs(std::string_view(trimmed).substr(4));
        constexpr std::string_view heads = "refs/heads/";
        // "ref: refs/heads/feature/x" gives the branch "feature/x", slashes included; a ref
        // outside refs/heads/ is kept whole.
        head.branch = ref.starts_with(heads) ? ref.substr(heads.size()) : ref;
    } else {
        head.detachedSHA = text::graphemePrefix(trimmed, 7);
    }
    return head;
}

} // namespace

RepoResolver::RepoResolver(std::string home) : home_(std::move(home)) {}

// Works on the text alone and never looks at the disk, so links are not resolved. "/a/./b/../c/"
// becomes "/a/c", which gives different spellings of a folder one cache key.
std::string RepoResolver::standardize(std::string_view path, std::string_view home) {
    const std::string expanded = HomePath::expand(path, home);
    const bool absolute = expanded.starts_with('/');
    std::vector<std::string_view> parts;
    std::string_view rest(expanded);
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == ".." && absolute) {
            // A ".." at the root has nothing to remove and is dropped, so "/../x" becomes "/x". In
            // a relative path it is kept as a part, because what lies above is unknown.
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += '/';
        out += parts[i];
    }
    return out;
}

// Both the entry and the folder holding it must pass, since whoever owns the folder can replace
// what is in it.
bool RepoResolver::ownedHere(uid_t entryOwner, const std::string& folder) {
    return trustedOwner(entryOwner) && trustedFolder(folder);
}

// "/a/b/" gives "/a" and "/a" gives "/". The root answers itself and a bare name answers an empty
// string; search() relies on both to stop climbing.
std::string RepoResolver::parent(std::string_view path) {
    if (path == "/") return "/";
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

std::string RepoResolver::lastComponent(std::string_view path) {
    // Trailing slashes go first, so "/a/b/" gives "b" and not an empty name; the size test keeps
    // the root's single slash.
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    if (path == "/") return "/";
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

RepoStatus RepoResolver::resolve(std::string_view cwd, Timestamp now) {
    const std::string key = standardize(cwd, home_);
    if (const auto it = cache_.find(key); it != cache_.end()) {
        const CacheEntry& entry = it->second;
        // Both conditions must hold: switching branches rewrites HEAD and so ends the entry before
        // its lifetime does. For an answer without a HEAD path both times are empty and equal,
        // which leaves the lifetime alone to decide.
        if (now - entry.resolvedAt < cacheLifetime && modificationTime(entry.headPath) == entry.headModified)
            return entry.status;
    }
    Answer answer = search(key);
    CacheEntry entry{answer.status, answer.headPath, modificationTime(answer.headPath), now};
    cache_.insert_or_assign(key, std::move(entry));
    return answer.status;
}

RepoResolver::Answer RepoResolver::search(const std::string& key) const {
    // Taken from the starting folder before the climb, so an answer without a repository names the
    // folder asked about, not an ancestor.
    const std::string folder = lastComponent(key);
    std::string dir = key;
    for (;;) {
        const std::string dotGit = join(dir, ".git");
        struct stat st {};
        // lstat reports a link as a link, so it matches neither kind below and the climb goes on.
        if (::lstat(dotGit.c_str(), &st) == 0) {
            // An entry with a foreign owner ends the search here; the climb does not go on to a
            // repository further up.
            if ((S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) && !ownedHere(st.st_uid, dir))
                return {RepoStatus::noRepo(folder), std::nullopt};
            if (S_ISDIR(st.st_mode)) return plainRepository(dir, folder);
            if (S_ISREG(st.st_mode)) return gitFile(dir, folder);
            // A symbolic link or anything else is passed over.
        } else if (errno == EACCES || errno == EPERM) {
            // Without permission it cannot be known whether a .git is here, so climbing on could
            // name the wrong repository. Other errors, such as a missing entry, continue upwards.
            return {RepoStatus::accessDenied(folder), std::nullopt};
        }
        const std::string up = parent(dir);
        if (up == dir || up.empty()) return {RepoStatus::noRepo(folder), std::nullopt};
        dir = up;
    }
}

RepoResolver::Answer RepoResolver::plainRepository(const std::string& dir, const std::string& folder) {
    const std::string headPath = join(join(dir, ".git"), "HEAD");
    const auto head = readHead(headPath);
    if (!head) return {RepoStatus::accessDenied(folder), std::nullopt};
    return {RepoStatus::repo(
                RepoInfo{lastComponent(dir), dir, std::nullopt, head->branch, head->detachedSHA, dir}),
            headPath};
}

RepoResolver::Answer RepoResolver::gitFile(const std::string& dir, const std::string& folder) const {
    const auto content = readText(join(dir, ".git"));
    if (!content) return {RepoStatus::accessDenied(folder), std::nullopt};

    std::optional<std::string> gitDir;
    std::string_view rest(*content);
    // Takes the first line that starts with "gitdir:" and ignores the rest.
    while (!rest.empty() && !gitDir) {
        const auto lf = rest.find('\n');
        const std::string_view line = rest.substr(0, lf);
        rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
        if (line.starts_with("gitdir:")) gitDir = trimSpacesAndTabs(line.substr(7));
    }
    if (!gitDir) return {RepoStatus::noRepo(folder), std::nullopt};
    // A relative path counts from the folder that holds the .git file: in /w/fix,
    // "../main/.git/worktrees/fix" becomes /w/main/.git/worktrees/fix once standardized.
    if (!gitDir->starts_with('/')) *gitDir = join(dir, *gitDir);
    const std::string gitFolder = standardize(*gitDir, home_);
    // search() checked only the .git file and its folder; the path inside can lead anywhere, so
    // the git folder it names gets its own owner check.
    if (!trustedFolder(gitFolder)) return {RepoStatus::noRepo(folder), std::nullopt};

    const std::string headPath = join(gitFolder, "HEAD");
    const auto head = readHead(headPath);
    if (!head) return {RepoStatus::accessDenied(folder), std::nullopt};

    // A linked worktree's git folder has a commondir file pointing to the shared one; when it is
    // missing or blank, the folder is treated as a repository of its own.
    const auto commonText = readText(join(gitFolder, "commondir"));
    const std::string common = commonText ? text::trimWhitespaceAndNewlines(*commonText) : std::string();
    if (common.empty()) {
        // A submodule: its own main repository.
        return {RepoStatus::repo(
                    RepoInfo{lastComponent(dir), dir, std::nullopt, head->branch, head->detachedSHA, dir}),
                headPath};
    }
    const std::string commonFolder =
        standardize(common.starts_with('/') ? common : join(gitFolder, common), home_);
    // With commondir "../.." under /w/main/.git/worktrees/fix the common folder is /w/main/.git,
    // so the main repository is /w/main. A bare repository such as /w/x.git does not end in a
    // ".git" component and stands for itself.
    const std::string mainRepo = lastComponent(commonFolder) == ".git" ? parent(commonFolder) : commonFolder;
    // Named after the main repository, with the worktree's own folder name beside it; branch and
    // hash come from the worktree's HEAD, which is also the file the cache watches.
    return {RepoStatus::repo(RepoInfo{lastComponent(mainRepo), mainRepo, lastComponent(dir), head->branch,
                                      head->detachedSHA, dir}),
            headPath};
}

} // namespace havlorn
