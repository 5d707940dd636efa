/*
 * Finds the signature file and builds the engine from it. candidates gives the ordered list of
 * places, which locate and loadEngine walk in the same way, so both settle on the same file as
 * long as the disk does not change in between.
 */
#include "HavlornCore/signatures/SignatureLoader.h"

#include "HavlornLogic/foundation/ProgramFiles.h"
#include "HavlornLogic/shared-files/LockedFile.h"

#include <cerrno>
#include <system_error>

namespace havlorn::SignatureLoader {
namespace fs = std::filesystem;

namespace {

// The error_code form does not throw; a path that cannot be examined counts as absent.
bool somethingExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

} // namespace

std::vector<fs::path> candidates(const fs::path& executablePath, const folders::EnvLookup& env) {
    return programFiles::candidates(executablePath, fileName, environmentVariable, env);
}

std::optional<fs::path> locate(const fs::path& executablePath, const folders::EnvLookup& env) {
    for (const auto& candidate : candidates(executablePath, env))
        if (somethingExists(candidate)) return candidate;
    return std::nullopt;
}

// The first existing candidate decides. If it cannot be read or decoded this throws and does not
// try the next one, so a broken file is reported and not silently replaced by another.
SignatureEngine loadEngine(const fs::path& executablePath, const folders::EnvLookup& env) {
    const auto tried = candidates(executablePath, env);
    for (const auto& candidate : tried) {
        if (!somethingExists(candidate)) continue;
        auto bytes = readBoundedFile(candidate, configFileLimit, /*followLinks=*/true);
        if (!bytes)
            throw HavlornError(ErrorCode::FileSystem,
                               "The signature file " + candidate.string() + " cannot be read.", EACCES);
        try {
            return SignatureEngine::fromData(*bytes);
        } catch (const SignatureCompileError& error) {
            // Thrown anew with the same type, so callers can still tell the two errors apart.
            throw SignatureCompileError(candidate.string() + ": " + error.what());
        } catch (const DecodeError& error) {
            throw DecodeError(candidate.string() + ": " + error.what());
        }
    }
    std::string message = "No signature file found, so ghost detection is off. Looked for ";
    for (std::size_t i = 0; i < tried.size(); ++i) {
        // Three paths read as "a, b and c", two as "a and b".
        if (i) message += i + 1 == tried.size() ? " and " : ", ";
        message += tried[i].string();
    }
    message += "; set " + std::string(environmentVariable) + " to the path of signatures.json.";
    throw HavlornError(ErrorCode::FileSystem, message, ENOENT);
}

} // namespace havlorn::SignatureLoader
