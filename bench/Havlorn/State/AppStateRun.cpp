// Runs the real application state for the given seconds, then shuts it down
// and prints where its CPU time went: the GUI thread, the sampler's thread,
// the monitor's reads and everything else, from /proc/self/task, and the
// wake-ups per minute (voluntary context switches of every thread; the
// involuntary ones, which grow with the machine's load, apart). Start-up
// costs far more than a minute at rest, so the split is printed twice: for
// the whole run and for the settled part after the first 10 s (what the
// script's window sees).
// Not a Google Benchmark program: MonitorVersusBtop.sh runs it beside btop.
//   AppStateRun SECONDS [--watch] [--mcp] [--session]
//     (none)      at rest: the default interval, no watcher
//     --watch     the popover open (2 s passes) and one monitor watcher
//                 (2 s readings)
//     --mcp       the MCP server's inbox answered on every pass
//     --session   one agent session: a program named like an agent (a copy of
//                 sh) with a child, and one of its events in the inbox every
//                 10 s for the event loop to drain (the loop itself always runs)
// Run it with a temporary HOME: it writes the state's files there.
#include "Havlorn/State/AppState.h"
#include "HavlornLogic/agent-events/AgentEventInbox.h"
#include "HavlornCore/system/MallocArenas.h"
#include "HavlornCore/system/OpenFileLimit.h"

#include <QCoreApplication>
#include <QTimer>
#include <QUuid>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

using namespace havlorn;

namespace {

struct ThreadUse {
    double cpuSeconds = 0;
    long switches = 0;    // voluntary: the thread went to sleep and woke again
    long preemptions = 0; // involuntary: grow with the machine's load, not ours
};

// Per thread name: CPU seconds (utime + stime) and context switches.
std::map<std::string, ThreadUse> threadUse() {
    std::map<std::string, ThreadUse> use;
    const long hz = ::sysconf(_SC_CLK_TCK);
    const std::string self = std::to_string(::getpid());
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream statFile(task.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(statFile)), {});
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::string name = stat.substr(open + 1, close - open - 1);
        if (task.path().filename() == self) name = "GUI thread";
        std::istringstream rest(stat.substr(close + 2));
        std::string field;
        long utime = 0, stime = 0;
        for (int i = 3; rest >> field; ++i) {
            if (i == 14) utime = std::stol(field);
            if (i == 15) {
                stime = std::stol(field);
                break;
            }
        }
        std::ifstream statusFile(task.path() / "status");
        long switches = 0, preemptions = 0;
        for (std::string line; std::getline(statusFile, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                switches += std::stol(line.substr(line.find(':') + 1));
            if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                preemptions += std::stol(line.substr(line.find(':') + 1));
        }
        auto& u = use[name];
        u.cpuSeconds += static_cast<double>(utime + stime) / static_cast<double>(hz);
        u.switches += switches;
        u.preemptions += preemptions;
    }
    return use;
}

extern "C" char** environ;

// A stand-in agent session for the run: <dir>/claude (a copy of sh) running
// `sleep` as its child, in a process group of its own that goes at the end.
class FakeSession {
  public:
    FakeSession() {
        char folder[] = "/tmp/havlorn-appstaterun-XXXXXX";
        if (!::mkdtemp(folder)) return;
        dir_ = folder;
        const std::filesystem::path agent = dir_ / "claude";
        std::error_code error;
        std::filesystem::copy_file("/bin/sh", agent, error);
        if (error) return;
        posix_spawnattr_t attributes;
        ::posix_spawnattr_init(&attributes);
        ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        ::posix_spawnattr_setpgroup(&attributes, 0);
        const std::string path = agent.string();
        char arg0[] = "claude", dashC[] = "-c", script[] = "sleep 100000 & wait";
        char* args[] = {arg0, dashC, script, nullptr};
        if (::posix_spawn(&pid_, path.c_str(), nullptr, &attributes, args, environ) != 0) pid_ = -1;
        ::posix_spawnattr_destroy(&attributes);
    }
    ~FakeSession() {
        if (pid_ > 0) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (!dir_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(dir_, ignored);
        }
    }
    FakeSession(const FakeSession&) = delete;
    FakeSession& operator=(const FakeSession&) = delete;

    pid_t pid() const { return pid_; }
    const std::filesystem::path& folder() const { return dir_; }

  private:
    std::filesystem::path dir_;
    pid_t pid_ = -1;
};

} // namespace

int main(int argc, char** argv) {
    boundMallocArenas(); // as the application does
    raiseOpenFileLimit();
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    bool watch = false, mcp = false, session = false, wrong = seconds <= 0;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--watch") == 0)
            watch = true;
        else if (std::strcmp(argv[i], "--mcp") == 0)
            mcp = true;
        else if (std::strcmp(argv[i], "--session") == 0)
            session = true;
        else
            wrong = true;
    }
    if (wrong) {
        std::fprintf(stderr, "usage: AppStateRun SECONDS [--watch] [--mcp] [--session]\n");
        return 2;
    }
    std::unique_ptr<FakeSession> agent;
    if (session) {
        agent = std::make_unique<FakeSession>();
        if (agent->pid() <= 0) {
            std::fprintf(stderr, "AppStateRun: could not start the stand-in agent\n");
            return 1;
        }
    }
    auto state = std::make_unique<AppState>(AppStateServices::live(AppPaths::standard()));
    if (watch) {
        state->setPopoverOpen(true);
        state->monitor().addWatcher();
    }
    if (mcp) state->setMCPEnabled(true);
    QTimer events;
    if (agent) {
        const AgentEventInbox inbox(state->paths().appSupport);
        QObject::connect(&events, &QTimer::timeout, &app, [&agent, inbox] {
            const std::string id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
            try {
                inbox.append(AgentEvent(id, Timestamp::now(), "Claude Code", AgentEventKind::finished,
                                        std::string("Done"), agent->folder().string(), agent->pid()));
            } catch (const std::exception& e) {
                std::fprintf(stderr, "AppStateRun: no event written: %s\n", e.what());
            }
        });
        events.start(10'000);
    }
    std::map<std::string, ThreadUse> settledFrom;
    const int settleSeconds = seconds > 20 ? 10 : 0;
    if (settleSeconds > 0) QTimer::singleShot(settleSeconds * 1000, &app, [&] { settledFrom = threadUse(); });
    std::map<std::string, ThreadUse> totals;
    std::size_t lastSessions = 0;
    bool signatures = false;
    QTimer::singleShot(seconds * 1000, &app, [&] {
        lastSessions = state->sessions().size();
        signatures = state->signaturesLoaded();
        // Read before the pools go: their threads end with the shutdown.
        totals = threadUse();
        state->shutdown();
        app.quit();
    });
    const int code = app.exec();
    std::fprintf(stdout, "AppStateRun %s%s%s, %d s\n", watch ? "watched (2 s)" : "at rest",
                 mcp ? ", MCP on" : "", session ? ", one agent session with events" : "", seconds);
    std::fprintf(stdout, "  sessions seen at the end: %zu\n", lastSessions);
    if (!signatures) std::fprintf(stdout, "  no signatures loaded: no ghost or session work was measured\n");
    const auto print = [](const char* title, const std::map<std::string, ThreadUse>& use, double span) {
        double all = 0;
        long switches = 0, preemptions = 0;
        for (const auto& [name, u] : use) {
            all += u.cpuSeconds;
            switches += u.switches;
            preemptions += u.preemptions;
        }
        std::fprintf(stdout, "  %s, %.0f s: %.2f s of CPU (%.2f %% of a core)\n", title, span, all,
                     all / span * 100);
        for (const auto& [name, u] : use)
            if (u.cpuSeconds > 0 || u.switches > 0)
                std::fprintf(stdout, "    %-18s %6.2f s  %5.1f %%  %6.0f wake-ups a minute\n", name.c_str(),
                             u.cpuSeconds, all > 0 ? u.cpuSeconds / all * 100 : 0.0,
                             static_cast<double>(u.switches) * 60.0 / span);
        std::fprintf(stdout, "    wake-ups: %.0f a minute (and %.0f preemptions a minute)\n",
                     static_cast<double>(switches) * 60.0 / span,
                     static_cast<double>(preemptions) * 60.0 / span);
    };
    print("whole run", totals, seconds);
    if (!settledFrom.empty()) {
        // Threads are matched by name; a pool thread that ended is left out.
        std::map<std::string, ThreadUse> settled;
        for (const auto& [name, u] : totals) {
            const auto before = settledFrom.find(name);
            ThreadUse d = u;
            if (before != settledFrom.end()) {
                d.cpuSeconds -= before->second.cpuSeconds;
                d.switches -= before->second.switches;
                d.preemptions -= before->second.preemptions;
            }
            // A pool thread that ended in between can make a difference negative.
            d.cpuSeconds = std::max(d.cpuSeconds, 0.0);
            d.switches = std::max(d.switches, 0L);
            d.preemptions = std::max(d.preemptions, 0L);
            settled[name] = d;
        }
        print("settled (after the first 10 s)", settled, seconds - settleSeconds);
    }
    return code;
}
