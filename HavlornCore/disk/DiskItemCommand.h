// The command an item is cleaned with when it is not moved to the Trash: a
// rule's tool command (its placeholders filled with the item's values, the
// whole command refused when a filled value is a wildcard, an option or a
// word such as "all") or a git worktree command with hooks and the file-system
// monitor turned off. The result is an argument list for a launcher that takes
// one (never a shell). The cleanup engine plans, runs, dry-runs and scripts
// from it; the storage views show it.
// Thread-safe: pure functions of one item.
#pragma once

#include "HavlornCore/disk/DiskItem.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn {

// Every git command built here starts with these.
inline const std::vector<std::string> safeGit = {"git", "-c", "core.hooksPath=/dev/null", "-c",
                                                 "core.fsmonitor=false"};
// A filled-in argument may not be one of these (compared lower-cased).
inline constexpr std::array<std::string_view, 7> refusedValues = {"all", "booted", "unavailable", "*", "--", "-", ""};

// nullopt when the item has no command that may be run.
std::optional<std::vector<std::string>> commandArgv(const DiskItem& item);
// Every "{path}", "{name}", "{project}", "{repo}" and "{hfRepoID}" replaced
// by the item's value; other braces stay as written.
std::string substitute(const DiskItem& item, const std::string& argument);
bool isSafeValue(std::string_view value);
// "models--org--name" -> "org/name" (also "datasets", "spaces"); else nullopt.
std::optional<std::string> hfRepoID(std::string_view folderName);

} // namespace havlorn
