#include "HavlornCore/cleanup/Archiver.h"

#include "HavlornCore/disk/HomePath.h"

#include <filesystem>

namespace havlorn {

namespace {

namespace fs = std::filesystem;

std::string withoutTrailingSlash(std::string path) {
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

std::string Archiver::archive(const std::string& source, const std::string& folder) const {
    const std::string from = withoutTrailingSlash(source);
    if (overlaps(folder, from))
        throw std::invalid_argument("Pick an archive folder outside what's being cleaned up");
    const std::string destination = (fs::path(folder) / fs::path(from).filename()).string();
    std::error_code ec;
    if (fs::exists(fs::symlink_status(destination, ec)))
        throw ArchiveError(ArchiveError::Kind::exists, destination);
    fs::create_directories(folder);
    copy_(from, destination);
    if (contentSize(from) != contentSize(destination))
        throw ArchiveError(ArchiveError::Kind::mismatch, destination);
    return destination;
}

} // namespace havlorn
