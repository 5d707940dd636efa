// AppUsageSampler turns the process table into per-app figures for the
// interval since its previous pass: CPU percent, footprint and disk rates
// per process, grouped under the running app that owns it. A running app is
// the earliest member (by start time) of an app unit (see AppUnit.h) whose
// desktop ID has an entry; it is named by the entry's Name in the user's
// language, its `bundleID` the desktop ID. A process joins the app of its own
// unit, else the app found among itself and its first 11 ancestors, else
// "System" when another user owns it, else its name cut at " Helper". A
// program run from a memfd is named by argv[0], not after the memfd.
//
// Each pass takes the table's listing and stat of every pid from its shared
// pass (TablePass), which the application's sampler reads in the same tick,
// through descriptors kept open between passes (start times from its pinned
// btime); statm, kept open the same way, for a new identity, one whose CPU
// time moved, and every 30 s for the rest; io on every pass while it can be
// read (a writer may use less than a clock tick of CPU), through the table's
// ioOf, which the sampler's disk writers share and which asks the kernel
// again only once the process's exact CPU clock has moved; the uid (the
// folder's owner) and VmSwap (status, only while the system swaps) only for a
// new identity or one whose CPU time or resident size moved;
// cgroup for a new identity, on a move during its first minute (when the
// desktop moves a fresh app into its unit), later on a move at most once a
// minute; the name is kept per identity until its comm changes (exec).
// Rates divide by the seconds since the previous pass began, measured on the
// monotonic clock. The desktop-ID index is built on the first pass and again,
// at most once a minute, when a unit names an ID it does not know.
// SystemMonitor owns one and calls it from its read phase.
// Not thread-safe: one caller at a time.
#pragma once

#include "HavlornCore/desktop/AppUnit.h"
#include "HavlornCore/desktop/DesktopApps.h"
#include "HavlornCore/desktop/DesktopIndex.h"
#include "HavlornCore/process/ProcessIdentity.h"
#include "HavlornCore/process/linux/ProcFsProcessTable.h"
#include "HavlornCore/vitals/AppUsage.h"
#include "HavlornCore/vitals/PidTable.h"
#include "HavlornLogic/foundation/Time.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace havlorn {

class AppUsageSampler {
  public:
    struct Config {
        // Searched for desktop entries, in priority order.
        std::vector<std::filesystem::path> dataFolders;
        // Most wanted first, for the entries' Name.
        std::vector<std::string> languages;
        // Bytes per page for statm (sysconf(_SC_PAGESIZE)).
        long pageSize = 4096;
        // How old a shared pass of the table may be and still serve.
        std::chrono::steady_clock::duration shareWithin = TablePass::tickWindow;
        // A process first seen after the first pass is left out of that pass
        // and read from its second on, its CPU rate from its first stat and
        // its disk rates from zero: one that lives less than a pass costs its
        // stat alone.
        bool settleNew = false;
        // The wall clock: when a pass began, which a new process's start
        // time is set against.
        std::function<Timestamp()> clock = &Timestamp::now;

        // The user's data folders and languages, the system's page size.
        static Config standard();
    };

    AppUsageSampler(std::shared_ptr<const ProcFsProcessTable> table, Config config);

    AppUsageSample sample() { return sample(std::chrono::steady_clock::now()); }
    // `now` on the monotonic clock; tests pass their own.
    AppUsageSample sample(std::chrono::steady_clock::time_point now);

    // An icon name: the app's entry's Icon=, "computer" for System, else
    // "utilities-terminal". Cached by group name for the sampler's life.
    std::string icon(const AppUsage& app);

    // The CPU percent of each process measured twice in a row (others count 0).
    const PidTable<double>& cpuByPID() const { return cpuByPID_; }
    // The group of every process the last pass measured.
    const PidTable<std::string>& appOfPID() const { return appOfPID_; }
    // When the previous pass began; nullopt before the first.
    std::optional<Timestamp> lastAt() const { return lastAt_; }

  private:
    struct Tracked {
        std::uint64_t cpuTicks = 0;
        std::uint64_t residentPages = 0;
        std::optional<std::uint64_t> statRssPages; // stat's resident pages at the last pass
        std::uint64_t sharedPages = 0;
        std::chrono::steady_clock::time_point statmAt{}; // when statm was last read
        std::uint64_t readBytes = 0;
        std::uint64_t writeBytes = 0;
        bool ioKnown = false;
        std::uint32_t uid = 0;
        std::uint64_t swapBytes = 0;
        std::string comm;
        std::string name;
        std::optional<AppUnit> unit;
        std::chrono::steady_clock::time_point firstSeen{};
        std::chrono::steady_clock::time_point cgroupAt{}; // when cgroup was last read
        std::uint64_t pass = 0;                           // the last pass that saw it
        bool settling = false;                            // seen once, nothing read but stat
        bool bornUnseen = false; // born after the pass before the one that first saw it
    };
    using App = DesktopApps::App;

    // `parent`: the tracked parent of a new process that has not run since it
    // was born, whose app unit it then still shares.
    void refreshDetails(const ProcessKernelInfo& stat, Tracked& t, bool isNew,
                        std::chrono::steady_clock::time_point now, const Tracked* parent);
    void readIO(const ProcessKernelInfo& stat, Tracked& t);

    std::shared_ptr<const ProcFsProcessTable> table_;
    Config config_;
    std::unordered_map<ProcessIdentity, Tracked> tracked_;
    std::uint64_t pass_ = 0;
    std::uint64_t generation_ = 0; // the table's last shared pass used
    std::optional<std::chrono::steady_clock::time_point> lastSteady_;
    std::optional<Timestamp> lastAt_;
    PidTable<double> cpuByPID_;
    PidTable<std::string> appOfPID_;

    DesktopApps apps_;
    std::unordered_map<std::string, std::string> iconCache_;
};

} // namespace havlorn
