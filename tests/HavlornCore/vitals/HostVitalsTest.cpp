// The host readers against fixture /proc and /sys trees, and the live ones.
#include "HavlornCore/vitals/HostVitals.h"
#include "HavlornCore/process/linux/ProcFsParse.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

using namespace havlorn;
using namespace havlorn::HostVitals;
namespace fs = std::filesystem;

namespace {

const fs::path kFixture = fs::path(HAVLORN_FIXTURES_DIR) / "vitals" / "host";

void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// /proc/stat with one line per processor: user nice system idle (no iowait...).
std::string statText(const std::vector<std::array<std::uint64_t, 4>>& cpus) {
    std::ostringstream out;
    out << "cpu  1 2 3 4 5 6 7 8 9 10\n";
    for (std::size_t i = 0; i < cpus.size(); ++i)
        out << "cpu" << i << ' ' << cpus[i][0] << ' ' << cpus[i][1] << ' ' << cpus[i][2] << ' ' << cpus[i][3]
            << " 0 0 0 0 0 0\n";
    out << "btime 1700000000\n";
    return out.str();
}

HostVitalsReader fixtureReader() { return HostVitalsReader({kFixture / "proc", kFixture / "sys", "/"}); }

} // namespace

TEST(ProcFsParse, CPUTimesFoldIowaitIrqAndSteal) {
    std::ifstream in(kFixture / "proc" / "stat");
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    const auto cpus = procfs::parseCPUTimes(text);
    ASSERT_EQ(cpus.size(), 2u); // the total line is not a processor
    EXPECT_EQ(cpus[0], (procfs::CPUTimes{1000, 100, 200 + 10 + 20 + 5, 3000 + 50}));
    EXPECT_EQ(cpus[1], (procfs::CPUTimes{2000, 0, 100, 500}));
    // An old kernel's four fields still count; a bad number drops the line.
    EXPECT_EQ(procfs::parseCPUTimes("cpu0 1 2 3 4\ncpu1 1 x 3 4 5\ncpu2 1 2\n").size(), 1u);
}

TEST(HostVitals, CPUPercentagesAcrossReadings) {
    test::TempDir root;
    HostVitalsReader reader({root.path(), root / "sys", "/"});
    std::vector<CPUTicks> last;
    EXPECT_EQ(reader.readCPU(last), std::nullopt); // no stat file
    EXPECT_TRUE(last.empty());

    write(root / "stat", statText({{100, 0, 100, 800}, {0, 0, 0, 0}}));
    auto first = reader.readCPU(last);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->cores, 2);
    EXPECT_EQ(first->total, 0);
    EXPECT_TRUE(first->perCore.empty());

    // cpu0: +30 user +10 nice +20 system +40 idle; cpu1 did not tick.
    write(root / "stat", statText({{130, 10, 120, 840}, {0, 0, 0, 0}}));
    auto second = reader.readCPU(last);
    ASSERT_TRUE(second);
    EXPECT_DOUBLE_EQ(second->total, 60);
    EXPECT_DOUBLE_EQ(second->user, 40);
    EXPECT_DOUBLE_EQ(second->system, 20);
    EXPECT_DOUBLE_EQ(second->user + second->system, second->total);
    EXPECT_EQ(second->perCore, (std::vector<double>{60, 0}));

    // Nothing ticked anywhere: zeros and no per-core figures.
    auto idle = reader.readCPU(last);
    ASSERT_TRUE(idle);
    EXPECT_EQ(idle->total, 0);
    EXPECT_TRUE(idle->perCore.empty());

    // A counter that went back (a hot-plugged processor restarts at 0) counts 0, never 2^64.
    write(root / "stat", statText({{10, 10, 130, 850}, {0, 0, 0, 0}}));
    auto back = reader.readCPU(last);
    ASSERT_TRUE(back);
    EXPECT_DOUBLE_EQ(back->total, 50);
    EXPECT_DOUBLE_EQ(back->system, 50);

    // A processor more than last time: one zero reading, then normal.
    write(root / "stat", statText({{10, 10, 130, 850}, {0, 0, 0, 0}, {5, 0, 0, 5}}));
    auto grown = reader.readCPU(last);
    ASSERT_TRUE(grown);
    EXPECT_EQ(grown->cores, 3);
    EXPECT_TRUE(grown->perCore.empty());
    write(root / "stat", statText({{10, 10, 130, 850}, {0, 0, 0, 0}, {10, 0, 0, 10}}));
    EXPECT_EQ(reader.readCPU(last)->perCore.size(), 3u);
}

TEST(HostVitals, FixtureMemoryPressureAndLoad) {
    const auto reader = fixtureReader();
    const Memory m = reader.readMemory();
    const std::uint64_t k = 1024;
    EXPECT_EQ(m.total, 16000000 * k);
    EXPECT_EQ(m.app, 6000000 * k);
    EXPECT_EQ(m.wired, (10000 + 200000 + 20000 + 70000) * k);
    EXPECT_EQ(m.compressed, 50000 * k + 4096); // Zswap + zram mm_stat field 3
    EXPECT_EQ(m.used, m.app + m.wired + m.compressed);
    // Free is what nothing holds; page cache and reclaimable memory stay
    // between used and free, so the memory tab's "Cached" is not always 0.
    EXPECT_EQ(m.free, 2000000 * k);
    EXPECT_GT(m.total - m.used - m.free, 0u);
    EXPECT_EQ(m.swapUsed, 500000 * k);
    EXPECT_EQ(reader.readPressure(), 75); // 100 − ⌊4000000 × 100 ÷ 16000000⌋

    std::vector<CPUTicks> last;
    EXPECT_DOUBLE_EQ(reader.readCPU(last)->load1, 0.52);
}

TEST(HostVitals, MemoryEdges) {
    test::TempDir root;
    HostVitalsReader reader({root.path(), root / "sys", "/"});
    // Unreadable: total is still the machine's memory, the rest 0, pressure 0.
    const Memory none = reader.readMemory();
    EXPECT_GT(none.total, 0u);
    EXPECT_EQ(none.used, 0u);
    EXPECT_EQ(reader.readPressure(), 0);
    // More in use than installed (counters from different moments): used = total.
    write(root / "meminfo", "MemTotal: 1000 kB\nMemAvailable: 0 kB\nAnonPages: 900 kB\nUnevictable: 200 kB\n"
                            "SwapTotal: 0 kB\nSwapFree: 10 kB\n");
    const Memory full = reader.readMemory();
    EXPECT_EQ(full.used, full.total);
    EXPECT_EQ(full.free, 0u);
    EXPECT_EQ(full.swapUsed, 0u); // never below zero
    EXPECT_EQ(reader.readPressure(), 100);
    // A MemFree above what used leaves (counters read apart): free stops at total − used.
    write(root / "meminfo", "MemTotal: 1000 kB\nMemFree: 900 kB\nAnonPages: 300 kB\n");
    const Memory loose = reader.readMemory();
    EXPECT_EQ(loose.free, loose.total - loose.used);
}

TEST(HostVitals, NetworkCountsPhysicalInterfaces) {
    const auto reader = fixtureReader();
    std::optional<NetworkTotals> last;
    // eth0 and wlan0 have a device link; docker0 and the veth would count their bytes twice.
    Network first = reader.readNetwork(last, 100.0);
    EXPECT_EQ(first, (Network{0, 0, 1300, 2400}));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->at, 100.0);

    test::TempDir root;
    HostVitalsReader virt({root.path(), root.path(), "/"});
    auto iface = [&](const std::string& name, std::uint64_t rx, std::uint64_t tx) {
        write(root / "class/net" / name / "statistics/rx_bytes", std::to_string(rx) + "\n");
        write(root / "class/net" / name / "statistics/tx_bytes", std::to_string(tx) + "\n");
    };
    // No interface with a device (a container): every one but lo*.
    iface("lo", 5, 5);
    iface("lo2", 5, 5);
    iface("eth0", 1000, 500);
    iface("tun0", 1000, 500);
    last.reset();
    EXPECT_EQ(virt.readNetwork(last, 10.0), (Network{0, 0, 2000, 1000}));
    iface("eth0", 3000, 1500);
    EXPECT_EQ(virt.readNetwork(last, 12.0), (Network{1000, 500, 4000, 2000}));
    // A total that went down (an interface went away): rates 0, new totals kept.
    fs::remove_all(root / "class/net/tun0");
    EXPECT_EQ(virt.readNetwork(last, 14.0), (Network{0, 0, 3000, 1500}));
    // No time passed: rates 0.
    EXPECT_EQ(virt.readNetwork(last, 14.0), (Network{0, 0, 3000, 1500}));
    // Nothing readable: zeros, stored, so the next reading compares with 0.
    fs::remove_all(root / "class");
    EXPECT_EQ(virt.readNetwork(last, 16.0), (Network{}));
    EXPECT_EQ(last->rx, 0u);
}

TEST(HostVitals, CPUIdentity) {
    const auto reader = fixtureReader();
    EXPECT_EQ(reader.cpuBrand(), "Intel(R) Core(TM) i7-1260P");
    EXPECT_EQ(reader.performanceCores(), 8);
    EXPECT_EQ(reader.efficiencyCores(), 8);
    // A hybrid part: its performance cores (and their siblings) come first.
    EXPECT_EQ(reader.coreKinds(), "PPPPPPPPEEEEEEEE");

    test::TempDir root;
    HostVitalsReader arm({root / "proc", root / "sys", "/"});
    EXPECT_EQ(arm.cpuBrand(), "Linux");
    EXPECT_EQ(arm.performanceCores(), 0);
    EXPECT_EQ(arm.coreKinds(), "");
    write(root / "sys/firmware/devicetree/base/model", std::string("Raspberry Pi 4 Model B\0", 23));
    EXPECT_EQ(arm.cpuBrand(), "Raspberry Pi 4 Model B");
    write(root / "proc/cpuinfo", "processor\t: 0\nBogoMIPS\t: 108.00\n\nHardware\t: BCM2835\n");
    EXPECT_EQ(arm.cpuBrand(), "BCM2835");

    for (const auto& [list, n] : std::vector<std::pair<std::string, int>>{
             {"0-3", 4}, {"0-3,8,10-11", 7}, {"5", 1}, {"", 0}, {"3-1", 0}, {"a-b", 0}})
        EXPECT_EQ(countCPUList(list), n) << list;
    EXPECT_EQ(cpuListNumbers("0,2-3"), (std::vector<unsigned>{0, 2, 3}));
    EXPECT_EQ(cpuListNumbers("0-4294967295"), std::nullopt) << "no CPU list holds that";
}

TEST(HostVitals, MemoryByAppGroupsHelpers) {
    const auto top = memoryByApp({{"Editor Helper (Renderer)", 100},
                                  {"Editor Helper", 50},
                                  {"Editor", 10},
                                  {"MyHelper", 500},
                                  {"node", 20}},
                                 8);
    EXPECT_EQ(top, (std::vector<TopItem>{{"MyHelper", 500, 1}, {"Editor", 160, 3}, {"node", 20, 1}}));
    EXPECT_EQ(memoryByApp({{"a", 1}, {"b", 2}, {"c", 3}}, 2).size(), 2u);
    EXPECT_TRUE(memoryByApp({{"a", 1}}, 0).empty());
}

namespace {
// df's own figures for the root file system: used and available bytes, Use%.
struct DfFigures {
    std::uint64_t used = 0, avail = 0;
    int percent = -1;
};
DfFigures dfOfRoot() {
    DfFigures out;
    if (FILE* df = ::popen("df -B1 --output=used,avail,pcent / 2>/dev/null", "r")) {
        char header[256];
        if (std::fgets(header, sizeof header, df)) {
            unsigned long long used = 0, avail = 0;
            int percent = -1;
            if (std::fscanf(df, "%llu %llu %d", &used, &avail, &percent) == 3) out = {used, avail, percent};
        }
        ::pclose(df);
    }
    return out;
}
} // namespace

TEST(HostVitals, DiskUsedIsWhatDfShows) {
    // The disk changes while others build on this machine: df is read between two reads of ours.
    const Disk before = HostVitalsReader().readDisk();
    const DfFigures df = dfOfRoot();
    const Disk after = HostVitalsReader().readDisk();
    ASSERT_GE(df.percent, 0) << "df gave no figures";
    constexpr std::uint64_t slack = 256ull << 20;
    EXPECT_GE(df.used + slack, std::min(before.used, after.used));
    EXPECT_LE(df.used, std::max(before.used, after.used) + slack);
    EXPECT_GE(df.avail + slack, std::min(before.free, after.free));
    EXPECT_LE(df.avail, std::max(before.free, after.free) + slack);
    // df rounds its Use% up.
    EXPECT_NEAR(usedShare(after) * 100, df.percent, 1.5);
    EXPECT_EQ(usedShare(Disk{}), 0.0);
}

TEST(HostVitals, LiveRootsGiveSaneFigures) {
    HostVitalsReader reader;
    std::vector<CPUTicks> last;
    auto cpu = reader.readCPU(last);
    ASSERT_TRUE(cpu);
    EXPECT_GT(cpu->cores, 0);
    const Memory m = reader.readMemory();
    EXPECT_GT(m.total, 0u);
    EXPECT_LE(m.used, m.total);
    const Disk d = reader.readDisk();
    EXPECT_GT(d.total, 0u);
    EXPECT_LE(d.free, d.total);
    EXPECT_FALSE(cpuBrand().empty());
    EXPECT_EQ(HostVitalsReader({"/proc", "/sys", "/no/such/volume"}).readDisk(), (Disk{}));
}
