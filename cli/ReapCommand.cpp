// `havlorn reap`: quits the ghosts the reaper rules allow, from the tool.
//   reap [--dry-run] [--quiet]             ghosts of the rules' minimum age
//   reap --agent NAME [--dry-run] [--quiet] ghosts that agent left, any age
//   reap --session PID --after-exit [--quiet]
//       Claude Code's SessionEnd hook: detaches, waits (bounded) for the
//       session to end plus the session grace, then quits what it left.
// Without --dry-run the first week after the application's first run is a
// dry run; with no first-run file every reap from the tool is a dry run.
// --quiet prints nothing and always exits 0 (hooks must never fail).
#include "cli/Command.h"

#include "HavlornCore/settings/JSONStore.h"
#include "HavlornCore/process/ProcessEnumerator.h"
#include "HavlornCore/devservices/RepoResolver.h"
#include "HavlornCore/ports/SocketScanner.h"
#include "HavlornCore/ghosts/GhostClassifier.h"
#include "HavlornCore/ghosts/GhostScanner.h"
#include "HavlornCore/protection/HavlornPrograms.h"
#include "HavlornCore/protection/ProtectedRulesLoader.h"
#include "HavlornCore/reaper/Reaper.h"
#include "HavlornCore/reaper/SessionExit.h"
#include "HavlornCore/settings/SettingsFile.h"
#include "HavlornLogic/foundation/Folders.h"
#include "HavlornLogic/foundation/Text.h"

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <thread>
#include <unicode/unistr.h>

namespace havlorn::cli {
namespace {

namespace fs = std::filesystem;

// How long a session-end waiter waits for the agent to exit: the hook may
// fire while the agent goes on (a cleared conversation), and then its
// children are no ghosts anyway.
constexpr double kSessionWaitLimit = 300.0;

constexpr const char* kUsage =
    "usage: havlorn reap [--dry-run] [--quiet] [--agent NAME] [--session PID --after-exit]\n"
    "  Quits left-behind processes as the reaper rules allow and logs each one.\n"
    "  --dry-run           only list and log what would be quit\n"
    "  --agent NAME        what that agent left behind (Codex, Gemini CLI, Cursor…), of any age\n"
    "  --session PID --after-exit\n"
    "                      wait in the background for that agent session to end, then quit\n"
    "                      what it left behind after the session grace\n"
    "  --quiet             print nothing; always exit 0\n"
    "  Until Havlorn has run for a week (or the reaper's dry-run switch is set to off), and\n"
    "  whenever Havlorn has never been started, every reap from here is a dry run.\n";

struct Options {
    bool dryRun = false;
    bool quiet = false;
    bool afterExit = false;
    std::optional<std::string> agent;
    std::optional<std::int32_t> session;
};

std::optional<Options> parse(const std::vector<std::string>& args) {
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--dry-run")
            o.dryRun = true;
        else if (a == "--quiet")
            o.quiet = true;
        else if (a == "--after-exit")
            o.afterExit = true;
        else if (a == "--agent" && i + 1 < args.size() && !args[i + 1].empty())
            o.agent = args[++i];
        else if (a == "--session" && i + 1 < args.size()) {
            const std::string& v = args[++i];
            std::int32_t pid = 0;
            auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), pid);
            if (ec != std::errc() || p != v.data() + v.size() || pid <= 0) return std::nullopt;
            o.session = pid;
        } else
            return std::nullopt;
    }
    if (o.session.has_value() != o.afterExit) return std::nullopt;
    if (o.session && o.agent) return std::nullopt;
    return o;
}

std::string lower(const std::string& s) {
    std::string out;
    icu::UnicodeString::fromUTF8(s).foldCase().toUTF8String(out);
    return out;
}

// The wrappers' words against the signatures' agent names.
bool namesAgent(const Origin& origin, const std::string& wanted) {
    const auto agent = origin.agentName();
    if (!agent) return false;
    const std::string a = lower(*agent), w = lower(wanted);
    if (a == w) return true;
    if (w == "cursor" && a == "cursor agent") return true;
    if (w == "gemini" && a == "gemini cli") return true;
    return false;
}

fs::path ownExecutable() {
    std::error_code ec;
    auto path = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : path;
}

class ReapRun {
  public:
    ReapRun()
        : appSupport_(JSONStore::defaultDirectory()), store_(appSupport_), settingsFile_(store_),
          settings_(settingsFile_.readOrDefaults()), sockets_(static_cast<std::uint32_t>(::getuid())),
          scanner_(GhostScanner::loadEngine(ownExecutable()), store_), protection_(store_),
          repos_(folders::homeDirectory().string()) {
        protection_.load();
        context_.currentUID = static_cast<std::uint32_t>(::getuid());
        context_.ownPID = static_cast<std::int32_t>(::getpid());
        context_.ownPrograms = HavlornPrograms::forRunningProgram();
    }

    const HavlornSettings& settings() const { return settings_; }
    const fs::path& appSupport() const { return appSupport_; }
    const ProtectedRulesLoader& protection() const { return protection_; }

    bool dryRun(bool forced, Timestamp now) const {
        return forced || settings_.reaper.isDryRun(settingsFile_.firstRunDate(), now);
    }

    ProcessSnapshot snapshot() { return enumerator_.snapshot(Timestamp::now(), /*details=*/true); }

    // Ghosts of the snapshot with their ports and repositories (so the user's
    // port and repository rules protect them here too); observing it also
    // records the live trees' ancestry in memory for a later scan.
    std::vector<Ghost> ghosts(const ProcessSnapshot& snapshot) {
        auto report = scanner_.scan(snapshot, protection_.list(), context_, settings_.ghostMinimumAge);
        std::unordered_map<std::int32_t, std::vector<std::uint16_t>> ports;
        for (const auto& l : sockets_.scan(snapshot))
            ports[l.identity.pid] = l.ports;
        for (auto& g : report.ghosts) {
            g.ports = g.memberPorts(ports);
            if (g.root.cwd) g.repo = repos_.resolve(*g.root.cwd, snapshot.takenAt);
        }
        return report.ghosts;
    }

    std::optional<ProcessRecord> agentRoot(std::int32_t pid, const ProcessSnapshot& snapshot) const {
        return scanner_.agentRoot(pid, snapshot);
    }

    ReapResult reap(std::vector<Ghost> ghosts, const ProcessSnapshot& snapshot, ReapTrigger trigger,
                    bool dryRun, std::optional<double> minimumAge) {
        Reaper reaper(TreeKiller::system(protection_.list(), context_), KillLog(appSupport_),
                      KillOptions(settings_.gracePeriod));
        Reaper::Run run;
        run.ghosts = std::move(ghosts);
        run.snapshot = &snapshot;
        run.trigger = trigger;
        run.rules = settings_.reaper;
        run.dryRun = dryRun;
        run.now = Timestamp::now();
        run.minimumAgeOverride = minimumAge;
        run.logAs = KillLogEntry::Trigger::cli;
        return reaper.run(run);
    }

  private:
    fs::path appSupport_;
    JSONStore store_;
    SettingsFile settingsFile_;
    HavlornSettings settings_;
    ProcessEnumerator enumerator_;
    SocketScanner sockets_;
    GhostScanner scanner_;
    ProtectedRulesLoader protection_;
    RepoResolver repos_;
    ProtectionContext context_;
};

void print(const ReapResult& result) {
    if (result.ghosts.empty()) {
        std::cout << (result.dryRun ? "Nothing would be reaped.\n" : "Nothing to reap.\n");
        return;
    }
    std::cout << (result.dryRun ? "Would reap (dry run, logged):\n" : "Reaped:\n");
    for (std::size_t i = 0; i < result.ghosts.size(); ++i) {
        const Ghost& g = result.ghosts[i];
        std::string line =
            "  " + text::formatInt(g.root.pid()) + "  " + g.label + "  (" + g.origin.label() + ")";
        if (!result.dryRun && i < result.reports.size()) {
            const auto& s = result.reports[i].status;
            line += s.kind() == KillReport::Status::Kind::done      ? ": stopped"
                    : s.kind() == KillReport::Status::Kind::partial ? ": partly stopped"
                                                                    : ": refused";
        }
        std::cout << line << "\n";
    }
    if (result.dryRun)
        std::cout << "Would free " << text::formatUInt(result.wouldFree() / 1'000'000) << " MB.\n";
    else
        std::cout << "Stopped " << result.caught() << " of " << result.ghosts.size() << ", freed "
                  << text::formatUInt(result.freedBytes() / 1'000'000) << " MB.\n";
}

int sessionEnd(const Options& o) {
    ReapRun live;
    const auto first = live.snapshot();
    const ProcessRecord* given = first[*o.session];
    if (!given) return kExitOK; // already gone: nothing to wait for
    const ProcessRecord root = live.agentRoot(*o.session, first).value_or(*given);

    // Remember the live tree's ancestry while the hook still holds the agent:
    // once detached, the agent may exit before a later look sees its tree.
    (void)live.ghosts(first);
    if (!SessionExit::detach()) return kExitOK; // the hook returns now
    auto lock = SessionExit::tryLock(live.appSupport() / "reap-waiters", root.identity);
    if (!lock) return kExitOK; // another waiter has this session
    if (SessionExit::waitForExit(root.identity, kSessionWaitLimit) != SessionExit::Wait::exited)
        return kExitOK;
    const double grace = live.settings().reaper.sessionGrace;
    if (std::isfinite(grace) && grace > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(std::min(grace, 86400.0)));
    const bool dryRun = live.dryRun(o.dryRun, Timestamp::now());
    if (!dryRun && live.protection().mustRefuseStopping()) return kExitOK;
    const auto after = live.snapshot();
    live.reap(live.ghosts(after), after, ReapTrigger::sessionEnd(root.identity), dryRun, std::nullopt);
    return kExitOK;
}

int runReap(const std::vector<std::string>& args) {
    bool quiet = std::find(args.begin(), args.end(), "--quiet") != args.end();
    const auto options = parse(args);
    if (!options) {
        if (quiet) return kExitOK;
        std::cerr << kUsage;
        return kExitUsage;
    }
    try {
        if (options->session) return sessionEnd(*options);
        ReapRun live;
        const auto now = Timestamp::now();
        const bool dryRun = live.dryRun(options->dryRun, now);
        if (!dryRun && live.protection().mustRefuseStopping()) {
            if (!quiet) std::cerr << ProtectedRulesLoader::refusalMessage() << "\n";
            return quiet ? kExitOK : kExitFailure;
        }
        const auto snapshot = live.snapshot();
        auto ghosts = live.ghosts(snapshot);
        std::optional<double> minimumAge;
        if (options->agent) {
            std::erase_if(ghosts, [&](const Ghost& g) { return !namesAgent(g.origin, *options->agent); });
            minimumAge = 0.0;
        }
        const auto result = live.reap(std::move(ghosts), snapshot, ReapTrigger::cli(), dryRun, minimumAge);
        if (!quiet) print(result);
        return kExitOK;
    } catch (const std::exception& e) {
        if (quiet) return kExitOK;
        std::cerr << "havlorn reap: " << e.what() << "\n";
        return kExitFailure;
    }
}

const CommandRegistrar registrar({"reap", "quit left-behind processes as the reaper rules allow", &runReap,
                                  kUsage});

} // namespace
} // namespace havlorn::cli
