/*
 * Assigns processes to project folders and totals each project. A process is first filtered by
 * owner, name and working folder; the walk from that folder up towards home then asks the caller's
 * root test at each step, and the answer is remembered per working folder for the rest of the
 * call. Pids, footprint and ports gather in maps keyed by root, which are turned into a sorted
 * list at the end. The marker test reads the file system and has the shape of that root test.
 */
#include "HavlornCore/devservices/ProjectDetector.h"

#include "HavlornCore/devservices/RepoResolver.h"

#include "HavlornLogic/foundation/PlatformProfile.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <sys/stat.h>

namespace havlorn::ProjectDetector {

namespace {

// The background programs of the other platform the rules were written for;
// the Linux desktop's own come from the platform profile.
constexpr std::array<std::string_view, 7> kExcludedNames = {
    "ControlCenter", "rapportd", "Google Drive", "OneDrive", "Dropbox", "sharingd", "Finder"};

bool skipped(const Input& in, const std::string& home) {
    if (!in.ownedByUser || isExcludedName(in.name) || !in.cwd) return true;
    // The slash keeps a sibling from matching: with home /home/al, the folder /home/alice/x is
    // outside. Home itself has no slash after it and is skipped too.
    const std::string prefix = home + "/";
    if (!in.cwd->starts_with(prefix)) return true;
    const std::string_view relative = std::string_view(*in.cwd).substr(prefix.size());
    // The dot test looks only at the first component below home, so .config/x is skipped but
    // work/.cache is not.
    return relative.starts_with("Library") || relative.starts_with(".") ||
           relative.find(".app/") != std::string_view::npos || relative.ends_with(".app");
}

std::string parentOf(const std::string& folder) {
    const auto slash = folder.rfind('/');
    // A folder directly under the root, or a text without a slash, answers "/", so repeated calls
    // always come to an end.
    if (slash == std::string::npos || slash == 0) return "/";
    return folder.substr(0, slash);
}

} // namespace

const std::vector<std::string_view>& markers() {
    static const std::vector<std::string_view> list = {
        ".git",          "package.json", "Cargo.toml", "go.mod",        "pyproject.toml", "requirements.txt",
        "Package.swift", "project.yml",  "Gemfile",    "composer.json", "deno.json",      "pom.xml",
        "build.gradle",  "Makefile"};
    return list;
}

bool isExcludedName(std::string_view name) {
    const auto desktop = platform::projectExcludedNames();
    return std::find(kExcludedNames.begin(), kExcludedNames.end(), name) != kExcludedNames.end() ||
           std::find(desktop.begin(), desktop.end(), name) != desktop.end();
}

std::vector<ProjectGroup> groups(const std::vector<Input>& inputs,
                                 const std::unordered_map<std::int32_t, std::vector<std::uint16_t>>& ports,
                                 const std::string& home,
                                 const std::function<bool(const std::string&)>& isRoot) {
    std::unordered_map<std::string, std::optional<std::string>> rootOf;
    std::map<std::string, ProjectGroup> byRoot;
    std::map<std::string, std::set<std::uint16_t>> portsOf;
    const std::string prefix = home + "/";

    for (const auto& in : inputs) {
        if (skipped(in, home)) continue;
        auto cached = rootOf.find(*in.cwd);
        if (cached == rootOf.end()) {
            // The walk stops before home: a marker there never makes home a project.
            std::optional<std::string> root;
            // From /home/al/work/api/src the walk tests src, api and work, then stops as /home/al
            // no longer starts with "/home/al/". The nearest root wins, so a package inside a
            // larger repository is its own project.
            for (std::string folder = *in.cwd; folder.starts_with(prefix); folder = parentOf(folder)) {
                if (isRoot(folder)) {
                    root = folder;
                    break;
                }
            }
            // An empty result is stored as well, so further processes in a folder without a
            // project skip the walk.
            cached = rootOf.emplace(*in.cwd, std::move(root)).first;
        }
        if (!cached->second) continue;
        const std::string& root = *cached->second;
        // try_emplace leaves an existing group alone, so the name and root are filled in only for
        // its first process.
        auto [it, fresh] = byRoot.try_emplace(root);
        ProjectGroup& group = it->second;
        if (fresh) {
            group.root = root;
            group.name = root.substr(root.rfind('/') + 1);
        }
        group.pids.push_back(in.pid);
        group.footprint += in.footprint;
        // A set per root merges the ports: two processes of one project sharing port 3000 give it
        // once.
        if (const auto p = ports.find(in.pid); p != ports.end())
            portsOf[root].insert(p->second.begin(), p->second.end());
    }

    std::vector<ProjectGroup> out;
    out.reserve(byRoot.size());
    for (auto& [root, group] : byRoot) {
        // Adds an empty set for a root without listeners, which leaves its port list empty.
        const auto& set = portsOf[root];
        group.ports.assign(set.begin(), set.end());
        out.push_back(std::move(group));
    }
    // The groups arrive in order of root path, and the stable sort keeps that order for two with
    // equal footprint and name.
    std::stable_sort(out.begin(), out.end(), [](const ProjectGroup& a, const ProjectGroup& b) {
        if (a.footprint != b.footprint) return a.footprint > b.footprint;
        return a.name < b.name;
    });
    return out;
}

bool hasMarker(const std::string& folder) {
    struct stat entry {};
    struct stat target {};
    for (const auto marker : markers()) {
        const std::string path = folder + "/" + std::string(marker);
        // Owner of the entry itself, so a stranger's link to one of the
        // user's files names nothing either.
        if (::lstat(path.c_str(), &entry) != 0 || ::stat(path.c_str(), &target) != 0) continue;
        // A marker that fails the ownership test does not end the search, as a later one may still
        // pass.
        if (RepoResolver::ownedHere(entry.st_uid, folder)) return true;
    }
    return false;
}

} // namespace havlorn::ProjectDetector
