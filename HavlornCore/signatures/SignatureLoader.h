// SignatureLoader: finds and compiles signatures.json for a program that is
// not the application (the command-line tool's ghost scanner). Candidates, in
// programFiles' order: $HAVLORN_SIGNATURES (relative to the current folder
// when relative; empty: unset); <folder of the resolved executable>/../share/
// havlorn/signatures.json (an installed prefix); <folder of the resolved
// executable>/signatures.json (the build tree, where the build copies the
// file beside each program). The first
// candidate where anything exists wins; its read, decode or compile failure is
// thrown unchanged and later candidates are not tried.
// Thread-safe: reads the environment and the file system only.
#pragma once

#include "HavlornCore/signatures/SignatureEngine.h"
#include "HavlornLogic/foundation/Folders.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace havlorn::SignatureLoader {

inline constexpr const char* environmentVariable = "HAVLORN_SIGNATURES";
inline constexpr const char* fileName = "signatures.json";

// The candidate paths in order; the executable's symbolic links resolved
// (a relative executable path is taken from the current folder).
std::vector<std::filesystem::path> candidates(const std::filesystem::path& executablePath,
                                              const folders::EnvLookup& env = folders::processEnvironment());

// The first existing candidate, or nullopt.
std::optional<std::filesystem::path> locate(const std::filesystem::path& executablePath,
                                            const folders::EnvLookup& env = folders::processEnvironment());

// Throws HavlornError(FileSystem, errno ENOENT) naming every path tried when
// none exists; HavlornError(FileSystem) when the found file cannot be read;
// DecodeError or SignatureCompileError when it does not decode or compile.
SignatureEngine loadEngine(const std::filesystem::path& executablePath,
                           const folders::EnvLookup& env = folders::processEnvironment());

} // namespace havlorn::SignatureLoader
