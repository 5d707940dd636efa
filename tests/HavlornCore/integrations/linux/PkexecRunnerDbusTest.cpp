// The real pkexec against a polkit authority played by python3-dbusmock. pkexec
// ignores DBUS_SYSTEM_BUS_ADDRESS, so a child enters a mount namespace of its
// own and puts a private bus at the system bus's socket path; nothing outside
// that child sees it.
#include "HavlornCore/integrations/CLIInstaller.h"
#include "HavlornCore/integrations/IntegrationTestSupport.h"
#include "HavlornCore/integrations/linux/PkexecRunner.h"
#include "HavlornCore/support/ContinuousIntegration.h"
#include "common/PrivateUser.h"
#include "common/TestTime.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>

#include <chrono>
#include <cstdlib>
#include <thread>

using namespace havlorn;
using namespace havlorn::testing;
namespace fs = std::filesystem;

namespace {

// Must differ from the step numbers 1 to 8 that checkInNamespace returns, since the parent tells a
// missing setup from a failed check by this exit code alone.
constexpr int kCannotStart = 90;
const std::map<std::string, std::string> kEnv{{"PATH", "/usr/bin:/bin"}, {"HOME", "/root"}};

// The bus and the authority as a user of `work`: the bus reads no caller's
// service folders, the mock no caller's home.
pid_t spawnQuiet(std::vector<std::string> argv, const fs::path& work) {
    // Has to live until posix_spawn returns, because environment.get() is passed to it below.
    test::ExecEnvironment environment(
        test::privateUserEnvironment(work / "service-home", work / "service-run"));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // posix_spawn takes a null-terminated array of mutable pointers. These point into argv, which
    // was taken by value and stays unchanged until the call is over.
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn reports failure through its return value, and pid is then reset to -1 so that
    // callers have one value to test.
    if (::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environment.get()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Succeeds once the bus accepts connections and the authority has claimed its name and answers a
// property request, so this one call covers the readiness of both processes.
bool authorityAnswers() {
    return runProcess({"/usr/bin/dbus-send", "--system", "--print-reply", "--dest=org.freedesktop.PolicyKit1",
                       "/org/freedesktop/PolicyKit1/Authority", "org.freedesktop.DBus.Properties.GetAll",
                       "string:org.freedesktop.PolicyKit1.Authority"},
                      kEnv)
               .exitCode == 0;
}

// Runs in the forked child; its return value is the child's exit code.
int checkInNamespace(const fs::path& work) {
    // pkexec's own complaints about the stand-in authority go to a log.
    const int log = ::open((work / "pkexec.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Programs started from here on inherit descriptor 2, which is how pkexec's messages reach the
    // log the parent prints. The services from spawnQuiet replace it with /dev/null.
    if (log >= 0) ::dup2(log, 2);
    // The new namespace must exist before any mount is made, or the mounts below would land in the
    // one the rest of the system uses.
    if (::unshare(CLONE_NEWNS) != 0) return kCannotStart;
    // A new mount namespace can still share propagation with its parent. Making the whole tree
    // private first keeps the tmpfs below from appearing outside this process.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return kCannotStart;
    // A mount needs an existing target. The tmpfs then covers whatever the folder held, including
    // a real bus socket, so the private daemon can bind that path.
    fs::create_directories("/run/dbus");
    if (::mount("none", "/run/dbus", "tmpfs", 0, nullptr) != 0) return kCannotStart;

    // --nofork keeps the daemon under the pid returned here, so stop() can signal and reap it. The
    // --address option puts a session-type bus at the path where clients look for the system bus.
    const pid_t bus = spawnQuiet(
        {"/usr/bin/dbus-daemon", "--session", "--nofork", "--address=unix:path=/run/dbus/system_bus_socket"},
        work);
    const pid_t authority =
        spawnQuiet({"/usr/bin/python3", "-m", "dbusmock", "--system", "--template", "polkitd"}, work);
    // Ends both services and waits until no child is left, then passes the code through so that
    // every exit can be written as return stop(n). The checks for a positive pid matter: kill with
    // -1 would signal every process this one is permitted to signal.
    const auto stop = [&](int code) {
        if (authority > 0) ::kill(authority, SIGTERM);
        if (bus > 0) ::kill(bus, SIGTERM);
        while (::waitpid(-1, nullptr, 0) > 0) {
        }
        return code;
    };
    if (bus < 0 || authority < 0) return stop(kCannotStart);
    // The services start asynchronously, so the authority is polled every 100 ms for up to 60
    // seconds before pkexec is tried.
    const bool up =
        test::waitUntil(authorityAnswers, std::chrono::seconds(60), std::chrono::milliseconds(100));
    if (!up) return stop(kCannotStart);

    // Both installer paths below contain a space, so the admin commands have to carry each path as
    // a single word.
    PkexecRunner runner;
    // The authority refuses: pkexec's "not authorized" is a cancelled run.
    const CLIInstaller installer((work / "app dir/havlorn").string(), (work / "system bin").string());
    // pkexec exits with 127 when authorization is not obtained. The missing file then shows that
    // touch did not run, which the exit code alone would not prove.
    if (runner.run({"/usr/bin/touch", (work / "refused").string()}) != 127) return stop(1);
    if (fs::exists(work / "refused")) return stop(2);
    if (CLIInstaller::runAsAdmin(installer.adminInstallCommand(), runner)) return stop(3);
    if (installer.state() != CLIInstaller::State::notInstalled()) return stop(4);

    // Tells the mock to grant the action pkexec asks for. If this call fails, the authorized half
    // cannot be tested, so it counts as a setup problem and not as a failed step.
    if (runProcess({"/usr/bin/dbus-send", "--system", "--print-reply", "--dest=org.freedesktop.PolicyKit1",
                    "/org/freedesktop/PolicyKit1/Authority", "org.freedesktop.DBus.Mock.SetAllowed",
                    "array:string:org.freedesktop.policykit.exec"},
                   kEnv)
            .exitCode != 0)
        return stop(kCannotStart);
    // Install comes before remove because step 7 needs what step 5 put in place. The state is read
    // after each, so a command that reports success without changing anything is still caught.
    if (!CLIInstaller::runAsAdmin(installer.adminInstallCommand(), runner)) return stop(5);
    if (installer.state() != CLIInstaller::State::installed()) return stop(6);
    if (!CLIInstaller::runAsAdmin(installer.adminRemoveCommand(), runner)) return stop(7);
    if (installer.state() != CLIInstaller::State::notInstalled()) return stop(8);
    return stop(0);
}

TEST(PkexecRunnerDbusTest, RealPkexecRunsTheVectorsOnlyWhenAuthorized) {
    for (const char* program : {"/usr/bin/pkexec", "/usr/bin/dbus-daemon", "/usr/bin/dbus-send"}) {
        if (!fs::exists(program)) {
            HAVLORN_SKIP_OR_FAIL(program << " is not installed (scripts/setup installs it)");
        }
    }
    TempDir work;
    fs::permissions(work.path(), fs::perms::all);
    // Namespace changes apply to the calling process, so they are made in a child and the test
    // runner keeps its own view of the file system.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // _exit skips exit handlers and the flushing of stdio buffers copied by fork, so the child
    // cannot repeat output or cleanup that belongs to the parent.
    if (pid == 0) ::_exit(checkInNamespace(work.path()));
    int status = 0;
    // A signal can interrupt the wait before the child ends. Retrying on EINTR keeps status from
    // being read while it is still unset.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal has no exit code, so it fails here before WEXITSTATUS is used.
    ASSERT_TRUE(WIFEXITED(status));
    const int code = WEXITSTATUS(status);
    if (code == kCannotStart) {
        HAVLORN_SKIP_OR_FAIL(
            "could not start the private bus and polkit authority (needs root and mount namespaces)");
    }
    // The code names the step that stopped the run. For example, 5 means the authorized install
    // returned false, and 6 means it returned true but the state was not installed.
    EXPECT_EQ(code, 0) << "step " << code << " of the check failed; pkexec said:\n"
                       << readFile(work / "pkexec.log").value_or("");
}

} // namespace
