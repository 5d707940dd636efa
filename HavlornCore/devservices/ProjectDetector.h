// ProjectDetector: groups the user's running processes by the project folder
// they work in (the nearest folder at or above the working folder, below the
// home folder, that holds a project marker such as .git or package.json),
// summing per project the processes, their footprint and their listening
// ports; largest footprint first. Desktop programs (file managers, sync
// clients; the platform profile's table) never join a project.
// Callers: the application's refresh and the command-line tool's `stop`.
// Thread-safe: pure functions (apart from the file-system tests of hasMarker).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace havlorn {

struct ProjectGroup {
    std::string name; // last component of root
    std::string root; // also the group's id
    std::vector<std::int32_t> pids;
    std::uint64_t footprint = 0;
    std::vector<std::uint16_t> ports; // distinct, ascending

    const std::string& id() const { return root; }
    bool operator==(const ProjectGroup&) const = default;
};

namespace ProjectDetector {

struct Input {
    std::int32_t pid = 0;
    std::string name;
    std::optional<std::string> cwd;
    std::uint64_t footprint = 0;
    bool ownedByUser = false;
    bool operator==(const Input&) const = default;
};

// Tried in this order; the first that exists makes a folder a project root.
const std::vector<std::string_view>& markers();
// Compared whole and case-sensitively with the process name.
bool isExcludedName(std::string_view name);

// `home` without a trailing slash; `isRoot` is called synchronously, at most
// once per distinct folder per call. Groups by footprint descending, then
// name ascending.
std::vector<ProjectGroup> groups(const std::vector<Input>& inputs,
                                 const std::unordered_map<std::int32_t, std::vector<std::uint16_t>>& ports,
                                 const std::string& home,
                                 const std::function<bool(const std::string&)>& isRoot);

// Whether the folder holds one of markers() (file or folder; a path that
// cannot be examined counts as missing). A marker another user put there
// (owned by neither this user nor root, or in such a folder) names no
// project, as with a repository's .git.
bool hasMarker(const std::string& folder);

} // namespace ProjectDetector

} // namespace havlorn
