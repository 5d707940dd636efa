// BuildTools: whether a process is part of a software build (a build driver,
// compiler, linker, asset compiler or a package install), by itself or through
// one of its ancestors in a snapshot. The process-storm, runaway-CPU and
// disk-write watchdogs use it to leave builds alone. Besides the cross-platform
// names it knows the Linux toolchain's own (cc1, cc1plus, collect2, mold...).
// Every comparison is exact and case-sensitive.
// Thread-safe: pure functions over constant tables.
#pragma once

#include "HavlornCore/process/ProcessRecord.h"
#include "HavlornCore/process/ProcessSnapshot.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace havlorn::BuildTools {

// Process names that are build tools (including the Linux toolchain table).
const std::unordered_set<std::string_view>& names();
// The Linux toolchain names alone (for the platform profile).
std::span<const std::string_view> linuxToolchainNames();
// Applications below which everything is a build.
const std::unordered_set<std::string_view>& parentApps();

// Whether the command line alone is a build: swift build/test/run/package,
// npm/pnpm/yarn install/ci, an argv[0] whose file name is a build tool, or a
// script interpreter (perl, sh, python3…) running a script so named.
bool isBuildCommand(const std::optional<std::vector<std::string>>& argv);
bool isBuildCommand(const SharedTextList& argv);

// The process or any ancestor in the snapshot is a build. Stops at pid 0/1,
// at a parent missing from the snapshot and on a loop in the parent links.
bool isBuild(const ProcessRecord& process, const ProcessSnapshot& snapshot,
             const std::unordered_set<std::string>& extraNames = {});

} // namespace havlorn::BuildTools
