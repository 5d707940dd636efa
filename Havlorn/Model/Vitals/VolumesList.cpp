/*
 * Turns the mount table into the disk page's rows. Each mount passes the listed filter before
 * anything else, so the space callback never runs for one that is refused. Labels and mounts meet
 * on the device path: readLabels keys its map by the resolved link target, and volumes looks a
 * mount's source up in it.
 */
#include "Havlorn/Model/Vitals/VolumesList.h"

#include <filesystem>
#include <set>
#include <string_view>

namespace havlorn::VolumesList {

namespace {

bool under(std::string_view path, std::string_view folder) {
    // The length test comes first so that the index is valid. The slash keeps "/homework" from
    // counting as under "/home", and a folder is not under itself, which is why listed names
    // "/home" separately.
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

bool networkOrFuse(std::string_view type) {
    static constexpr std::string_view remote[] = {"nfs",   "nfs4", "cifs",   "smb3", "smbfs",
                                                  "sshfs", "9p",   "afs",    "ceph", "glusterfs",
                                                  "davfs", "fuse", "fuseblk"};
    if (type.starts_with("fuse.")) return true;
    for (const auto r : remote)
        if (type == r) return true;
    return false;
}

std::string unescapeLabel(const std::string& name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // For "a\x20b" the escape starts at 1, the digits "20" give a space, and i moves to 4 so
        // that the loop goes on with "b".
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
            try {
                // Digits that are not hexadecimal make std::stoi throw before anything is
                // appended, and the backslash is then copied as it stands.
                out += char(std::stoi(name.substr(i + 2, 2), nullptr, 16));
                i += 3;
                continue;
            } catch (...) {
            }
        }
        out += name[i];
    }
    return out;
}

} // namespace

bool listed(const MountPoint& m) {
    if (networkOrFuse(m.type)) return false;
    if (!m.source.starts_with("/dev/") || m.source.starts_with("/dev/loop")) return false;
    return m.path == "/" || under(m.path, "/home") || under(m.path, "/media") || under(m.path, "/mnt") ||
           under(m.path, "/run/media") || m.path == "/home";
}

std::vector<Volume> volumes(const std::vector<MountPoint>& mounts,
                            const std::map<std::string, std::string>& labels, const SpaceOf& space) {
    std::vector<Volume> out;
    std::set<std::string> seen;
    for (const auto& m : mounts) {
        if (!listed(m)) continue;
        // A device mounted twice (bind mounts, subvolumes) is one row.
        const std::string key = m.device.empty() ? m.source : m.device;
        // The first listed mount of a device, in table order, gives the row its path and figures.
        if (!seen.insert(key).second) continue;
        const auto s = space(m.path);
        if (!s) continue;
        const auto label = labels.find(m.source);
        out.push_back({label != labels.end() ? label->second : m.path, s->total, s->free, s->used});
    }
    return out;
}

std::map<std::string, std::string> readLabels(const std::string& folder) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    // With the error code a folder that cannot be opened yields no entries, so the rows fall back
    // to their mount points.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        std::error_code ignored;
        const auto target = std::filesystem::canonical(entry.path(), ignored);
        if (ignored) continue;
        out.emplace(target.string(), unescapeLabel(entry.path().filename().string()));
    }
    return out;
}

std::vector<Volume> readVolumes() {
    return volumes(readMountInfo(), readLabels(), HostVitals::diskAt);
}

} // namespace havlorn::VolumesList
