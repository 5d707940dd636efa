/*
 * Gathers the folders, search path, languages and user ID the app inventory works with, and
 * answers path questions from them. live() fills the value once from the process environment; the
 * member functions then work from its fields, so a value filled by hand follows the same rules.
 * Program lookups and path resolution still ask the disk at each call.
 */
#include "HavlornCore/apps/AppsEnvironment.h"

#include "HavlornCore/desktop/DesktopEntry.h"
#include "HavlornCore/disk/RealHome.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>

namespace havlorn {
namespace {

// An empty or relative value counts as unset, so the result does not depend on the working folder.
std::string absoluteOr(const folders::EnvLookup& env, const char* name, const std::string& fallback) {
    const auto value = env(name);
    if (value && !value->empty() && value->front() == '/') return *value;
    return fallback;
}

// Empty pieces are dropped: "/bin::/usr/bin" gives two folders. In PATH an empty piece would mean
// the working folder. Without a further colon, min() sets end to the text's size, and pos then
// passes it and ends the loop.
std::vector<std::string> splitColons(std::string_view text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        const auto end = std::min(text.find(':', pos), text.size());
        if (end > pos) out.emplace_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

// stat follows links, so a link to a program counts. Folders are ruled out by type because X_OK
// also succeeds on a folder that may be entered.
bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

AppsEnvironment AppsEnvironment::live(std::vector<std::string> protectedPaths,
                                      const folders::EnvLookup& env) {
    const RealHomes homes = RealHomes::live(env);
    AppsEnvironment e;
    e.home = homes.home;
    e.dataHome = homes.dataHome;
    e.configHome = homes.configHome;
    e.cacheHome = RealHomes::realPath(absoluteOr(env, "XDG_CACHE_HOME", homes.home + "/.cache"));
    e.stateHome = RealHomes::realPath(absoluteOr(env, "XDG_STATE_HOME", homes.home + "/.local/state"));
    for (const auto& dir : folders::dataDirs(env))
        e.dataDirs.push_back(dir.string());
    // GLib's default when PATH is unset, without its "." entry.
    const auto path = env("PATH");
    // The default applies only when PATH is unset; an empty PATH gives no folders, and
    // findProgram() then finds no bare name.
    e.searchPath = splitColons(path ? *path : std::string("/bin:/usr/bin"));
    e.languages = DesktopEntry::languages(env);
    e.flatpakUserDir = absoluteOr(env, "FLATPAK_USER_DIR", homes.dataHome + "/flatpak");
    e.flatpakSystemDir = absoluteOr(env, "FLATPAK_SYSTEM_DIR", "/var/lib/flatpak");
    e.snapRoot = "/snap";
    e.snapApplications = "/var/lib/snapd/desktop/applications";
    e.gnomeStateFile = homes.dataHome + "/gnome-shell/application_state";
    e.procRoot = "/proc";
    e.reportOnlyRoots = {"/etc/xdg/autostart", "/etc/systemd/user", "/usr/lib/systemd/user"};
    // The AppImage runtime sets APPIMAGE to the path of the file it started from. Without an
    // absolute value selfBundlePath stays empty.
    if (const auto self = env("APPIMAGE"); self && !self->empty() && self->front() == '/')
        e.selfBundlePath = *self;
    e.protectedPaths = std::move(protectedPaths);
    e.userID = static_cast<std::uint32_t>(::getuid());
    return e;
}

std::vector<std::string> AppsEnvironment::appImageFolders() const {
    std::vector<std::string> out;
    for (const auto name : appImageFolderNames)
        out.push_back(home + "/" + std::string(name));
    return out;
}

std::string AppsEnvironment::libraryFolder(LibraryFolder folder) const {
    switch (folder) {
    case LibraryFolder::config:
        return configHome;
    case LibraryFolder::cache:
        return cacheHome;
    case LibraryFolder::data:
        return dataHome;
    case LibraryFolder::state:
        return stateHome;
    case LibraryFolder::flatpakData:
        return home + "/.var/app";
    case LibraryFolder::autostart:
        return configHome + "/autostart";
    case LibraryFolder::userUnits:
        return configHome + "/systemd/user";
    case LibraryFolder::applications:
        return dataHome + "/applications";
    }
    return configHome;
}

std::vector<std::string> AppsEnvironment::desktopDataFolders() const {
    // The data home must stay first, since AppLister::list() treats folder 0 as the user's. Only
    // the folders added below are checked for duplicates, by exact text.
    std::vector<std::string> out{dataHome};
    out.insert(out.end(), dataDirs.begin(), dataDirs.end());
    auto addOnce = [&](const std::string& folder) {
        if (std::find(out.begin(), out.end(), folder) == out.end()) out.push_back(folder);
    };
    addOnce(flatpakExports(flatpakUserDir));
    addOnce(flatpakExports(flatpakSystemDir));
    const auto slash = snapApplications.rfind('/');
    // The index looks in applications/ itself, so the parent is added: /var/lib/snapd/desktop for
    // /var/lib/snapd/desktop/applications.
    if (slash != std::string::npos && slash > 0) addOnce(snapApplications.substr(0, slash));
    return out;
}

DiskProtectedList AppsEnvironment::protectedList() const {
    return DiskProtectedList(home, protectedPaths, dataHome, configHome);
}

bool AppsEnvironment::isSystemPath(const std::string& resolvedPath) const {
    return protectedList().isSystemPath(resolvedPath);
}

// If /a/link leads to /b, "/a/link/x" becomes "/b/x" even when x is a link. For "/x" the parent is
// "/", which already ends in a slash, so none is added. A path without a slash comes back
// unchanged.
std::string AppsEnvironment::resolvingParent(const std::string& path) const {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return path;
    const std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
    std::string resolved = resolve(parent);
    if (resolved.empty() || resolved.back() != '/') resolved += '/';
    return resolved + path.substr(slash + 1);
}

std::string AppsEnvironment::realPath(const std::string& path) {
    // With a null buffer realpath allocates the result with malloc, so it has to be released with
    // free.
    std::unique_ptr<char, decltype(&std::free)> out(::realpath(path.c_str(), nullptr), &std::free);
    return out ? std::string(out.get()) : path;
}

// The first match in searchPath order wins. Links in the found path are not resolved, so a caller
// that compares it with other paths has to do that first, as AppLister::list() does.
std::optional<std::string> AppsEnvironment::findProgram(std::string_view program) const {
    if (program.empty()) return std::nullopt;
    if (program.find('/') != std::string_view::npos) {
        const std::string p(program);
        if (p.front() != '/' || !isExecutableFile(p)) return std::nullopt;
        return p;
    }
    for (const auto& dir : searchPath) {
        std::string candidate = dir + "/" + std::string(program);
        if (isExecutableFile(candidate)) return candidate;
    }
    return std::nullopt;
}

} // namespace havlorn
