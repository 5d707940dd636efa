// The host readers of the system monitor: processor load, memory, the root
// volume, the battery and the network byte totals, with the machine's CPU
// identity. Every reader takes its roots (/proc, /sys, the volume) from
// HostVitalsReader's constructor so fixture trees can stand in; none throws,
// each failure gives the documented fallback. The CPU and network readers
// carry their previous counters in the caller's state (the monitor's
// lastTicks and lastBytes).
// Thread-safety: HostVitalsReader is immutable after construction; the state
// arguments belong to one caller.
#pragma once

#include "HavlornCore/power/PowerSupplyScanner.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace havlorn::HostVitals {

struct CPU {
    double total = 0; // percent busy (user, nice, system) since the previous reading
    double user = 0;  // user and nice
    double system = 0;
    int cores = 0;               // processors in this reading
    double load1 = 0;            // one-minute load average; 0 when unreadable
    std::vector<double> perCore; // empty when there is nothing to compare with
    bool operator==(const CPU&) const = default;
};

// One processor's counters from the previous reading.
struct CPUTicks {
    std::uint64_t user = 0;
    std::uint64_t system = 0;
    std::uint64_t idle = 0;
    std::uint64_t nice = 0;
    bool operator==(const CPUTicks&) const = default;
};

struct Memory { // bytes
    std::uint64_t total = 0;
    std::uint64_t used = 0;       // app + wired + compressed, at most total
    std::uint64_t app = 0;        // AnonPages
    std::uint64_t wired = 0;      // Unevictable + SUnreclaim + KernelStack + PageTables
    std::uint64_t compressed = 0; // Zswap + the zram devices' used memory
    std::uint64_t free = 0;       // MemFree, at most total − used
    std::uint64_t swapUsed = 0;   // SwapTotal − SwapFree
    bool operator==(const Memory&) const = default;
};

struct Network {
    double down = 0; // bytes per second since the previous reading
    double up = 0;
    std::uint64_t received = 0;
    std::uint64_t sent = 0;
    bool operator==(const Network&) const = default;
};

// The previous network totals; `at` is monotonic seconds, so a clock set back
// or forward does not bend the rates.
struct NetworkTotals {
    std::uint64_t rx = 0;
    std::uint64_t tx = 0;
    double at = 0;
};

struct Disk {
    std::uint64_t total = 0;
    std::uint64_t free = 0; // available to unprivileged users
    std::uint64_t used = 0; // blocks less free blocks, as df counts
    bool operator==(const Disk&) const = default;
};
// The sizes statvfs gives for the file system holding `path`; nullopt when
// it fails.
std::optional<Disk> diskAt(const std::string& path);
// The used share as df's Use% has it: used ÷ (used + free). Blocks held back
// for root count on neither side, so a disk with room left never reads full.
// 0 when both are 0.
inline double usedShare(std::uint64_t used, std::uint64_t free) {
    const double sum = double(used) + double(free);
    return sum > 0 ? double(used) / sum : 0;
}
inline double usedShare(const Disk& disk) { return usedShare(disk.used, disk.free); }

struct Battery {
    bool present = false;
    int level = 0;
    bool charging = false;
    bool onAC = true;
    std::optional<int> minutesLeft;
    bool operator==(const Battery&) const = default;
};

struct TopItem {
    std::string name;
    std::uint64_t bytes = 0;
    int count = 0;
    bool operator==(const TopItem&) const = default;
};

struct Roots {
    std::filesystem::path proc = "/proc";
    std::filesystem::path sys = "/sys";
    std::filesystem::path volume = "/";
};

class HostVitalsReader {
  public:
    explicit HostVitalsReader(Roots roots = {});

    // Per processor from <proc>/stat. nullopt (lastTicks untouched) when the
    // file gives no processor. A counter that went down counts 0.
    std::optional<CPU> readCPU(std::vector<CPUTicks>& lastTicks) const;
    // From <proc>/meminfo and <sys>/block/zram*/mm_stat; all but total 0 when
    // unreadable (total then falls back to the physical pages).
    Memory readMemory() const;
    // 100 − ⌊MemAvailable × 100 ÷ MemTotal⌋; 0 when unreadable.
    double readPressure() const;
    // diskAt the volume; zeros when it fails.
    Disk readDisk() const;
    // The power-supply scanner's battery and its on-mains rule.
    Battery readBattery() const;
    // statistics/{rx,tx}_bytes of <sys>/class/net interfaces that have a
    // `device` link, else of every one but lo*. Replaces lastBytes.
    Network readNetwork(std::optional<NetworkTotals>& lastBytes, double nowMonotonic) const;
    Network readNetwork(std::optional<NetworkTotals>& lastBytes) const;

    // <proc>/cpuinfo "model name", else "Hardware", else the device-tree
    // model, else "Linux".
    std::string cpuBrand() const;
    // Logical processors listed in <sys>/devices/cpu_core/cpus and
    // cpu_atom/cpus (hybrid Intel parts); 0 elsewhere.
    int performanceCores() const;
    int efficiencyCores() const;
    // Each logical processor's kind by its number: 'P' listed in cpu_core,
    // 'E' in cpu_atom, ' ' in neither; empty elsewhere. Linux numbers the
    // performance cores first, so counting from the start is not enough.
    std::string coreKinds() const;

  private:
    Roots roots_;
};

// The machine's identity from the real roots, read once per process.
const std::string& cpuBrand();
int performanceCores();
int efficiencyCores();
const std::string& coreKinds();

// Groups (name, bytes) pairs by name with " Helper…" cut off, largest first,
// at most `limit` groups.
std::vector<TopItem> memoryByApp(const std::vector<std::pair<std::string, std::uint64_t>>& processes,
                                 int limit);

// Seconds on the monotonic clock.
double monotonicSeconds();

// The battery reading for a list of supplies (no battery: not present, on AC).
Battery batteryFrom(const std::vector<PowerSupply>& supplies);

// Number of CPUs in a kernel cpu list ("0-3,8,10-11" gives 7); 0 when malformed.
int countCPUList(std::string_view list);
// The CPU numbers of such a list, in its order; none when malformed or past
// the kernel's largest CPU number.
std::optional<std::vector<unsigned>> cpuListNumbers(std::string_view list);

} // namespace havlorn::HostVitals
