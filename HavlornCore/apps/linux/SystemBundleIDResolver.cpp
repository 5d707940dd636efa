/*
 * Answers from the index made at construction and, on a miss, asks the file system whether a
 * folder named after the ID is there.
 */
#include "HavlornCore/apps/linux/SystemBundleIDResolver.h"

#include "HavlornCore/apps/AppLister.h"

#include <sys/stat.h>

namespace havlorn {
namespace {

bool exists(const std::string& path) {
    // lstat looks at the entry itself, so a link whose target is gone still counts.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// A name that stays one path component.
bool isPlainName(std::string_view id) {
    return !id.empty() && id != "." && id != ".." && id.find('/') == std::string_view::npos;
}

} // namespace

SystemBundleIDResolver::SystemBundleIDResolver(AppsEnvironment environment)
    : environment_(std::move(environment)), index_(AppLister(environment_).index()) {}

bool SystemBundleIDResolver::isKnown(std::string_view bundleID) const {
    if (index_.contains(bundleID)) return true;
    // The ID becomes part of a path below: "../x" would lead elsewhere, and an empty one would
    // find snapRoot itself.
    if (!isPlainName(bundleID)) return false;
    const std::string id(bundleID);
    for (const auto& installation : {environment_.flatpakUserDir, environment_.flatpakSystemDir})
        if (exists(installation + "/app/" + id + "/current")) return true;
    return exists(environment_.snapRoot + "/" + id);
}

} // namespace havlorn
