/*
 * Translates app records to JSON and back, and gives kinds and exclusions their stored names and
 * the reasons to display. Each name table serves both directions, so a value is written and read
 * with the same text. Unset optional fields are left out when writing and stay empty when reading,
 * while an unknown kind or exclusion is an error.
 */
#include "HavlornCore/apps/InstalledApp.h"

#include <array>
#include <utility>

namespace havlorn {
namespace {

// A new kind needs a row here and a larger array size. Without the row toString() falls back to
// "appImage", and the record would be read back as an AppImage.
constexpr std::array<std::pair<AppKind, std::string_view>, 4> kKinds = {
    {{AppKind::appImage, "appImage"},
     {AppKind::desktopEntry, "desktopEntry"},
     {AppKind::flatpak, "flatpak"},
     {AppKind::snap, "snap"}}};

// raw goes into the JSON and is matched exactly on reading, so changing it makes earlier records
// unreadable; reason is not parsed here and can be reworded.
struct ExclusionText {
    AppExclusion value;
    std::string_view raw;
    std::string_view reason;
};
constexpr std::array<ExclusionText, 6> kExclusions = {{
    {AppExclusion::havlorn, "havlorn", "This is Havlorn"},
    {AppExclusion::flatpak, "flatpak", "Installed with Flatpak: remove it with flatpak uninstall"},
    {AppExclusion::snap, "snap", "Installed with Snap: remove it with snap remove"},
    {AppExclusion::system, "system", "Installed for all users: remove it with the package manager"},
    {AppExclusion::alias, "alias", "A launcher, not the app itself"},
    {AppExclusion::symlink, "symlink", "A symlink, not the app itself"},
}};

} // namespace

std::string_view toString(AppKind kind) {
    for (const auto& [k, raw] : kKinds)
        if (k == kind) return raw;
    return "appImage";
}

std::optional<AppKind> appKindFromString(std::string_view text) {
    for (const auto& [k, raw] : kKinds)
        if (raw == text) return k;
    return std::nullopt;
}

std::string_view toString(AppExclusion exclusion) {
    for (const auto& e : kExclusions)
        if (e.value == exclusion) return e.raw;
    // Reached only for a value without a row in the table.
    return "system";
}

std::optional<AppExclusion> appExclusionFromString(std::string_view text) {
    for (const auto& e : kExclusions)
        if (e.raw == text) return e.value;
    return std::nullopt;
}

std::string_view reason(AppExclusion exclusion) {
    for (const auto& e : kExclusions)
        if (e.value == exclusion) return e.reason;
    return {};
}

// The keys must match those in installedAppFromJson(). Fields written without a condition are the
// ones it requires.
Json toJson(const InstalledApp& app) {
    Json j = Json::object();
    j["path"] = app.path;
    j["resolvedPath"] = app.resolvedPath;
    j["name"] = app.name;
    j["fileName"] = app.fileName;
    if (app.bundleName) j["bundleName"] = *app.bundleName;
    if (app.bundleID) j["bundleID"] = *app.bundleID;
    if (app.version) j["version"] = *app.version;
    if (app.identity) j["identity"] = toJson(*app.identity);
    j["isAppStore"] = app.isAppStore;
    j["ownedByUser"] = app.ownedByUser;
    j["needsAdmin"] = app.needsAdmin;
    if (app.exclusion) j["exclusion"] = std::string(toString(*app.exclusion));
    if (app.modified) j["modified"] = app.modified->iso8601();
    j["kind"] = std::string(toString(app.kind));
    if (app.desktopID) j["desktopID"] = *app.desktopID;
    if (app.startupWMClass) j["startupWMClass"] = *app.startupWMClass;
    return j;
}

InstalledApp installedAppFromJson(const Json& value) {
    const json::ObjectReader r(value);
    InstalledApp app;
    app.path = r.required<std::string>("path");
    app.resolvedPath = r.required<std::string>("resolvedPath");
    app.name = r.required<std::string>("name");
    app.fileName = r.required<std::string>("fileName");
    app.bundleName = r.optional<std::string>("bundleName");
    app.bundleID = r.optional<std::string>("bundleID");
    app.version = r.optional<std::string>("version");
    if (const Json* id = r.raw("identity")) app.identity = fileIdentityFromJson(*id);
    app.isAppStore = r.required<bool>("isAppStore");
    app.ownedByUser = r.required<bool>("ownedByUser");
    app.needsAdmin = r.required<bool>("needsAdmin");
    if (const auto raw = r.optional<std::string>("exclusion")) {
        app.exclusion = appExclusionFromString(*raw);
        // An unknown text is refused instead of ignored, because dropping it would turn an
        // excluded app into one without an exclusion.
        if (!app.exclusion) throw DecodeError("exclusion: unknown value " + *raw);
    }
    app.modified = r.optional<Timestamp>("modified");
    const auto kind = appKindFromString(r.required<std::string>("kind"));
    // The kind has no empty state to fall back on, so an unknown one ends the decoding.
    if (!kind) throw DecodeError("kind: unknown value");
    app.kind = *kind;
    app.desktopID = r.optional<std::string>("desktopID");
    app.startupWMClass = r.optional<std::string>("startupWMClass");
    return app;
}

// Returns copies in the listing's order, so the result does not depend on the listing's lifetime.
std::vector<InstalledApp> AppListing::uninstallable() const {
    std::vector<InstalledApp> out;
    for (const auto& app : apps)
        if (app.canUninstall()) out.push_back(app);
    return out;
}

// The set merges equal IDs: AppImages with the same file name in two folders share one. Records
// without an ID, such as symlinks, add nothing.
std::set<std::string> AppListing::bundleIDs() const {
    std::set<std::string> out;
    for (const auto& app : apps)
        if (app.bundleID) out.insert(*app.bundleID);
    return out;
}

} // namespace havlorn
