#include "HavlornCore/vitals/linux/AppUsageSampler.h"

#include "HavlornCore/process/linux/ProcFsParse.h"

#include <unistd.h>

#include <algorithm>
#include <string>

namespace havlorn {
namespace {

constexpr int kAncestorSteps = 11;
// cgroup is costly to read and settles once the desktop has placed a fresh
// app; a process moved much later is caught within this long.
constexpr auto kUnitRecheck = std::chrono::seconds(60);
constexpr auto kMemoryRecheck = std::chrono::seconds(30);

std::string groupNameOf(const std::string& name) {
    if (name.empty()) return "Process";
    // Helper processes join the app they help: "Foo Helper (GPU)" is "Foo".
    const auto helper = name.find(" Helper");
    return helper == std::string::npos ? name : name.substr(0, helper);
}

// The last path component of argv[0], for a program run from memory, whose
// comm and executable name only the memfd; empty when unreadable.
std::string startedAs(const ProcFsProcessTable& table, std::int32_t pid) {
    const auto cmdline = table.readFile(pid, "cmdline");
    if (!cmdline) return {};
    const std::string_view first = cmdline->substr(0, cmdline->find('\0'));
    const auto slash = first.rfind('/');
    return std::string(slash == std::string_view::npos ? first : first.substr(slash + 1));
}

bool mayNeedExecutable(std::string_view comm) {
    return comm.size() == ProcessTableReader::commLimit || comm.starts_with("memfd:") ||
           (!comm.empty() &&
            std::all_of(comm.begin(), comm.end(), [](char c) { return c >= '0' && c <= '9'; }));
}

} // namespace

AppUsageSampler::Config AppUsageSampler::Config::standard() {
    Config c;
    c.dataFolders = DesktopIndex::standardFolders();
    c.languages = DesktopEntry::languages();
    c.settleNew = true;
    if (const long page = ::sysconf(_SC_PAGESIZE); page > 0) c.pageSize = page;
    return c;
}

AppUsageSampler::AppUsageSampler(std::shared_ptr<const ProcFsProcessTable> table, Config config)
    : table_(std::move(table)), config_(std::move(config)), apps_(config_.dataFolders, config_.languages) {}

void AppUsageSampler::readIO(const ProcessKernelInfo& stat, Tracked& t) {
    // Another user's io is closed to us: no disk rates, still measured.
    const auto io = table_->ioOf(stat);
    t.ioKnown = io.has_value();
    if (io) {
        t.readBytes = io->readBytes;
        t.writeBytes = io->writeBytes;
    }
}

void AppUsageSampler::refreshDetails(const ProcessKernelInfo& stat, Tracked& t, bool isNew,
                                     std::chrono::steady_clock::time_point now, const Tracked* parent) {
    const std::int32_t pid = stat.pid;
    // The uid is the folder's owner and the swap 0 while nothing swaps:
    // status, which the kernel is slow to write, only when needed.
    const auto owner = table_->ownerOf(stat);
    if (owner) t.uid = *owner;
    if (owner && !table_->swapInUse()) {
        t.swapBytes = 0;
    } else if (const auto text = table_->readFile(pid, "status")) {
        if (const auto status = procfs::parseStatus(*text)) {
            t.uid = status->effectiveUID;
            t.swapBytes = status->vmSwapKiB * 1024;
        }
    }
    // Read again while the process runs: the desktop moves a fresh app into
    // its unit just after starting it.
    if (isNew) t.firstSeen = now;
    if (!isNew && now - t.firstSeen >= kUnitRecheck && now - t.cgroupAt < kUnitRecheck) return;
    t.cgroupAt = now;
    // A child starts in its parent's group. One the desktop moves into an
    // app's unit runs soon after, and is read when it does (above).
    if (isNew && parent && parent->cgroupAt != std::chrono::steady_clock::time_point{}) {
        t.unit = parent->unit;
        return;
    }
    if (const auto text = table_->readFile(pid, "cgroup"))
        t.unit = AppUnit::fromCgroupFile(*text);
    else if (isNew)
        t.unit.reset();
}

AppUsageSample AppUsageSampler::sample(std::chrono::steady_clock::time_point now) {
    // The listing and stat facts of the tick, shared with the sampler when it
    // read them moments ago; rates then end where that pass was taken.
    const auto asked = std::chrono::steady_clock::now();
    const auto pass = table_->sharedPass(config_.shareWithin, generation_);
    generation_ = pass->generation;
    if (pass->takenAt < asked) now -= asked - pass->takenAt;
    const double elapsed = lastSteady_ ? std::chrono::duration<double>(now - *lastSteady_).count() : 0.0;
    const bool settle = config_.settleNew && lastSteady_.has_value();
    lastSteady_ = now;
    const std::optional<Timestamp> previousAt = lastAt_;
    lastAt_ = config_.clock();
    ++pass_;
    apps_.load(now);

    const std::uint32_t ownUID = table_->currentUID();
    const long ticksPerSecond =
        table_->config().clockTicksPerSecond > 0 ? table_->config().clockTicksPerSecond : 100;
    const auto pageSize = static_cast<std::uint64_t>(config_.pageSize > 0 ? config_.pageSize : 4096);

    AppUsageSample out;
    out.seconds = elapsed;
    out.processCount = static_cast<int>(pass->listed);
    out.unmeasured = static_cast<int>(pass->listed - pass->processes.size());

    struct Row {
        std::int32_t pid = 0;
        std::int32_t ppid = 0;
        std::uint64_t startTime = 0;
        const Tracked* tracked = nullptr;
        ProcUsage usage;
        double cpuSeconds = 0;
        bool hasCPURate = false;
    };
    std::vector<Row> rows;
    rows.reserve(pass->processes.size());
    std::vector<std::pair<std::int32_t, std::int32_t>> parents;
    parents.reserve(pass->processes.size());

    for (const ProcessKernelInfo& stat : pass->processes) {
        const std::int32_t pid = stat.pid;
        const std::string& comm = stat.comm;
        const std::uint64_t ticks = stat.counters.cpuTicks;
        const std::int32_t ppid = stat.ppid;
        const std::uint64_t startTime = stat.startTime;
        const std::optional<std::uint64_t> statRssPages = stat.statResidentPages;

        // An identity that fails here is not marked seen, so it is dropped below.
        auto [it, added] = tracked_.try_emplace(ProcessIdentity{pid, startTime});
        Tracked& t = it->second;
        if (added && settle) {
            t.cpuTicks = ticks;
            t.statRssPages = statRssPages;
            t.pass = pass_;
            t.settling = true;
            // Born since the last pass, its io counters started at zero, so
            // its second pass's disk rates hold all it wrote (one second
            // allows for the start time's rounding).
            t.bornUnseen = previousAt && it->first.startDate() >= *previousAt - 1.0;
            t.ioKnown = t.bornUnseen;
            parents.emplace_back(pid, ppid);
            continue;
        }
        const bool isNew = added || t.settling;
        t.settling = false;
        // stat's resident size catches a process that changed its memory in
        // less CPU time than a clock tick (a short burst of writes, say).
        bool moved = isNew || ticks != t.cpuTicks || statRssPages != t.statRssPages;
        t.statRssPages = statRssPages;
        // Without CPU time a process cannot change its own footprint; reclaim
        // and swap-out only move pages between shared, swap and gone, which
        // leaves anon + swap as it was. Idle processes are looked at again
        // now and then all the same.
        if (moved || now - t.statmAt >= kMemoryRecheck) {
            const auto statm = table_->statmOf(stat);
            if (!statm) {
                ++out.unmeasured;
                continue;
            }
            moved = moved || statm->residentPages != t.residentPages;
            t.residentPages = statm->residentPages;
            t.sharedPages = statm->sharedPages;
            t.statmAt = now;
        }
        const std::uint64_t ticksBefore = t.cpuTicks;
        const std::uint64_t readBefore = t.readBytes;
        const std::uint64_t writeBefore = t.writeBytes;
        const bool ioKnownBefore = t.ioKnown;
        t.cpuTicks = ticks;
        t.pass = pass_;
        if (moved) {
            // Born just before its first pass and idle since: still where it was forked.
            const Tracked* parent = nullptr;
            if (isNew && !added && t.bornUnseen && ticks == ticksBefore) {
                const auto& all = pass->processes;
                const auto p =
                    std::lower_bound(all.begin(), all.end(), ppid,
                                     [](const ProcessKernelInfo& i, std::int32_t id) { return i.pid < id; });
                if (p != all.end() && p->pid == ppid)
                    if (const auto found = tracked_.find(p->identity()); found != tracked_.end())
                        parent = &found->second;
            }
            refreshDetails(stat, t, isNew, now, parent);
        }
        // Writing megabytes through the page cache can take less CPU than one
        // clock tick, so readable counters are read on every pass.
        if (moved || t.ioKnown) readIO(stat, t);
        if (isNew || comm != t.comm) {
            t.comm = comm;
            // The executable only names a process whose comm the kernel cut
            // or that runs from memory (comm the descriptor's number or the
            // memfd's name).
            std::optional<std::string> path;
            if (t.uid == ownUID && mayNeedExecutable(comm)) path = table_->path(pid);
            t.name = path && procfs::isMemfd(*path) ? startedAs(*table_, pid)
                                                    : ProcessTableReader::processName(comm, path);
            if (t.name.empty()) t.name = "PID " + std::to_string(pid);
        }

        Row row;
        row.pid = pid;
        row.ppid = ppid;
        row.startTime = startTime;
        row.tracked = &t;
        row.usage.pid = pid;
        row.usage.startTime = startTime;
        row.usage.name = t.name;
        const std::uint64_t anon = t.residentPages > t.sharedPages ? t.residentPages - t.sharedPages : 0;
        row.usage.memory = anon * pageSize + t.swapBytes;
        // Rates need the same process at the previous pass (a new identity has none).
        if (elapsed > 0 && !added) {
            if (ticks >= ticksBefore) {
                row.cpuSeconds =
                    static_cast<double>(ticks - ticksBefore) / static_cast<double>(ticksPerSecond);
                row.usage.cpu = row.cpuSeconds / elapsed * 100.0;
                row.hasCPURate = true;
            }
            if (t.ioKnown && ioKnownBefore) {
                if (t.readBytes >= readBefore)
                    row.usage.diskRead = static_cast<double>(t.readBytes - readBefore) / elapsed;
                if (t.writeBytes >= writeBefore)
                    row.usage.diskWrite = static_cast<double>(t.writeBytes - writeBefore) / elapsed;
            }
        }
        parents.emplace_back(pid, ppid);
        rows.push_back(std::move(row));
    }
    const PidTable<std::int32_t> parentOf(std::move(parents));
    // Identities not seen this pass are gone.
    std::erase_if(tracked_, [&](const auto& entry) { return entry.second.pass != pass_; });

    // Running apps: the earliest own member of each app unit that names a known ID.
    struct UnitApp {
        std::optional<App> app;
        std::int32_t mainPID = 0;
        std::uint64_t mainStart = 0;
        bool hasMain = false;
    };
    std::unordered_map<std::string, UnitApp> units;
    for (const auto& row : rows) {
        const auto& unit = row.tracked->unit;
        if (!unit || row.tracked->uid != ownUID) continue;
        auto [it, isNew] = units.try_emplace(unit->unit);
        if (isNew) it->second.app = apps_.appOf(*unit, now);
        auto& u = it->second;
        if (!u.hasMain || row.startTime < u.mainStart ||
            (row.startTime == u.mainStart && row.pid < u.mainPID)) {
            u.mainPID = row.pid;
            u.mainStart = row.startTime;
            u.hasMain = true;
        }
    }
    std::unordered_map<std::int32_t, const App*> mainApps;
    for (const auto& [name, u] : units)
        if (u.app) mainApps[u.mainPID] = &*u.app;

    std::unordered_map<std::string, std::size_t> groupIndex;
    std::vector<std::pair<std::int32_t, double>> cpuByPID;
    std::vector<std::pair<std::int32_t, std::string>> appOfPID;
    cpuByPID.reserve(rows.size());
    appOfPID.reserve(rows.size());
    for (auto& row : rows) {
        const App* app = nullptr;
        if (const auto& unit = row.tracked->unit) {
            if (const auto u = units.find(unit->unit); u != units.end() && u->second.app)
                app = &*u->second.app;
        }
        if (!app) {
            std::int32_t current = row.pid;
            for (int budget = kAncestorSteps;;) {
                if (const auto m = mainApps.find(current); m != mainApps.end()) {
                    app = m->second;
                    break;
                }
                const auto p = parentOf.find(current);
                if (p == parentOf.end() || budget == 0) break;
                --budget;
                if (p->second < 2 || p->second == current) break;
                current = p->second;
            }
        }
        std::string groupName;
        std::optional<std::string> bundleID;
        if (app) {
            groupName = app->name;
            bundleID = app->desktopID;
        } else if (row.tracked->uid != ownUID) {
            groupName = AppUsageSample::systemName;
        } else {
            groupName = groupNameOf(row.tracked->name);
        }

        auto [g, isNewGroup] = groupIndex.try_emplace(groupName, out.apps.size());
        if (isNewGroup) {
            AppUsage group;
            group.name = groupName;
            group.bundleID = bundleID;
            out.apps.push_back(std::move(group));
        }
        AppUsage& group = out.apps[g->second];
        row.usage.isMain = mainApps.contains(row.pid);
        if (row.usage.isMain) group.mainPID = row.pid;
        group.processes += 1;
        group.memory += row.usage.memory;
        group.cpu += row.usage.cpu;
        group.cpuSeconds += row.cpuSeconds;
        group.diskRead += row.usage.diskRead;
        group.diskWrite += row.usage.diskWrite;
        if (row.hasCPURate) cpuByPID.emplace_back(row.pid, row.usage.cpu);
        appOfPID.emplace_back(row.pid, groupName);
        group.procs.push_back(std::move(row.usage));
    }
    cpuByPID_ = PidTable<double>(std::move(cpuByPID));
    appOfPID_ = PidTable<std::string>(std::move(appOfPID));
    // Icons are looked up here, on the read thread, so the views only draw them.
    for (auto& app : out.apps)
        app.icon = icon(app);
    return out;
}

std::string AppUsageSampler::icon(const AppUsage& app) {
    if (const auto it = iconCache_.find(app.name); it != iconCache_.end()) return it->second;
    std::string name = "utilities-terminal";
    if (app.name == AppUsageSample::systemName && !app.bundleID) {
        name = "computer";
    } else if (app.bundleID) {
        if (const auto* e = apps_.entry(*app.bundleID); e && e->icon && !e->icon->empty()) name = *e->icon;
    }
    iconCache_.emplace(app.name, name);
    return name;
}

} // namespace havlorn
