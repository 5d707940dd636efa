/*
 * Reads the device and inode of a path with lstat, compares them with a later status and carries
 * them through JSON; size and change time take part only where they were kept.
 */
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
    // bit_cast needs equal sizes, so the build stops where st_dev is not 64 bits wide.
    static_assert(sizeof(st.st_dev) == sizeof(std::int64_t));
    return FileIdentity{std::bit_cast<std::int64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

namespace {

std::int64_t changeTime(const struct stat& st) {
    // 2 s and 5 ns give 2,000,000,005.
    return static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
}

} // namespace

std::optional<FileIdentity> FileIdentity::withTimes(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    // All four values come from one lstat, so they describe the same object at the same moment.
    FileIdentity identity = of(st);
    identity.size = static_cast<std::int64_t>(st.st_size);
    identity.changed = changeTime(st);
    return identity;
}

bool FileIdentity::matches(const struct stat& st) const {
    const FileIdentity now = of(st);
    return now.device == device && now.inode == inode && (!size || *size == st.st_size) &&
           (!changed || *changed == changeTime(st));
}

Json toJson(const FileIdentity& identity) {
    Json out = Json::object();
    out["device"] = identity.device;
    out["inode"] = identity.inode;
    // An absent value leaves no key, and fileIdentityFromJson reads a missing key as absent again.
    if (identity.size) out["size"] = *identity.size;
    if (identity.changed) out["changed"] = *identity.changed;
    return out;
}

FileIdentity fileIdentityFromJson(const Json& value) {
    const json::ObjectReader r(value);
    return FileIdentity{r.required<std::int64_t>("device"), r.required<std::uint64_t>("inode"),
                        r.optional<std::int64_t>("size"), r.optional<std::int64_t>("changed")};
}

} // namespace havlorn
