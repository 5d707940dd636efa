// Finds developer tools and their cache folders without a login shell, so a
// scan reads no start-up file and writes nothing into the home folder.
// `locate` searches this process's PATH, then the per-user tool folders that
// installers use (~/.local/bin, ~/.cargo/bin, ~/go/bin ...), remembering every
// answer, empty ones too; `environment` gives DiskPaths' variables as this
// process has them; `lookup` asks a tool where its cache is, in a private
// folder of its own (working folder, TMPDIR, npm's logs, state and build
// caches that do not change the answer), removed afterwards, together with a
// cache folder the tool made and left empty in the home. `lookupAll` asks
// several tools at once, at most parallelLookups at a time.
// Answers of tools are kept for a day (ToolAnswerCache) under the tool's
// resolved program and version stamp and what the answer depends on.
// The disk scanner makes one per scan over a SystemCommandRunner; the cleanup
// planner finds the programs of tool commands with it.
// Thread-safe: the caches are locked; the lock is never held while a child runs.
#pragma once

#include "HavlornCore/disk/ToolAnswerCache.h"
#include "HavlornCore/system/CommandRunning.h"

#include <array>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn {

enum class PathLookup { pnpmStorePath, goModCache, uvCacheDir, npmCache };

namespace PathLookups {
inline constexpr std::array<PathLookup, 4> allCases = {PathLookup::pnpmStorePath, PathLookup::goModCache,
                                                       PathLookup::uvCacheDir, PathLookup::npmCache};
inline constexpr double timeout = 5.0;

std::string_view rawValue(PathLookup lookup); // "pnpm-store-path", ...
std::optional<PathLookup> fromRawValue(std::string_view text);
std::string_view tool(PathLookup lookup);
std::vector<std::string> arguments(PathLookup lookup);
// The last non-empty line (spaces and tabs trimmed), when absolute and free
// of NUL, normalised; npm's answer gets "/_cacache" appended.
std::optional<std::string> path(PathLookup lookup, std::string_view output);
} // namespace PathLookups

class ToolLocator {
  public:
    static constexpr double timeout = 5.0;
    static constexpr std::size_t parallelLookups = 4;

    // Answers of tools are kept in ToolAnswerCache::defaultFile(), when there
    // is one; otherwise, or with `answers` none, for this locator only.
    explicit ToolLocator(CommandRunning& runner);
    ToolLocator(CommandRunning& runner, std::optional<ToolAnswerCache> answers);

    // Non-empty, at most 63 ASCII letters, digits and "._+-", not starting
    // with "-" or ".": a name that can only mean a file in a folder.
    static bool isSafeName(std::string_view name);

    // Where `locate` looks, in order: the absolute entries of PATH, then the
    // per-user tool folders of this home and environment.
    static std::vector<std::string> searchFolders();

    // Absolute path of an executable file of that name in searchFolders(),
    // or nullopt.
    std::optional<std::string> locate(const std::string& name);
    // DiskPaths::environmentNames that this process sets to non-empty values.
    std::map<std::string, std::string> environment() const;
    std::optional<std::string> lookup(PathLookup lookup);
    // Seconds one tool may take to answer a lookup; `timeout` unless set.
    void setLookupLimit(double seconds) { lookupLimit_ = seconds; }
    // Every lookup of the set, in parallel; the ones that gave an answer.
    std::map<PathLookup, std::string> lookupAll(const std::set<PathLookup>& lookups);

  private:
    CommandRunning& runner_;
    std::optional<ToolAnswerCache> answers_;
    double lookupLimit_ = PathLookups::timeout;
    std::optional<std::string> ask(PathLookup lookup, const std::string& program);

    std::mutex mutex_;
    std::map<std::string, std::optional<std::string>> cache_;
    // Answers of tools by key, with when they were given.
    std::map<std::string, std::pair<std::string, Timestamp>> answered_;
};

} // namespace havlorn
