// The disk page's volumes from a mount table: block devices at the root, the
// home folder and the removable-media folders, one row per device, named by
// label; network and FUSE mounts are never asked for their size (statvfs on
// a dead server hangs), nor are loop devices or system mounts.
#include "Havlorn/Model/Vitals/VolumesList.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace havlorn;

namespace {
const std::string kMountInfo = std::string(HAVLORN_FIXTURES_DIR) + "/vitals/volumes/mountinfo";
}

TEST(VolumesList, OnlyLocalDevicesAreMeasuredOncePerDevice) {
    const auto mounts = readMountInfo(kMountInfo);
    ASSERT_EQ(mounts.size(), 13u);
    std::vector<std::string> asked;
    const VolumesList::SpaceOf space = [&](const std::string& path) -> std::optional<VolumesList::Space> {
        asked.push_back(path);
        if (path == "/home") return std::nullopt; // gone between the table and the read
        return VolumesList::Space{1000, 300, 650};
    };
    const auto volumes = VolumesList::volumes(mounts, {{"/dev/sdc1", "Photos"}}, space);
    EXPECT_EQ(asked,
              (std::vector<std::string>{"/", "/home", "/media/dev/Photos", "/run/media/dev/Backup Disk"}))
        << "no nfs, cifs, sshfs, fuseblk, loop, /proc or /srv, and /home's bind mount is the same device";
    EXPECT_EQ(volumes, (std::vector<Volume>{{"/", 1000, 300, 650},
                                            {"Photos", 1000, 300, 650},
                                            {"/run/media/dev/Backup Disk", 1000, 300, 650}}));
}

TEST(VolumesList, LabelsAreReadWithTheirEscapesUndone) {
    char pattern[] = "/tmp/havlorn-labels-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path folder = pattern;
    std::ofstream(folder / "sdz1").put('x');
    std::filesystem::create_symlink(folder / "sdz1", folder / "Backup\\x20Disk");
    std::filesystem::create_symlink(folder / "gone", folder / "Dangling");
    const auto labels = VolumesList::readLabels(folder.string());
    EXPECT_EQ(labels, (std::map<std::string, std::string>{
                          {std::filesystem::canonical(folder / "sdz1").string(), "Backup Disk"}}));
    std::filesystem::remove_all(folder);
}
