// The neural processor from a fixture of the accel class as the kernel lays
// it out (class links into the PCI device, the driver a link): an Intel NPU
// beside an accelerator that counts no busy time, the load between reads,
// and machines with no accel device.
#include "HavlornCore/vitals/NeuralReader.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace havlorn;
namespace fs = std::filesystem;

namespace {

const fs::path kFixture = fs::path(HAVLORN_FIXTURES_DIR) / "vitals" / "accel" / "sys";
const fs::path kNpu = "devices/pci0000:00/0000:00:0b.0";

void copyFixture(const fs::path& to) {
    fs::copy(kFixture, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

void setBusy(const fs::path& root, const std::string& micros) {
    std::ofstream(root / kNpu / "npu_busy_time_us") << micros << "\n";
}

} // namespace

TEST(NeuralReader, TheDeviceThatCountsBusyTimeGivesItsLoad) {
    test::TempDir root;
    copyFixture(root.path());
    NeuralReader reader(root.path());
    ASSERT_TRUE(reader.present());
    EXPECT_EQ(reader.read(10.0), (NeuralReader::Reading{"Intel NPU", true, std::nullopt}))
        << "a first read sets the start";
    setBusy(root.path(), "1500000"); // 0.5 s busy over 2 s
    EXPECT_EQ(reader.read(12.0), (NeuralReader::Reading{"Intel NPU", true, 25.0}));
    setBusy(root.path(), "1500000");
    EXPECT_EQ(reader.read(14.0)->busy, 0.0) << "idle";
    setBusy(root.path(), "9500000"); // more than the interval: clamped
    EXPECT_EQ(reader.read(16.0)->busy, 100.0);
    setBusy(root.path(), "200"); // the driver reloaded: the count starts over
    EXPECT_EQ(reader.read(18.0)->busy, std::nullopt);
    setBusy(root.path(), "400200");
    EXPECT_EQ(reader.read(20.0)->busy, 20.0);
    fs::remove(root / kNpu / "npu_busy_time_us");
    EXPECT_EQ(reader.read(22.0), (NeuralReader::Reading{"Intel NPU", true, std::nullopt}))
        << "unreadable: no load";
}

TEST(NeuralReader, ADeviceWithoutACounterIsNamedWithoutALoad) {
    test::TempDir root;
    copyFixture(root.path());
    fs::remove(root / "class/accel/accel1");
    NeuralReader reader(root.path());
    EXPECT_EQ(reader.read(1.0), (NeuralReader::Reading{"habanalabs", false, std::nullopt}));
    EXPECT_EQ(reader.read(3.0), (NeuralReader::Reading{"habanalabs", false, std::nullopt}));
}

TEST(NeuralReader, NoAccelDeviceGivesNoReading) {
    test::TempDir empty;
    NeuralReader none(empty.path());
    EXPECT_FALSE(none.present());
    EXPECT_EQ(none.read(1.0), std::nullopt);
    fs::create_directories(empty / "class/accel");
    EXPECT_EQ(NeuralReader(empty.path()).read(1.0), std::nullopt);
    EXPECT_EQ(NeuralReader::nameOfDriver("amdxdna"), "AMD NPU");
}
