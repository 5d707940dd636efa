/*
 * Decides whether one path may be removed, giving the first objection found or nothing. The scope
 * check goes from the text of the path to the object on disk to its real location, then splits by
 * kind: AppImages must lie in or just below an AppImage folder, other items directly in a cleaned
 * folder. The check before a move repeats all of that and adds identity, ownership by Havlorn and,
 * for orphans, age. Both must stay free of side effects, as they only answer.
 */
#include "HavlornCore/apps/UninstallGuard.h"

#include "HavlornCore/apps/AppImage.h"
#include "HavlornCore/apps/OrphanFinder.h"
#include "HavlornCore/disk/DiskWalker.h"
#include "HavlornCore/disk/HomePath.h"

#include <sys/stat.h>

namespace havlorn {
namespace {

std::string parentOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string lastComponent(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Compares whole components: "/a/../b" has the part "..", while "/a/b..c" does not.
bool hasDotPart(const std::string& path, std::string_view dot) {
    std::size_t pos = 0;
    while (pos <= path.size()) {
        const auto end = std::min(path.find('/', pos), path.size());
        if (std::string_view(path).substr(pos, end - pos) == dot) return true;
        pos = end + 1;
    }
    return false;
}

} // namespace

// Tested both as written and with links resolved, since either form alone could miss a place
// reached through a linked folder.
bool UninstallGuard::holdsProtectedStructure(const std::string& path) const {
    std::vector<std::string> places;
    for (const LibraryFolder f : libraryfolder::allCases)
        places.push_back(environment_.libraryFolder(f));
    for (const auto& f : environment_.appImageFolders())
        places.push_back(f);
    places.push_back(environment_.flatpakUserDir);
    places.push_back(environment_.flatpakSystemDir);
    const std::string resolved = environment_.resolvingParent(path);
    for (const auto& place : places)
        if (HomePath::isInside(place, path) || HomePath::isInside(environment_.resolve(place), resolved))
            return true;
    return false;
}

std::optional<std::string> UninstallGuard::scopeProblem(const std::string& path,
                                                        UninstallTarget::Kind kind) const {
    // Comes before any file system call: with ".." in the text, the later comparisons of parent
    // folders could not be relied on.
    if (path.empty() || path.front() != '/' || hasDotPart(path, "..") || hasDotPart(path, "."))
        return std::string(notAPlace);
    if (environment_.isSystemPath(path)) return std::string(systemFolder);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::string(alreadyGone);
    if (S_ISLNK(st.st_mode)) return std::string(symlink);
    // Judged where the item really lies, the item itself not followed.
    const std::string real = environment_.resolvingParent(path);
    // Asked a second time because a linked parent folder can lead from a harmless-looking path
    // into a system folder.
    if (environment_.isSystemPath(real)) return std::string(systemFolder);
    const std::string parent = parentOf(real);

    if (kind == UninstallTarget::Kind::app) {
        if (!appimage::hasAppImageName(lastComponent(real))) return std::string(notAnAppImage);
        if (!S_ISREG(st.st_mode) || !appimage::isAppImageFile(path)) return std::string(notAnAppImage);
        // One level of subfolder is accepted: with the root "/home/u/Apps", both "Apps/X.AppImage"
        // and "Apps/Tool/X.AppImage" pass, but "Apps/Tool/old/X.AppImage" does not.
        const std::string grand = parentOf(parent);
        bool inRoot = false;
        for (const auto& root : environment_.appImageFolders()) {
            const std::string r = environment_.resolve(root);
            inRoot = inRoot || parent == r || grand == r;
        }
        if (!inRoot) return std::string(notInAppImageFolder);
        return std::nullopt;
    }

    // Only direct children pass: "foo" in the cache folder does, "foo/bar" does not. The folders
    // are resolved too, because the parent they are compared with already is.
    bool inFolder = false;
    for (const LibraryFolder f : libraryfolder::allCases)
        inFolder = inFolder || parent == environment_.resolve(environment_.libraryFolder(f));
    // Being a direct child is not enough: by default "autostart" lies directly in ".config" but is
    // a cleaned folder itself.
    if (!inFolder || holdsProtectedStructure(path)) return std::string(notCleanedFolder);
    if (auto why = environment_.protectedList().reason(path)) return why;
    return std::nullopt;
}

std::optional<std::string> UninstallGuard::applyProblem(const UninstallTarget& target) const {
    if (auto why = scopeProblem(target.path, target.kind)) return why;
    // The same path can by now hold another object, so device and inode are compared with those
    // stored when it was picked.
    if (FileIdentity::of(target.path) != std::optional<FileIdentity>(target.identity))
        return std::string(changed);

    if (target.kind == UninstallTarget::Kind::app) {
        // Read again now: still an AppImage, still the one with this ID.
        if (!appimage::isAppImageFile(target.path) ||
            "appimage:" + lastComponent(target.path) != target.bundleID)
            return std::string(changed);
        if (target.bundleID == AppsEnvironment::havlornBundleID ||
            target.bundleID.starts_with("app.havlorn."))
            return std::string(thisIsHavlorn);
        // Both sides are resolved, so another spelling of the path to the running AppImage is
        // still recognised.
        if (environment_.selfBundlePath &&
            environment_.resolve(target.path) == environment_.resolve(*environment_.selfBundlePath))
            return std::string(thisIsHavlorn);
        return std::nullopt;
    }
    if (target.bundleID.starts_with("app.havlorn.")) return std::string(havlornsFile);
    // Leftovers skip the age test, which applies to orphans alone.
    if (target.kind == UninstallTarget::Kind::leftover) return std::nullopt;
    // Measured now, not taken from the plan, so use since planning counts. Exactly 7 days is old
    // enough, and an item with no date found is let through.
    const auto newest = DiskWalker::measure(target.path).newest;
    if (newest && clock_() - *newest < OrphanFinder::recentWindow) return std::string(usedRecently);
    return std::nullopt;
}

} // namespace havlorn
