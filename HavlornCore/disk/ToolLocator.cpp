#include "HavlornCore/disk/ToolLocator.h"

#include "HavlornCore/devservices/RepoResolver.h"
#include "HavlornCore/disk/DiskPaths.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>

namespace havlorn {
namespace {

std::string_view trimSpacesAndTabs(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// Lines split at line breaks, empty lines dropped (after trimming, if asked).
std::vector<std::string_view> lines(std::string_view text, bool trim) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const auto end = text.find_first_of("\r\n");
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (trim) line = trimSpacesAndTabs(line);
        if (!line.empty()) out.push_back(line);
    }
    return out;
}

CommandOptions lookupOptions() {
    CommandOptions options;
    options.timeout = ToolLocator::timeout;
    options.mergeStandardError = false;
    return options;
}

} // namespace

namespace PathLookups {

std::string_view rawValue(PathLookup lookup) {
    switch (lookup) {
    case PathLookup::pnpmStorePath:
        return "pnpm-store-path";
    case PathLookup::goModCache:
        return "go-env-gomodcache";
    case PathLookup::uvCacheDir:
        return "uv-cache-dir";
    case PathLookup::npmCache:
        return "npm-config-cache";
    }
    return {};
}

std::optional<PathLookup> fromRawValue(std::string_view text) {
    for (auto lookup : allCases)
        if (rawValue(lookup) == text) return lookup;
    return std::nullopt;
}

std::string_view tool(PathLookup lookup) {
    switch (lookup) {
    case PathLookup::pnpmStorePath:
        return "pnpm";
    case PathLookup::goModCache:
        return "go";
    case PathLookup::uvCacheDir:
        return "uv";
    case PathLookup::npmCache:
        return "npm";
    }
    return {};
}

std::vector<std::string> arguments(PathLookup lookup) {
    switch (lookup) {
    case PathLookup::pnpmStorePath:
        return {"store", "path"};
    case PathLookup::goModCache:
        return {"env", "GOMODCACHE"};
    case PathLookup::uvCacheDir:
        return {"cache", "dir"};
    case PathLookup::npmCache:
        return {"config", "get", "cache"};
    }
    return {};
}

std::optional<std::string> path(PathLookup lookup, std::string_view output) {
    const auto all = lines(output, true);
    if (all.empty()) return std::nullopt;
    const std::string_view last = all.back();
    if (!last.starts_with('/') || last.find('\0') != std::string_view::npos) return std::nullopt;
    std::string folder = RepoResolver::standardize(last, "");
    if (lookup == PathLookup::npmCache) folder += "/_cacache";
    return folder;
}

} // namespace PathLookups

ToolLocator::ToolLocator(CommandRunning& runner, std::optional<std::string> shell)
    : runner_(runner), shell_(shell ? std::move(*shell) : userShell()) {}

std::string ToolLocator::shellFor(std::string_view passwdShell) {
    static constexpr std::array<std::string_view, 6> posix = {"sh", "bash", "dash", "zsh", "ksh", "mksh"};
    const auto slash = passwdShell.rfind('/');
    const std::string_view name =
        slash == std::string_view::npos ? passwdShell : passwdShell.substr(slash + 1);
    if (passwdShell.starts_with('/') && std::find(posix.begin(), posix.end(), name) != posix.end())
        return std::string(passwdShell);
    return "/bin/sh";
}

std::string ToolLocator::userShell() {
    const passwd* entry = ::getpwuid(::getuid());
    return shellFor(entry && entry->pw_shell ? entry->pw_shell : "");
}

bool ToolLocator::isSafeName(std::string_view name) {
    if (name.empty() || name.size() > 63) return false;
    if (name.front() == '-' || name.front() == '.') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '_' || c == '+' || c == '-';
    });
}

std::optional<std::string> ToolLocator::locate(const std::string& name) {
    if (!isSafeName(name)) return std::nullopt;
    {
        const std::lock_guard lock(mutex_);
        if (const auto it = cache_.find(name); it != cache_.end()) return it->second;
    }
    std::optional<std::string> answer;
    const auto result = runner_.run({shell_, "-lc", "command -v " + name}, lookupOptions());
    if (result.status == 0) {
        const auto all = lines(result.output, false);
        if (!all.empty()) {
            const std::string found(trimSpacesAndTabs(all.back()));
            if (found.starts_with('/') && ::access(found.c_str(), X_OK) == 0) answer = found;
        }
    }
    const std::lock_guard lock(mutex_);
    cache_[name] = answer;
    return answer;
}

std::map<std::string, std::string> ToolLocator::loginEnvironment() {
    std::string command;
    for (const auto name : DiskPaths::environmentNames) {
        if (!command.empty()) command += "; ";
        command += "printf '%s=%s\\n' " + std::string(name) + " \"$" + std::string(name) + "\"";
    }
    const auto result = runner_.run({shell_, "-lc", command}, lookupOptions());
    std::map<std::string, std::string> environment;
    if (result.status != 0) return environment;
    for (const auto line : lines(result.output, false)) {
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view name = line.substr(0, equals);
        const std::string_view value = line.substr(equals + 1);
        const bool known = std::find(DiskPaths::environmentNames.begin(), DiskPaths::environmentNames.end(),
                                     name) != DiskPaths::environmentNames.end();
        if (known && !value.empty()) environment[std::string(name)] = std::string(value);
    }
    return environment;
}

std::optional<std::string> ToolLocator::lookup(PathLookup lookup) {
    const auto program = locate(std::string(PathLookups::tool(lookup)));
    if (!program) return std::nullopt;
    std::vector<std::string> argv{*program};
    for (auto& a : PathLookups::arguments(lookup))
        argv.push_back(std::move(a));
    auto options = lookupOptions();
    options.timeout = PathLookups::timeout;
    const auto result = runner_.run(argv, options);
    if (result.status != 0) return std::nullopt;
    return PathLookups::path(lookup, result.output);
}

} // namespace havlorn
