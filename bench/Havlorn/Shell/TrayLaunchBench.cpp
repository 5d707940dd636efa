// From starting Havlorn to its RegisterStatusNotifierItem call at the
// StatusNotifierWatcher, with 10,000 lines in the kill log: how soon a tray
// icon appears after login. Runs on its own Xvfb and session bus with the
// dbusmock watcher of the tests; each iteration starts the Release program,
// waits for the call in the watcher's log and ends it with SIGTERM.
// Target: at most 1 s.
#include "HavlornCore/control/KillLog.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace havlorn;
namespace fs = std::filesystem;

namespace {

// Starts argv with the extra variables; output to `log` (or a pipe on fd 3 when `pipeFd` is given).
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra, const fs::path& log,
            int* pipeFd = nullptr) {
    int fds[2] = {-1, -1};
    // Close-on-exec keeps both pipe ends out of the started program; the dup2 copy on descriptor 3
    // does not carry that flag, so it alone is passed on.
    if (pipeFd && ::pipe2(fds, O_CLOEXEC) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ::dup2(out, 1);
        ::dup2(out, 2);
        if (pipeFd) ::dup2(fds[1], 3);
        // putenv keeps the pointer instead of copying, which holds here because the strings of
        // `extra` stay alive until execvp replaces the process.
        for (const auto& e : extra)
            ::putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    // The parent has to drop its write end, or readLine would get no end-of-file from a child that
    // dies silently and would sit out its timeout.
    if (pipeFd) {
        ::close(fds[1]);
        *pipeFd = fds[0];
    }
    return pid;
}

// Takes over `fd` and closes it. The 30 s limit applies to each byte, not to the whole line;
// timeout, end-of-file and error all end the loop, so an empty result means that nothing arrived.
std::string readLine(int fd) {
    std::string line;
    pollfd p{fd, POLLIN, 0};
    char c = 0;
    while (::poll(&p, 1, 30'000) > 0 && ::read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    ::close(fd);
    return line;
}

// Reads the file afresh on every call; one that does not exist yet counts as 0.
std::size_t countIn(const fs::path& file, const std::string& word) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    std::size_t n = 0;
    for (auto at = s.find(word); at != std::string::npos; at = s.find(word, at + 1))
        ++n;
    return n;
}

// The negative pid signals the whole group that spawn's child leads, helpers included. Pids of 0
// or less must be turned away: with -1, kill would address process 1 and waitpid any child.
void stop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(-pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

struct Desktop {
    fs::path root;
    pid_t xvfb = -1, bus = -1, watcher = -1;
    std::vector<std::string> env;
    std::string problem;

    Desktop() {
        char pattern[] = "/tmp/havlorn-launch-XXXXXX";
        root = ::mkdtemp(pattern);
        for (const char* sub : {"home", "config", "data", "run"})
            fs::create_directories(root / sub);
        fs::permissions(root / "run", fs::perms::owner_all);
        int fd = -1;
        // Xvfb picks a free display itself and writes its number to descriptor 3, so a reply of
        // "99" becomes DISPLAY=:99 below. Reading the line also waits until the server is up.
        xvfb =
            spawn({"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0", "1280x800x24"},
                  {}, root / "xvfb.log", &fd);
        const std::string display = readLine(fd);
        bus = spawn({"dbus-daemon", "--session", "--nofork", "--print-address=3"}, {}, root / "bus.log", &fd);
        const std::string address = readLine(fd);
        // Returning normally, not throwing, lets the destructor run and stop whichever process did
        // start; `watcher` is still -1 then, which stop skips.
        if (display.empty() || address.empty()) {
            problem = "Xvfb or dbus-daemon did not start";
            return;
        }
        env = {"DISPLAY=:" + display,
               "DBUS_SESSION_BUS_ADDRESS=" + address,
               "QT_QPA_PLATFORM=xcb",
               "QT_XCB_GL_INTEGRATION=none",
               "HOME=" + (root / "home").string(),
               "XDG_CONFIG_HOME=" + (root / "config").string(),
               "XDG_DATA_HOME=" + (root / "data").string(),
               "XDG_RUNTIME_DIR=" + (root / "run").string()};
        watcher =
            spawn({"/usr/bin/python3", "-m", "dbusmock", "--session", "--logfile",
                   (root / "watcher-calls.log").string(), "--template",
                   std::string(HAVLORN_SOURCE_DIR) + "/tests/fixtures/dbusmock/status_notifier_watcher.py"},
                  env, root / "watcher.log");
        // Waits up to 30 s (300 × 100 ms) for the watcher to create its log.
        for (int i = 0; i < 300 && !fs::exists(root / "watcher-calls.log"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));

        KillLog log(root / "data" / "Havlorn");
        std::vector<KillLogEntry> entries;
        const auto now = Timestamp::now();
        // One entry a minute going back from now, so the last is just under seven days old.
        for (int i = 0; i < 10'000; ++i) {
            KillLogEntry e;
            e.time = now - i * 60.0;
            e.pid = 1000 + i;
            e.command = "node server.js";
            e.freedBytes = 1 << 20;
            e.signal = "SIGTERM";
            e.result = "stopped";
            entries.push_back(std::move(e));
        }
        log.append(entries);
    }
    // Clients go before the servers they use, and the folder last, since the processes log into
    // it.
    ~Desktop() {
        stop(watcher);
        stop(bus);
        stop(xvfb);
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

void LaunchToTrayRegistration(benchmark::State& state) {
    Desktop desktop;
    if (!desktop.problem.empty()) {
        state.SkipWithError(desktop.problem.c_str());
        return;
    }
    const fs::path calls = desktop.root / "watcher-calls.log";
    for (auto _ : state) {
        // The log grows across iterations, so a launch is recognised by a rise: if earlier ones
        // left 1 match, this one waits for 2.
        const std::size_t before = countIn(calls, "RegisterStatusNotifierItem");
        const auto start = std::chrono::steady_clock::now();
        const pid_t app = spawn({HAVLORN_APP_PATH}, desktop.env, desktop.root / "app.log");
        bool registered = false;
        while (!registered && std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
            registered = countIn(calls, "RegisterStatusNotifierItem") > before;
            if (!registered) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Taken before stop, so the program's shutdown is not part of the figure.
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        stop(app);
        if (!registered) {
            state.SkipWithError("no registration within 60 s");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

} // namespace

// Manual time reports only what SetIterationTime receives, leaving out the first count and the
// shutdown; the fixed count limits the run to five launches on one desktop.
BENCHMARK(LaunchToTrayRegistration)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
