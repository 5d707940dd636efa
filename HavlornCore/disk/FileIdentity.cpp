#include "HavlornCore/disk/FileIdentity.h"

#include <sys/stat.h>

#include <bit>

namespace havlorn {

std::optional<FileIdentity> FileIdentity::of(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return of(st);
}

FileIdentity FileIdentity::of(const struct stat& st) {
    static_assert(sizeof(st.st_dev) == sizeof(std::int64_t));
    return FileIdentity{std::bit_cast<std::int64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

Json toJson(const FileIdentity& identity) {
    Json out = Json::object();
    out["device"] = identity.device;
    out["inode"] = identity.inode;
    return out;
}

FileIdentity fileIdentityFromJson(const Json& value) {
    const json::ObjectReader r(value);
    return FileIdentity{r.required<std::int64_t>("device"), r.required<std::uint64_t>("inode")};
}

} // namespace havlorn
