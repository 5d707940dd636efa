// `havlorn disk scan`: scans the home folder afresh, as the storage window
// does (the settings' disk rules, tool lookups without a login shell, the
// kill log's last kills and disk-cache.json's live folders), and prints the
// disk-scan JSON document. It writes nothing into the home folder; the tools'
// answers are kept for a day in the runtime folder. Liveness comes from the user's
// processes, Havlorn's own left out. Progress goes to standard error only when
// that is a terminal. Ctrl-C stops the walks and prints what was measured so
// far, with "complete" false, and exits 130.
#include "cli/Command.h"
#include "cli/ToolSettings.h"

#include "HavlornCore/cli-output/CLIOutputDisk.h"
#include "HavlornCore/control/KillLog.h"
#include "HavlornCore/desktop/DesktopIndex.h"
#include "HavlornCore/disk/DiskCache.h"
#include "HavlornCore/disk/DiskScanner.h"
#include "HavlornCore/disk/RealHome.h"
#include "HavlornCore/disk/RunningApps.h"
#include "HavlornCore/process/ProcessEnumerator.h"
#include "HavlornCore/process/linux/ProcFsProcessTable.h"
#include "HavlornCore/protection/HavlornPrograms.h"
#include "HavlornCore/settings/JSONStore.h"
#include "HavlornLogic/foundation/ProgramFiles.h"
#include "HavlornLogic/foundation/Text.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <exception>
#include <iostream>
#include <stop_token>
#include <thread>

namespace havlorn::cli {

namespace {

constexpr int kExitInterrupted = 130;

constexpr std::string_view kUsage =
    "usage: havlorn disk scan\n"
    "\n"
    "Measures the space developer tools, coding agents and projects take in your\n"
    "home folder and prints it as JSON: every folder found with its rule, safety,\n"
    "sizes, reasons and the command that would clean it, totals per safety level,\n"
    "context folders and places not scanned. Nothing is cleaned, and nothing is\n"
    "written into your home folder: the developer tools asked where their caches\n"
    "are run in a private folder, and their answers are kept for a day in\n"
    "$XDG_RUNTIME_DIR/havlorn.\n"
    "\n"
    "The disk rules of settings.json apply (exclusions, extra roots, protected\n"
    "paths, walkers). Ctrl-C stops the scan and prints the partial result.\n"
    "\n"
    "The rule file is $HAVLORN_LEFTOVERS, else <prefix>/share/havlorn/leftovers.json,\n"
    "else leftovers.json beside the havlorn program.";

int usageError(std::string_view problem) {
    std::cerr << "havlorn disk: " << text::terminalSafe(problem) << "\n" << kUsage << "\n";
    return kExitUsage;
}

// Waits for SIGINT on its own thread (the signal is blocked everywhere else)
// and turns it into a stop request.
class InterruptWatcher {
  public:
    InterruptWatcher() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        ::pthread_sigmask(SIG_BLOCK, &set_, &previous_);
        thread_ = std::thread([this] {
            const timespec tick{0, 100'000'000};
            while (!done_.load()) {
                if (::sigtimedwait(&set_, nullptr, &tick) == SIGINT) {
                    stop_.request_stop();
                    return;
                }
            }
        });
    }
    ~InterruptWatcher() {
        done_.store(true);
        thread_.join();
        ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    InterruptWatcher(const InterruptWatcher&) = delete;
    InterruptWatcher& operator=(const InterruptWatcher&) = delete;

    std::stop_token token() const { return stop_.get_token(); }

  private:
    sigset_t set_{};
    sigset_t previous_{};
    std::stop_source stop_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// One look at the table, for what the guard reads: the user's processes'
// names, paths, arguments and working folders (no environment or memory, no
// files kept open for a next pass).
LivenessInput liveness(std::uint32_t uid) {
    auto config = ProcessTableConfig::forCurrentUser();
    config.keepFilesOpen = false;
    auto table = std::make_shared<ProcFsProcessTable>(config);
    ProcessEnumerator enumerator(table);
    ProcessSnapshot snapshot = enumerator.snapshot(
        Timestamp::now(), SnapshotReads{.details = true, .environment = false, .memory = false});
    const HavlornPrograms own = HavlornPrograms::forRunningProgram();
    std::erase_if(snapshot.processes, [&](const auto& entry) { return own.contains(entry.second.path); });
    const DesktopIndex index = DesktopIndex::build(DesktopIndex::standardFolders());
    auto apps = runningApps(snapshot, uid, own, appUnitDesktopIDs(*table, index));
    return LivenessInput(snapshot, std::move(apps), uid);
}

int runScan() {
    InterruptWatcher interrupt; // before any thread starts, so all inherit the blocked SIGINT
    std::optional<LeftoverRuleSet> ruleSet;
    try {
        ruleSet = LeftoverRuleSet::load(programFiles::runningProgram());
    } catch (const std::exception& error) {
        std::cerr << "havlorn disk: cannot load the disk rules: " << text::terminalSafe(error.what())
                  << "\nSet HAVLORN_LEFTOVERS to the path of a leftovers.json.\n";
        return kExitFailure;
    }
    RealHomes homes;
    try {
        homes = RealHomes::live();
    } catch (const std::exception& error) {
        std::cerr << "havlorn disk: " << text::terminalSafe(error.what()) << "\n";
        return kExitFailure;
    }

    const JSONStore store(JSONStore::defaultDirectory());
    const HavlornSettings settings = readSettings(store, "disk");
    const DiskCache saved = DiskCache::load(store);
    DiskCache cache;
    cache.lastSeenLive = saved.lastSeenLive;
    const auto kills = KillLog(store.directory()).lastKills(homes.home);
    const auto uid = static_cast<std::uint32_t>(::getuid());
    const LivenessInput input = liveness(uid);

    const DiskScanOptions options(homes.home, settings.disk, true, {}, 1'000'000, Timestamp::now(), kills);
    DiskScanner::ProgressReport progress;
    if (::isatty(STDERR_FILENO)) {
        progress = [](const DiskScanProgress& p) {
            std::cerr << "\r\033[K" << p.itemsFound << " found, " << p.bytesSoFar / 1'000'000
                      << " MB: " << text::terminalSafe(p.root) << std::flush;
        };
    }
    const DiskScanner scanner = DiskScanner::live(std::move(*ruleSet));
    const DiskScanResult result = scanner.scan(options, input, cache, progress, interrupt.token());
    if (progress) std::cerr << "\r\033[K" << std::flush;

    std::cout << CLIOutput::encode(CLIOutput::diskScan(result)) << "\n";
    std::cout.flush();
    if (!std::cout) return kExitFailure;
    return interrupt.token().stop_requested() ? kExitInterrupted : kExitOK;
}

int runDisk(const std::vector<std::string>& args) {
    if (args.empty()) return usageError("missing subcommand");
    if (args[0] == "--help" || args[0] == "-h") {
        std::cout << kUsage << "\n";
        return kExitOK;
    }
    if (args[0] != "scan") return usageError("unknown subcommand '" + args[0] + "'");
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            std::cout << kUsage << "\n";
            return kExitOK;
        }
        return usageError("unknown argument '" + args[i] + "'");
    }
    return runScan();
}

const CommandRegistrar registrar({"disk", "measure developer-tool disk space in your home (scan, JSON)",
                                  &runDisk, kUsage});

} // namespace

} // namespace havlorn::cli
