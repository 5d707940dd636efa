// The file handling that both agent hook installers share: reading an agent's
// configuration file so that only a missing file counts as "no prior
// content", replacing it atomically (through a symbolic link, as dotfile
// managers leave them, to the link's target, which keeps its mode), the
// backup and metadata names beside it, and the metadata record that lets a
// removal restore the former bytes only while the file is unchanged.
// Called by HookInstaller and CodexNotifyInstaller on the caller's thread.
// Thread-safe: stateless functions; no lock is taken on the files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace havlorn::AgentConfigFile {

// The file's bytes, or nullopt when nothing is at path. Any other failure (no
// permission, a folder or something else that is not a regular file in its
// place, a file over configFileLimit) throws HavlornError, so a caller never
// mistakes an unreadable file for a missing one and replaces it without a
// backup. Never waits on a FIFO.
std::optional<std::string> readPriorContent(const std::filesystem::path& path);

// The file's bytes, or nullopt on any failure.
std::optional<std::string> readIfPossible(const std::filesystem::path& path);

// The file's full name, a dot, then the extension, in the same folder.
std::filesystem::path sibling(const std::filesystem::path& path, std::string_view extension);

// Where writes to path land: path itself, or the end of its chain of
// symbolic links (relative links resolved against their own folder).
std::filesystem::path resolvedTarget(const std::filesystem::path& path);

// Replaces the bytes at resolvedTarget(path) atomically. A file that was
// there keeps its permission bits; a new one is created 0600. Throws
// HavlornError; on failure the old file is unchanged.
void replace(const std::filesystem::path& path, std::string_view bytes);

// Deletes resolvedTarget(path) (a link stays as the user made it). Throws
// HavlornError on failure.
void removeFile(const std::filesystem::path& path);

// Deletes a file, ignoring every failure.
void removeQuietly(const std::filesystem::path& path) noexcept;

// Creates the folder with any missing parents (default permissions). Throws
// HavlornError.
void createDirectories(const std::filesystem::path& dir);

// The metadata record written beside the backup: compact JSON in this field
// order, no trailing line feed.
struct BackupRecord {
    bool originalExisted = false;
    std::string installedSHA256; // 64 lower-case hex digits of what install wrote

    bool operator==(const BackupRecord&) const = default;
};

std::string encode(const BackupRecord& record);
// nullopt for anything but an object with both keys of the right types.
std::optional<BackupRecord> decodeBackupRecord(std::string_view bytes);

// Removal's first path, shared by both installers: when `current` is exactly
// what the install wrote (its SHA-256 matches the record at `metadata`), puts
// the original back byte for byte from `backup` (or removes the file the
// install created), deletes the backup and the record, and returns true.
// Returns false, touching nothing, when the file was changed since or there
// is no record. Throws when the backup it needs cannot be read.
bool restoreIfUntouched(const std::filesystem::path& config, const std::string& current,
                        const std::filesystem::path& metadata, const std::filesystem::path& backup);

} // namespace havlorn::AgentConfigFile
