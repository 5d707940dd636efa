#include "HavlornCore/apps/AppReaders.h"

namespace havlorn {
namespace {

bool isAtOrInside(const std::string& path, const std::string& root) {
    if (root.empty()) return false;
    if (path == root) return true;
    const std::string prefix = root.back() == '/' ? root : root + "/";
    return path.starts_with(prefix);
}

} // namespace

bool RunningAppInfo::belongs(const InstalledApp& app) const {
    if (bundleID && app.bundleID && *bundleID == *app.bundleID) return true;
    if (!path) return false;
    return isAtOrInside(*path, app.path) || isAtOrInside(*path, app.resolvedPath);
}

} // namespace havlorn
