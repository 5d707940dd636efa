// Device and inode of one path, read without following a final symbolic
// link: tells whether a path still names the same object (the cleanup engine
// compares it before it acts) and keys the walker's hard-link tally. An item
// in the Trash keeps its size and change time too, for put back.
// Thread-safe: plain value; of() reads one file status.
#pragma once

#include "HavlornLogic/foundation/Json.h"

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace havlorn {

struct FileIdentity {
    std::int64_t device = 0; // st_dev, bit-cast so every device number round-trips
    std::uint64_t inode = 0;
    // Kept only for an object that is to be found again later (an item moved
    // to the Trash): an inode freed meanwhile is given out again at once, so
    // device and inode alone can name a newer object. Absent otherwise.
    std::optional<std::int64_t> size;    // st_size
    std::optional<std::int64_t> changed; // st_ctim, in ns since 1970

    FileIdentity() = default;
    FileIdentity(std::int64_t device, std::uint64_t inode, std::optional<std::int64_t> size = std::nullopt,
                 std::optional<std::int64_t> changed = std::nullopt)
        : device(device), inode(inode), size(size), changed(changed) {}

    // lstat of the path itself; nullopt when the status cannot be read.
    static std::optional<FileIdentity> of(const std::string& path);
    // Of a status already read.
    static FileIdentity of(const struct stat& st);
    // With the size and the change time too.
    static std::optional<FileIdentity> withTimes(const std::string& path);

    // Whether the status is of this object: device and inode, and the size
    // and change time where they were kept.
    bool matches(const struct stat& st) const;

    bool operator==(const FileIdentity&) const = default;
};

Json toJson(const FileIdentity& identity);
FileIdentity fileIdentityFromJson(const Json& value);

} // namespace havlorn

template <> struct std::hash<havlorn::FileIdentity> {
    std::size_t operator()(const havlorn::FileIdentity& id) const noexcept {
        const auto d = static_cast<std::uint64_t>(id.device);
        return std::hash<std::uint64_t>{}(id.inode * 0x9E3779B97F4A7C15ULL ^ (d + (d << 6) + (d >> 2)));
    }
};
