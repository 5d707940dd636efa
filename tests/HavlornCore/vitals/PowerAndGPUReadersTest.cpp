// The RAPL power reader and the GPU reader against fixture trees and stub
// nvidia-smi programs run through the real command runner.
#include "HavlornCore/system/SystemCommandRunner.h"
#include "HavlornCore/vitals/GPUReader.h"
#include "HavlornCore/vitals/PowerReader.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

using namespace havlorn;
namespace fs = std::filesystem;

namespace {

const fs::path kFixtures = fs::path(HAVLORN_FIXTURES_DIR) / "vitals";

void write(const fs::path& file, const std::string& text) { std::ofstream(file) << text << "\n"; }

} // namespace

TEST(PowerReader, WattsBetweenReadsAcrossAWrap) {
    test::TempDir root;
    fs::copy(kFixtures / "powercap", root.path(), fs::copy_options::recursive);
    PowerReader reader(root.path());
    ASSERT_FALSE(reader.inert());
    EXPECT_EQ(reader.read(10.0), std::nullopt); // the first read only sets the baseline

    // The package counter wraps: 328,851 µJ up to the range and past it to 0, then 671,149.
    write(root / "intel-rapl:0/energy_uj", "671149");
    write(root / "intel-rapl:0:1/energy_uj", "8000000");
    write(root / "intel-rapl:0:2/energy_uj", "1500000");
    write(root / "intel-rapl:1/energy_uj", "999999999"); // psys is never counted
    const auto r = reader.read(12.0);
    ASSERT_TRUE(r);
    EXPECT_DOUBLE_EQ(r->cpu, 0.5); // 1 J over 2 s
    EXPECT_DOUBLE_EQ(r->gpu, 1.5);
    EXPECT_DOUBLE_EQ(r->dram, 0.25);
    EXPECT_EQ(r->ane, 0);

    // A counter that cannot be read: no reading, the older sample is kept.
    fs::remove(root / "intel-rapl:0:2/energy_uj");
    EXPECT_EQ(reader.read(14.0), std::nullopt);
    write(root / "intel-rapl:0:2/energy_uj", "2500000");
    write(root / "intel-rapl:0/energy_uj", "4671149");
    const auto spanned = reader.read(16.0);
    ASSERT_TRUE(spanned);
    EXPECT_DOUBLE_EQ(spanned->cpu, 1.0); // 4 J over the 4 s since the last good sample
    EXPECT_DOUBLE_EQ(spanned->dram, 0.25);
    EXPECT_EQ(spanned->gpu, 0); // nothing moved
}

TEST(PowerReader, InertWithoutReadableCounters) {
    test::TempDir root;
    EXPECT_TRUE(PowerReader(root.path()).inert());
    EXPECT_EQ(PowerReader(root.path()).read(1.0), std::nullopt);
    fs::create_directories(root / "intel-rapl:0");
    write(root / "intel-rapl:0/name", "package-0"); // energy_uj missing (root-only on current kernels)
    PowerReader reader(root.path());
    EXPECT_TRUE(reader.inert());
    EXPECT_EQ(reader.read(2.0), std::nullopt);
}

TEST(GPUReader, DrmCards) {
    GPUReader reader(kFixtures / "gpu" / "sys");
    // card0 (20 %, 100 B) and card3 (35 %, 50 B); card1 is suspended, card2 has no statistics.
    const auto gpu = reader.read(true);
    EXPECT_EQ(gpu, (GPUReader::GPU{"Radeon RX 6600", 35, 150, true}));
    test::TempDir none;
    EXPECT_EQ(GPUReader(none.path()).read(true), GPUReader::GPU{});
}

TEST(GPUReader, NvidiaSmiOnAskAndCachedBetween) {
    SystemCommandRunner runner;
    test::TempDir none;
    GPUReader reader(none.path(), &runner, kFixtures / "gpu" / "nvidia-smi");
    const GPUReader::GPU expected{"NVIDIA RTX A2000, Laptop", 40, 1536ull * 1048576, true};
    EXPECT_EQ(reader.read(false), GPUReader::GPU{}); // never asked yet
    EXPECT_EQ(reader.read(true), expected);
    EXPECT_EQ(reader.read(false), expected); // between sensor ticks: the last answer

    GPUReader missing(none.path(), &runner, none / "nvidia-smi");
    EXPECT_EQ(missing.read(true), GPUReader::GPU{});
}

TEST(GPUReader, HangingNvidiaSmiIsCutOff) {
    SystemCommandRunner runner;
    test::TempDir none;
    GPUReader reader(none.path(), &runner, kFixtures / "gpu" / "nvidia-smi-hangs");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(reader.read(true), GPUReader::GPU{});
    // Far below the stub's 300 s: the time limit ended it (no exact timing asserted).
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

TEST(GPUReader, NvidiaSmiLines) {
    struct Case {
        const char* text;
        GPUReader::GPU gpu;
    };
    const std::vector<Case> cases = {
        {"A, 20, 100\nB, 35, 50\n", {"B", 35, 150ull * 1048576, true}},
        {"Tesla T4, 0, 0", {"Tesla T4", 0, 0, true}},
        {"No devices were found\n", {}},
        {"X, [N/A], 10\n", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        GPUReader::GPU gpu;
        GPUReader::foldNvidiaSmi(c.text, gpu);
        EXPECT_EQ(gpu, c.gpu) << c.text;
    }
}
