/*
 * Archives a folder in two steps: stage copies it under a temporary name and compares the sizes,
 * commit renames the copy into place. archive runs both and discards the copy if the rename fails;
 * a caller that uses stage directly has to finish with commit or discard itself. The overlap test
 * comes before anything is created.
 */
#include "HavlornCore/cleanup/Archiver.h"

#include "HavlornCore/disk/HomePath.h"
#include "HavlornLogic/foundation/Uuid.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace havlorn {

namespace {

namespace fs = std::filesystem;

std::string withoutTrailingSlash(std::string path) {
    // A lone "/" is kept. stage relies on the trimming, since the file name of "/a/b/" would be
    // empty.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The real path of path, or of its deepest existing folder with the rest
// appended.
std::string realOrNearest(const std::string& path) {
    std::error_code ec;
    const fs::path p = fs::path(path).lexically_normal();
    fs::path existing = p, rest;
    // Climbs until something exists and collects the missing names in rest. If /a/link leads to
    // /b, then /a/link/new/x stops at /a/link with new/x left over and gives /b/new/x. A dangling
    // link also ends the climb; canonical then fails and the plain text is used.
    while (!existing.empty() && !fs::exists(fs::symlink_status(existing, ec))) {
        rest = existing.filename() / rest;
        existing = existing.parent_path();
        if (existing == existing.root_path()) break;
    }
    const fs::path real = fs::canonical(existing, ec);
    if (ec) return withoutTrailingSlash(p.string());
    return withoutTrailingSlash((rest.empty() ? real : real / rest).string());
}

bool overlapsAsText(const std::string& a, const std::string& b) {
    return HomePath::isInside(a, b) || HomePath::isInside(b, a);
}

} // namespace

bool Archiver::overlaps(const std::string& folder, const std::string& item) {
    const std::string f = withoutTrailingSlash(folder), i = withoutTrailingSlash(item);
    return overlapsAsText(f, i) || overlapsAsText(realOrNearest(f), realOrNearest(i));
}

Archiver::Staged Archiver::stage(const std::string& source, const std::string& folder) const {
    const std::string from = withoutTrailingSlash(source);
    if (overlaps(folder, from))
        throw std::invalid_argument("Pick an archive folder outside what's being cleaned up");
    const std::string name = fs::path(from).filename().string();
    // Lying in the same folder as the destination, the copy can take its final name by a rename,
    // without copying again.
    Staged staged{(fs::path(folder) / ("." + name + ".partial-" + uuid::make().substr(0, 8))).string(),
                  (fs::path(folder) / name).string()};
    std::error_code ec;
    // Spares a long copy that couldn't be named anyway; a name taken later is caught by commit.
    if (fs::exists(fs::symlink_status(staged.destination, ec)))
        throw ArchiveError(ArchiveError::Kind::exists, staged.destination);
    fs::create_directories(folder);
    try {
        copy_(from, staged.copy);
        if (contentSize(from) != contentSize(staged.copy))
            throw ArchiveError(ArchiveError::Kind::mismatch, staged.destination);
    } catch (...) {
        discard(staged);
        throw;
    }
    return staged;
}

std::string Archiver::commit(const Staged& staged) {
    if (::renameat2(AT_FDCWD, staged.copy.c_str(), AT_FDCWD, staged.destination.c_str(), RENAME_NOREPLACE) ==
        0)
        return staged.destination;
    int error = errno;
    // File systems without RENAME_NOREPLACE: look first, a narrower race.
    if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) {
        struct stat st {};
        if (::lstat(staged.destination.c_str(), &st) == 0)
            error = EEXIST;
        else if (::rename(staged.copy.c_str(), staged.destination.c_str()) == 0)
            return staged.destination;
        else
            error = errno;
    }
    // ENOTEMPTY is what a plain rename may report when a filled folder took the name after the
    // lstat.
    if (error == EEXIST || error == ENOTEMPTY)
        throw ArchiveError(ArchiveError::Kind::exists, staged.destination);
    throw std::system_error(error, std::generic_category(), "Couldn't name the copy " + staged.destination);
}

void Archiver::discard(const Staged& staged) noexcept {
    std::error_code ec;
    fs::remove_all(staged.copy, ec);
}

std::string Archiver::archive(const std::string& source, const std::string& folder) const {
    const Staged staged = stage(source, folder);
    try {
        return commit(staged);
    } catch (...) {
        discard(staged);
        throw;
    }
}

} // namespace havlorn
