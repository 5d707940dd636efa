// A temporary home for the storage tests: a pip cache and a project whose
// node_modules nobody touched for a year, the process's HOME pointed at it
// and the tools' path variables cleared; and a storage state over it with
// the real scanner (tool lookups off, Docker answered by the test).
// Not thread-safe: the test's main thread.
#pragma once

#include "Havlorn/Fakes/ManualTimekeeper.h"
#include "Havlorn/State/DiskState.h"
#include "Havlorn/State/support/QtApp.h"
#include "HavlornCore/disk/DiskPaths.h"
#include "HavlornCore/process/ProcessEnumerator.h"
#include "HavlornCore/support/ScopedEnvironment.h"
#include "HavlornLogic/support/TempDir.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace havlorn::test {

inline void writeBytes(const std::filesystem::path& path, std::size_t size) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
}

// Every entry under `root` (and root) last written `days` ago.
inline void ageTree(const std::filesystem::path& root, int days) {
    namespace fs = std::filesystem;
    const auto when = fs::file_time_type::clock::now() - std::chrono::hours(24 * days);
    for (const auto& entry : fs::recursive_directory_iterator(root))
        fs::last_write_time(entry.path(), when);
    fs::last_write_time(root, when);
}

// This process and what it started, as the sampler's snapshot for a storage
// test: a pip or npm that a test running beside it starts would otherwise
// hold the rules of that tool.
inline ProcessSnapshot ownProcessSnapshot() {
    const ProcessSnapshot all = ProcessEnumerator().snapshot(Timestamp::now(), true);
    std::vector<ProcessRecord> records = all.descendants(::getpid());
    if (const ProcessRecord* self = all[::getpid()]) records.push_back(*self);
    return ProcessSnapshot(all.takenAt, std::move(records), all.counters);
}

struct StorageHome {
    TempDir dir;
    std::string home;
    std::filesystem::path appSupport;
    ScopedEnvironment environment;

    StorageHome() {
        namespace fs = std::filesystem;
        fs::create_directories(dir / "home");
        home = fs::canonical(dir / "home").string();
        appSupport = dir / "support";
        fs::create_directories(appSupport);
        environment.set("HOME", home);
        for (auto name : DiskPaths::environmentNames)
            environment.unset(std::string(name));
        environment.unset("XDG_RUNTIME_DIR");
        environment.set("XDG_DATA_HOME", home + "/.local/share");
    }

    std::filesystem::path pipCache() const { return std::filesystem::path(home) / ".cache" / "pip"; }
    std::filesystem::path project() const { return std::filesystem::path(home) / "code" / "web"; }
    std::filesystem::path nodeModules() const { return project() / "node_modules"; }

    void fill() {
        writeBytes(pipCache() / "http-v2" / "a" / "blob", 1'300'000);
        writeBytes(project() / "package.json", 40);
        writeBytes(project() / "index.js", 40);
        writeBytes(nodeModules() / "left-pad" / "index.js", 1'200'000);
        ageTree(project(), 400);
    }
};

class DiskHarness {
  public:
    StorageHome home;
    ManualTimekeeper clock{Timestamp::now()};
    DiskScanner::DockerReader docker = [](std::stop_token) { return std::optional<DockerDiskUsage>(); };
    std::shared_ptr<TerminalService> terminal;
    std::shared_ptr<const LivenessProvider> liveness;
    std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe");
    std::unique_ptr<DiskState> disk;

    DiskHarness() { qtApp(); }
    ~DiskHarness() {
        if (disk) disk->shutdown();
    }

    DiskState::Setup setup() {
        DiskState::Setup s;
        s.appSupport = home.appSupport;
        s.executable = executable;
        s.homes = {home.home, home.home + "/.local/share", home.home + "/.config"};
        s.uid = static_cast<std::uint32_t>(::getuid());
        s.now = [this] { return clock.now(); };
        s.makeScanner = [this](LeftoverRuleSet rules) {
            return DiskScanner(std::move(rules), docker, nullptr);
        };
        s.terminal = terminal;
        s.liveness = liveness;
        return s;
    }

    // Made, with its cached scan read.
    DiskState& start() {
        disk = std::make_unique<DiskState>(setup());
        waitUntil([this] { return disk->cacheLoaded(); });
        return *disk;
    }

    // A scan of the home with an empty snapshot, waited for.
    bool scan() {
        disk->scan(DiskRules{}, ProcessSnapshot(clock.now(), {}));
        return waitUntil([this] { return !disk->scanning(); });
    }
};

// The fields announced while it lived, in order.
class DiskFieldLog {
  public:
    explicit DiskFieldLog(DiskState& state) {
        QObject::connect(&state, &DiskState::changed, &context_,
                         [this](DiskField f) { fields.push_back(f); });
    }
    std::vector<DiskField> fields;
    int count(DiskField f) const { return static_cast<int>(std::count(fields.begin(), fields.end(), f)); }

  private:
    QObject context_;
};

} // namespace havlorn::test
