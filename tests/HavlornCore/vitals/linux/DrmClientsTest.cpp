// GPU time per app from DRM fdinfo: amdgpu and i915 texts, a client seen on
// two descriptors counted once, a driver without engine keys ignored, and
// the share of the interval from a fixture /proc.
#include "HavlornCore/vitals/linux/DrmClients.h"

#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

using namespace havlorn;

namespace {

const char* amdgpu = "pos:\t0\nflags:\t02100002\nmnt_id:\t29\nino:\t1069\ndrm-driver:\tamdgpu\n"
                     "drm-pdev:\t0000:03:00.0\ndrm-client-id:\t42\ndrm-memory-vram:\t4096 KiB\n"
                     "drm-engine-gfx:\t1500000000 ns\ndrm-engine-compute:\t500000000 ns\n"
                     "drm-engine-dec:\t0 ns\n";
const char* i915 = "drm-driver:\ti915\ndrm-client-id:\t7\ndrm-engine-render:\t900 ns\n"
                   "drm-engine-capacity-video:\t2\ndrm-engine-video:\t100 ns\n";
const char* noEngines = "drm-driver:\tnouveau\ndrm-client-id:\t9\ndrm-memory-vram:\t0 KiB\n";

void write(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

void writeStatus(const std::filesystem::path& dir, std::uint32_t uid) {
    const auto id = std::to_string(uid);
    write(dir / "status", "Name:\tapp\nUid:\t" + id + "\t" + id + "\t" + id + "\t" + id + "\n");
}

} // namespace

TEST(DrmClientsTest, ParsesEngineTimeOfEachDriver) {
    EXPECT_EQ(DrmClients::parse(amdgpu), (DrmClients::FdInfo{42, 2'000'000'000}));
    EXPECT_EQ(DrmClients::parse(i915), (DrmClients::FdInfo{7, 1000})) << "capacity keys are no time";
    EXPECT_EQ(DrmClients::parse(noEngines), std::nullopt);
    EXPECT_EQ(DrmClients::parse(""), std::nullopt);
}

TEST(DrmClientsTest, SharesCountEachClientOnceOverTheInterval) {
    test::TempDir proc;
    const auto process = [&](int pid, std::map<int, std::string> fds, std::uint32_t uid = ::getuid()) {
        const auto dir = proc / std::to_string(pid);
        writeStatus(dir, uid);
        write(dir / "stat", std::to_string(pid) + " (app) S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 5000 0 0");
        std::filesystem::create_directories(dir / "fd");
        for (const auto& [fd, text] : fds) {
            std::filesystem::create_symlink("/dev/dri/renderD128", dir / "fd" / std::to_string(fd));
            write(dir / "fdinfo" / std::to_string(fd), text);
        }
        std::filesystem::create_symlink("/dev/null", dir / "fd" / "0");
    };
    // One client id on two descriptors of one process.
    process(100, {{5, amdgpu}, {6, amdgpu}});
    process(200, {{3, noEngines}});
    // Its folder is ours (the fixture's), but status says it runs as another user.
    process(400, {{5, i915}}, ::getuid() + 2);
    DrmClients drm(proc.path());
    const PidTable<std::string> apps = {{100, "Game"}, {200, "Old"}, {300, "Gone"}, {400, "Setuid"}};
    const auto start = std::chrono::steady_clock::time_point{} + std::chrono::seconds(100);
    const auto first = drm.sample(apps, ::getuid(), start);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->at("Game"), 0) << "no interval yet";
    EXPECT_FALSE(first->contains("Old"));
    EXPECT_FALSE(first->contains("Setuid")) << "the uid is status's, not the folder's owner";
    // 0.5 s more engine time over 2 s: 25 %, not 50 % for the second descriptor.
    write(proc / "100" / "fdinfo" / "5",
          "drm-client-id:\t42\ndrm-engine-gfx:\t2000000000 ns\ndrm-engine-compute:\t500000000 ns\n");
    write(proc / "100" / "fdinfo" / "6",
          "drm-client-id:\t42\ndrm-engine-gfx:\t2000000000 ns\ndrm-engine-compute:\t500000000 ns\n");
    const auto second = drm.sample(apps, ::getuid(), start + std::chrono::seconds(2));
    ASSERT_TRUE(second);
    EXPECT_DOUBLE_EQ(second->at("Game"), 25.0);
    EXPECT_EQ(drm.sample({{200, "Old"}}, ::getuid(), start + std::chrono::seconds(4)), std::nullopt)
        << "no engine keys: nothing measured";
    EXPECT_EQ(drm.sample(apps, ::getuid() + 1, start + std::chrono::seconds(6)), std::nullopt) << "not ours";
}

// Processes without a GPU descriptor are looked at again only every 10 s:
// one that opens a descriptor later is counted from its next look.
TEST(DrmClientsTest, ADescriptorOpenedLaterCountsFromTheNextLook) {
    test::TempDir proc;
    const auto dir = proc / "100";
    writeStatus(dir, ::getuid());
    write(dir / "stat", "100 (app) S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 5000 0 0");
    std::filesystem::create_directories(dir / "fd");
    std::filesystem::create_symlink("/dev/null", dir / "fd" / "0");
    DrmClients drm(proc.path());
    const PidTable<std::string> apps = {{100, "Game"}};
    const auto start = std::chrono::steady_clock::time_point{} + std::chrono::seconds(100);
    EXPECT_EQ(drm.sample(apps, ::getuid(), start), std::nullopt);
    std::filesystem::create_symlink("/dev/dri/renderD128", dir / "fd" / "5");
    write(dir / "fdinfo" / "5", amdgpu);
    EXPECT_EQ(drm.sample(apps, ::getuid(), start + std::chrono::seconds(2)), std::nullopt);
    const auto looked = drm.sample(apps, ::getuid(), start + std::chrono::seconds(10));
    ASSERT_TRUE(looked);
    EXPECT_TRUE(looked->contains("Game"));
}
