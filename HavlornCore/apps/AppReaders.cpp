/*
 * Decides which installed app a running process belongs to and which folder names it may claim,
 * from its path, app ID and StartupWMClass. Missing values match nothing, and names and path
 * components are compared whole, not in part.
 */
#include "HavlornCore/apps/AppReaders.h"

#include "HavlornCore/apps/AppImage.h"
#include "HavlornLogic/foundation/Text.h"

namespace havlorn {
namespace {

constexpr std::string_view appImagePrefix = "appimage:";

std::string_view lastComponent(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The added slash ends the match at a component: /opt/app holds /opt/app/bin but not /opt/app2. An
// empty root holds nothing.
bool isAtOrInside(const std::string& path, const std::string& root) {
    if (root.empty()) return false;
    if (path == root) return true;
    const std::string prefix = root.back() == '/' ? root : root + "/";
    return path.starts_with(prefix);
}

} // namespace

bool RunningAppInfo::mayOwnFolderNamed(std::string_view folderName) const {
    const std::string folder = text::lowercased(folderName);
    const auto is = [&](std::string_view name) { return !name.empty() && text::lowercased(name) == folder; };
    if (path && appimage::hasAppImageName(lastComponent(*path)) && is(appimage::stem(lastComponent(*path))))
        return true;
    if (bundleID) {
        const std::string_view id = *bundleID;
        // An AppImage's ID is reduced to its stem first, "appimage:Editor-2.1.0-x86_64.AppImage"
        // to "Editor"; any other ID must equal the folder name.
        if (id.starts_with(appImagePrefix) ? is(appimage::stem(id.substr(appImagePrefix.size()))) : is(id))
            return true;
    }
    return startupWMClass && is(*startupWMClass);
}

std::string RunningAppInfo::displayName() const {
    if (path && appimage::hasAppImageName(lastComponent(*path)))
        return appimage::fileStem(lastComponent(*path));
    return name;
}

bool RunningAppInfo::belongs(const InstalledApp& app) const {
    if (bundleID && app.bundleID && *bundleID == *app.bundleID) return true;
    if (!path) return false;
    return isAtOrInside(*path, app.path) || isAtOrInside(*path, app.resolvedPath);
}

} // namespace havlorn
