/*
 * Decides whether a path must be left alone and, if so, gives the reason to show. Both reason
 * overloads end in reasonWith, which tries its rules in a fixed order and returns the first that
 * matches; nullopt means none objected. The checks on path text come before the symlink checks,
 * which ask the file system unless the caller supplies KnownLinks. Home, data and config folders
 * and the user's own paths are fixed at construction.
 */
#include "HavlornCore/disk/DiskProtectedList.h"

#include "HavlornCore/disk/DiskWalker.h"
#include "HavlornCore/disk/HomePath.h"

#include <sys/stat.h>

#include <algorithm>

namespace havlorn {
namespace {

// Split at "/", empty pieces dropped: does any piece equal `piece`?
bool hasComponent(std::string_view path, std::string_view piece) {
    // Compares whole pieces, so ".github" does not count as ".git".
    while (!path.empty()) {
        const auto slash = path.find('/');
        if (path.substr(0, slash) == piece) return true;
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return false;
}

// Looks both ways, because removing a folder above a protected entry would remove the entry with
// it.
bool insideOrAbove(std::string_view path, std::string_view entry) {
    return HomePath::isInside(path, entry) || HomePath::isInside(entry, path);
}

std::string join(std::string_view base, std::string_view entry) {
    std::string out(base);
    // Adds a slash only where one is needed, so a base of "/" does not lead to a double slash.
    if (out.empty() || out.back() != '/') out += '/';
    out += entry;
    return out;
}

} // namespace

DiskProtectedList::DiskProtectedList(std::string home, const std::vector<std::string>& userPaths,
                                     std::string dataHome, std::string configHome)
    : home_(std::move(home)), dataHome_(std::move(dataHome)), configHome_(std::move(configHome)) {
    userPaths_.reserve(userPaths.size());
    for (const std::string& p : userPaths)
        userPaths_.push_back(HomePath::expand(p, home_));
    // A home under /var (Silverblue's /var/home) must not make every path in
    // it a system folder; a home that is "/" or a system root itself gets no
    // such pass.
    homeExempt_ = home_ != "/" && !home_.empty() &&
                  std::find(systemRoots.begin(), systemRoots.end(), std::string_view(home_)) == systemRoots.end();
}

// Protects each user path under its spelled and its resolved form. If ~/work links to /data/work,
// both are listed, so reaching the folder by either name is caught.
DiskProtectedList DiskProtectedList::forHomes(const RealHomes& homes, const std::vector<std::string>& userPaths) {
    std::vector<std::string> both;
    for (const std::string& p : userPaths) {
        const std::string expanded = HomePath::expand(p, homes.home);
        both.push_back(expanded);
        const std::string real = RealHomes::realPath(expanded);
        if (real != expanded) both.push_back(real);
    }
    return DiskProtectedList(homes.home, both, homes.dataHome, homes.configHome);
}

bool DiskProtectedList::isSystemPath(std::string_view path) const {
    // Must come before the roots are tested, or a home below a system root would have all its
    // contents refused.
    if (homeExempt_ && HomePath::isInside(path, home_)) return false;
    return std::any_of(systemRoots.begin(), systemRoots.end(),
                       [&](std::string_view root) { return HomePath::isInside(path, root); });
}

std::optional<std::string> DiskProtectedList::reason(const std::string& path, bool containsGit,
                                                     bool forTrash) const {
    return reasonWith(path, containsGit, forTrash, nullptr);
}

std::optional<std::string> DiskProtectedList::reason(const std::string& path, bool containsGit, bool forTrash,
                                                     const KnownLinks& known) const {
    return reasonWith(path, containsGit, forTrash, &known);
}

std::optional<std::string> DiskProtectedList::reasonWith(const std::string& path, bool containsGit,
                                                         bool forTrash, const KnownLinks* known) const {
    // The rules below compare path text, and a ".." piece could make a path look as if it were
    // somewhere else. The empty test comes first so that path[0] is valid.
    if (path.empty() || path[0] != '/' || path == "/" || hasComponent(path, ".."))
        return std::string(notCleanable);
    // Covers the home folder and every folder above it, but not what lies inside.
    if (path == home_ || HomePath::isInside(home_, path)) return std::string(homeFolder);
    if (isSystemPath(path)) return std::string(systemFolder);

    // Joins each relative entry to its base, so the settings lists follow config and data folders
    // that have been moved out of the home.
    const auto guards = [&](std::string_view base, auto const& entries) {
        return std::any_of(entries.begin(), entries.end(),
                           [&](std::string_view entry) { return insideOrAbove(path, join(base, entry)); });
    };
    if (guards(home_, homeRelative) || guards(configHome_, configHomeRelative) ||
        guards(dataHome_, dataHomeRelative))
        return std::string(keysOrSettings);

    for (const std::string& u : userPaths_)
        if (insideOrAbove(path, u)) return std::string(byYou);

    // Matches at any depth, so a repository's .git folder and everything within it are refused.
    if (hasComponent(path, ".git")) return std::string(gitFolder);
    // Through a linked parent the real target may lie in a protected place that the text
    // comparisons above could not see.
    if (known ? known->ancestorIsLink : DiskWalker::hasSymlinkedAncestor(path))
        return std::string(throughSymlink);
    struct stat st {};
    // lstat looks at the link itself; stat would follow it and report the target instead.
    if (known ? known->isLink : ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        return std::string(symlink);
    // A contained repository blocks only moving to the Trash; other clean actions pass this point.
    if (forTrash && containsGit) return std::string(holdsGitRepo);
    return std::nullopt;
}

} // namespace havlorn
