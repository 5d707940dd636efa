// The disk page's volumes, read from the mount table each time the page
// shows: "/" and the mounts under /home, /media, /mnt and /run/media whose
// source is a block device (loop devices left out), one row per device,
// named by its file-system label, else by its mount point. Network and FUSE
// mounts are never asked for their size: statvfs on them can hang.
// Thread-safe: pure functions, except readVolumes (the file system).
#pragma once

#include "Havlorn/Model/Vitals/VitalsPages.h"
#include "HavlornCore/trash/FreedesktopTrash.h"
#include "HavlornCore/vitals/HostVitals.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace havlorn::VolumesList {

using Space = HostVitals::Disk;
using SpaceOf = std::function<std::optional<Space>(const std::string& mountPoint)>;

// Whether a mount is listed at all (before any size is read).
bool listed(const MountPoint& mount);
// labels: the device a label names (as its source reads, "/dev/sda1") to the label.
std::vector<Volume> volumes(const std::vector<MountPoint>& mounts,
                            const std::map<std::string, std::string>& labels, const SpaceOf& space);
// /dev/disk/by-label, with the \x20-style escapes undone.
std::map<std::string, std::string> readLabels(const std::string& folder = "/dev/disk/by-label");
std::vector<Volume> readVolumes();

} // namespace havlorn::VolumesList
