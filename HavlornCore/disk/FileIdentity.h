// Device and inode of one path, read without following a final symbolic
// link: tells whether a path still names the same object (the cleanup engine
// compares it before it acts) and keys the walker's hard-link tally.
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

    // lstat of the path itself; nullopt when the status cannot be read.
    static std::optional<FileIdentity> of(const std::string& path);
    // Of a status already read.
    static FileIdentity of(const struct stat& st);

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
