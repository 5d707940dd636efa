// Opening a cleanup script in a real terminal: xterm on a private Xvfb
// display, from a home folder whose name has a space.
#include "HavlornCore/cleanup/CleanupScript.h"
#include "HavlornCore/support/ContinuousIntegration.h"
#include "HavlornCore/support/TrashTestSupport.h"
#include "HavlornCore/support/Xvfb.h"
#include "common/TestTime.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

namespace havlorn {
namespace {

namespace fs = std::filesystem;

// One process as read from /proc. The kernel separates arguments in cmdline with NUL bytes, and
// they stay in the string, so comparisons below have to count them in.
struct ProcInfo {
    pid_t pid;
    pid_t ppid;
    std::string comm;
    std::string cmdline;
};

// Takes one snapshot of the process table. Processes can exit while the directory is walked, so an
// entry whose stat text holds no closing parenthesis is left out instead of failing the test.
std::vector<ProcInfo> processes() {
    std::vector<ProcInfo> out;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        // Process folders have purely numeric names; entries such as "self" or "meminfo" stop
        // here, which also keeps std::stoi from throwing on them.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = test::readFileOrEmpty(e.path().string() + "/stat");
        // The command name may itself hold spaces and parentheses, so the last ')' ends it. For
        // "12 (a) b) S 1" the name is "a) b".
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        ProcInfo p{std::stoi(name), 0, stat.substr(stat.find('(') + 1, close - stat.find('(') - 1), {}};
        // Skips the ')' and the space after it, so the first word read is the state and the second
        // the parent's pid.
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        rest >> state >> p.ppid;
        p.cmdline = test::readFileOrEmpty(e.path().string() + "/cmdline");
        out.push_back(p);
    }
    return out;
}

// The script halts at its "Press Return" prompt, which keeps bash alive long enough to be found in
// /proc. The stub step is never reached because no test here sends a Return.
std::string writeWaitingScript(const test::TempDir& dir) {
    CleanupPlan p;
    p.home = (dir / "home dir").string();
    DiskItem i;
    i.label = "stub";
    p.steps = {{i, CleanupStep::Action::toolCommand, std::vector<std::string>{"/bin/true"}, std::nullopt,
                std::nullopt, 600}};
    return CleanupScript::write(p, (dir / "home dir/.local/share/Havlorn/cleanup").string(),
                                Timestamp::now());
}

TEST(CleanupScriptGuiTest, theScriptRunsInBashUnderTheTerminal) {
    test::Xvfb x;
    if (x.display().empty()) {
        HAVLORN_SKIP_OR_FAIL("Xvfb did not start");
    }
    test::TempDir dir;
    const std::string script = writeWaitingScript(dir);
    ::setenv("DISPLAY", x.display().c_str(), 1);
    // The words go in front of the script's own command; xterm runs whatever follows -e.
    SystemTerminal xterm({"/usr/bin/xterm", "-e"});
    ASSERT_TRUE(CleanupScript::openInTerminal(script, xterm));

    const std::string name = fs::path(script).filename().string();
    std::optional<ProcInfo> term, bash;
    // Starting xterm and then bash takes a while, so the process table is polled until bash shows
    // up or 60 seconds pass. A terminal found in one round is kept for the next.
    for (const test::Deadline deadline(std::chrono::seconds(60)); !bash && !deadline.passed();) {
        const auto all = processes();
        for (const auto& p : all)
            if (p.ppid == ::getpid() && p.comm == "xterm") term = p;
        // Bash has to be a child of that very xterm and carry the script's name in its arguments.
        // The length 10 covers the nine characters of "/bin/bash" plus the NUL, so a longer
        // program name with the same beginning does not match.
        if (term)
            for (const auto& p : all)
                if (p.ppid == term->pid && p.cmdline.starts_with(std::string("/bin/bash\0", 10)) &&
                    p.cmdline.find(name) != std::string::npos)
                    bash = p;
        if (!bash) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Fatal on purpose: the pid of the terminal is dereferenced in the clean-up below even when
    // bash was not found.
    ASSERT_TRUE(term);
    EXPECT_TRUE(bash) << "no bash running " << name << " under xterm";
    if (bash) {
        // The shell has to start in the folder that holds the script, not in the test's own
        // working directory.
        EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(bash->pid) + "/cwd"),
                  fs::path(script).parent_path());
        ::kill(bash->pid, SIGKILL);
    }
    ::kill(term->pid, SIGKILL); // reaped by the terminal service's waiter
    ::unsetenv("DISPLAY");
}

// The script file is valid in both cases, so each false comes from the terminal: first xterm with
// neither an X nor a Wayland display to open, then a program that does not exist.
TEST(CleanupScriptGuiTest, noDisplayGivesFalse) {
    test::TempDir dir;
    const std::string script = writeWaitingScript(dir);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    SystemTerminal xterm({"/usr/bin/xterm", "-e"});
    EXPECT_FALSE(CleanupScript::openInTerminal(script, xterm));
    SystemTerminal missing({"/nonexistent/terminal", "-e"});
    EXPECT_FALSE(CleanupScript::openInTerminal(script, missing));
}

TEST(CleanupScriptGuiTest, openFolderStartsTheTerminalAloneInThatFolder) {
    test::Xvfb x;
    if (x.display().empty()) {
        HAVLORN_SKIP_OR_FAIL("Xvfb did not start");
    }
    test::TempDir dir;
    // A space and a quote: the folder is never handed to a shell.
    const fs::path folder = dir.path() / "my 'project";
    fs::create_directories(folder);
    ::setenv("DISPLAY", x.display().c_str(), 1);
    SystemTerminal xterm({"/usr/bin/xterm", "-e"});
    ASSERT_TRUE(xterm.openFolder(folder.string()));

    // The xterm is recognised by three things together: this test as its parent, its name, and the
    // folder as its working directory. The folder is part of the wait because a freshly forked
    // child may not have changed directory yet.
    std::optional<ProcInfo> term;
    for (const test::Deadline deadline(std::chrono::seconds(60)); !term && !deadline.passed();) {
        for (const auto& p : processes()) {
            // With an error code, a process that vanishes before its link is read simply fails to
            // match; the other overload would throw.
            std::error_code ec;
            if (p.ppid == ::getpid() && p.comm == "xterm" &&
                fs::read_symlink("/proc/" + std::to_string(p.pid) + "/cwd", ec) == folder)
                term = p;
        }
        if (!term) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(term) << "no xterm in " << folder;
    // "/usr/bin/xterm" is 14 characters and the NUL makes 15. Comparing the whole string shows
    // that "-e" was dropped as well, since xterm would expect a command after it.
    EXPECT_EQ(term->cmdline, std::string("/usr/bin/xterm\0", 15)) << "no arguments";
    ::kill(term->pid, SIGKILL);
    ::unsetenv("DISPLAY");

    // A terminal that cannot be started has to be reported as false, for a folder that does exist.
    SystemTerminal missing({"/nonexistent/x-terminal-emulator"});
    EXPECT_FALSE(missing.openFolder(folder.string()));
}

} // namespace
} // namespace havlorn
