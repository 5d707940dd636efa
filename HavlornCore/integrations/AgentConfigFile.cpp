/*
 * Reads, replaces and restores an agent's configuration file. Writes and deletions of the
 * configuration first follow its symbolic links to the real file, so the links themselves survive.
 * An install leaves a backup and a small record with the hash of what it wrote; restoreIfUntouched
 * compares that hash with the current bytes before it puts anything back. Failures are thrown as
 * HavlornError, except in the helpers that deliberately swallow them.
 */
#include "HavlornCore/integrations/AgentConfigFile.h"

#include "HavlornLogic/foundation/Error.h"
#include "HavlornLogic/foundation/Json.h"
#include "HavlornLogic/foundation/Sha256.h"
#include "HavlornLogic/shared-files/LockedFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace havlorn::AgentConfigFile {
namespace fs = std::filesystem;

namespace {

// Links nest at most this deep before the kernel itself gives up (ELOOP).
constexpr int kMaxLinkDepth = 40;

} // namespace

std::optional<std::string> readPriorContent(const fs::path& path) {
    int err = 0;
    auto bytes = readBoundedFile(path, configFileLimit, /*followLinks=*/true, &err);
    if (bytes) return bytes;
    if (err == ENOENT) return std::nullopt;
    throw HavlornError(ErrorCode::FileSystem,
                       "Couldn't read " + path.string() + ": " + boundedReadProblem(err, configFileLimit),
                       err);
}

std::optional<std::string> readIfPossible(const fs::path& path) {
    try {
        return readPriorContent(path);
    } catch (const HavlornError&) {
        return std::nullopt;
    }
}

fs::path sibling(const fs::path& path, std::string_view extension) {
    // Appending with += adds no path separator and keeps the old extension: settings.json with
    // "bak" gives settings.json.bak.
    fs::path out = path;
    out += ".";
    out += std::string(extension);
    return out;
}

// Follows one link per turn. A dangling link yields the missing path it names, so a replace
// creates the file there and keeps the link.
fs::path resolvedTarget(const fs::path& path) {
    fs::path current = path;
    // The bound also ends a cycle of links, which then throws ELOOP instead of looping forever.
    for (int depth = 0; depth < kMaxLinkDepth; ++depth) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(current, ec))) return current;
        const fs::path destination = fs::read_symlink(current, ec);
        if (ec) return current;
        // A relative link counts from the folder that holds it: /home/u/a.json pointing to
        // dots/a.json becomes /home/u/dots/a.json.
        current = destination.is_absolute() ? destination : current.parent_path() / destination;
    }
    throw HavlornError::fromErrno("Couldn't follow the links of", path.string(), ELOOP);
}

void replace(const fs::path& path, std::string_view bytes) {
    const fs::path target = resolvedTarget(path);
    // The mode has to be read before the write, since afterwards the target is the new file.
    // Zero-initialising keeps st_mode defined when stat fails.
    struct stat st {};
    const bool existed = ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    atomicWrite(target, bytes);
    // The new bytes are in place; a mode that cannot be restored leaves the
    // file at 0600, narrower than before, which is no reason to report the
    // write as failed.
    const mode_t oldMode = st.st_mode & 07777;
    if (existed && oldMode != 0600) (void)::chmod(target.c_str(), oldMode);
}

void removeFile(const fs::path& path) {
    const fs::path target = resolvedTarget(path);
    if (::unlink(target.c_str()) != 0)
        throw HavlornError::fromErrno("Couldn't delete", target.string(), errno);
}

// Unlike removeFile, this does not resolve links: a link at path is itself deleted.
void removeQuietly(const fs::path& path) noexcept { ::unlink(path.c_str()); }

void createDirectories(const fs::path& dir) {
    if (dir.empty()) return; // a bare file name lives in the working folder
    std::error_code ec;
    // A folder that already exists sets no error, so repeated calls are harmless.
    fs::create_directories(dir, ec);
    if (ec) throw HavlornError::fromErrno("Couldn't create the folder", dir.string(), ec.value());
}

std::string encode(const BackupRecord& record) {
    Json value = Json::object();
    value["originalExisted"] = record.originalExisted;
    value["installedSHA256"] = record.installedSHA256;
    return json::write(value, JsonStyle::CompactFieldOrder, false);
}

std::optional<BackupRecord> decodeBackupRecord(std::string_view bytes) {
    const auto value = json::parseObject(bytes);
    if (!value) return std::nullopt;
    try {
        const json::ObjectReader reader(*value);
        return BackupRecord{reader.required<bool>("originalExisted"),
                            reader.required<std::string>("installedSHA256")};
    } catch (const DecodeError&) {
        return std::nullopt;
    }
}

bool restoreIfUntouched(const std::filesystem::path& config, const std::string& current,
                        const std::filesystem::path& metadata, const std::filesystem::path& backup) {
    std::optional<BackupRecord> record;
    // An unreadable or undecodable record counts as no record, which leads to the false return
    // below.
    if (const auto metaBytes = readIfPossible(metadata)) record = decodeBackupRecord(*metaBytes);
    // The hash covers every byte, so even an added space in the configuration makes this return
    // false and leaves the file to the caller.
    if (!record || sha256::hex(current) != record->installedSHA256) return false;
    if (record->originalExisted) {
        // The backup is read in full before the configuration is touched. A missing one comes back
        // as nullopt, which must be an error here because the record says an original existed.
        const auto original = readPriorContent(backup);
        if (!original) throw HavlornError::fromErrno("Couldn't read", backup.string(), ENOENT);
        replace(config, *original);
    } else {
        removeFile(config);
    }
    // Reached only once the configuration is restored or removed; if that step threw, the backup
    // and the record are still there for another try.
    removeQuietly(backup);
    removeQuietly(metadata);
    return true;
}

} // namespace havlorn::AgentConfigFile
