// FileStamp: what tells a reader that a file it read earlier has changed
// since: device, inode, size and modification time. An atomic replacement
// gives a new inode, an in-place write a new size or time. Readers that keep
// a parsed copy of a shared file (protection rules, signatures, ancestry)
// stat it before each use and read it again only when the stamp differs.
// Thread-safe: plain value; of() reads one file status.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace havlorn {

struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedNanos = 0;

    // stat of the path (lstat when links are not followed: a file that must
    // not be a link is stamped as what is really there); nullopt when it is
    // missing or its status cannot be read.
    static std::optional<FileStamp> of(const std::filesystem::path& path, bool followLinks = true);

    bool operator==(const FileStamp&) const = default;
};

} // namespace havlorn
