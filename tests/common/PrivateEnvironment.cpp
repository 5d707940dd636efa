// Every test program runs as a private user: before any other code of the
// program (its static objects, Qt, the libraries under test) reads them,
// HOME and every XDG variable point into a new folder under /tmp, removed
// when the program ends. Settings Qt keeps (QtProject.conf), the boot-time
// pin, file-chooser state and every Havlorn file a test writes without
// naming a folder land there, never among the caller's own, and the tests
// run the same whatever the caller set. Linked into every test program.
// A program that a test starts inherits the folder (or whatever the test set
// in its place); one that replaces itself (exec) keeps owning it.
// A program that dies (killed for its time, or a crash) runs no teardown, and
// what its tests started would run on: a detached sweeper, started with the
// folder, waits for the program's end and then kills every process that still
// has the program's mark in its environment, and removes the folder.
#include "common/PrivateUser.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

// "<folder>:<pid of its owner>".
constexpr const char* kVariable = "HAVLORN_TEST_PRIVATE_USER";

// Pointers, not objects: static objects are destroyed before leavePrivateUser runs.
havlorn::test::PrivateUser* made = nullptr;
std::filesystem::path* adopted = nullptr;
pid_t owner = 0;

// Whether process `pid` has `entry` ("NAME=value") in its environment.
bool carries(const char* pid, const std::string& entry) {
    const std::string path = std::string("/proc/") + pid + "/environ";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string environment;
    char buffer[65536];
    ssize_t n;
    // Bounded: a test sets no environment larger than this.
    while (environment.size() < (1u << 22) && (n = ::read(fd, buffer, sizeof buffer)) > 0)
        environment.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    // Every entry ends in a NUL.
    const std::string whole = entry + '\0';
    for (auto at = environment.find(whole); at != std::string::npos; at = environment.find(whole, at + 1))
        if (at == 0 || environment[at - 1] == '\0') return true;
    return false;
}

// Kills every process but this one that carries `entry`, again until a pass
// finds none (one may fork while the pass runs).
void killCarriers(const std::string& entry) {
    const std::string self = std::to_string(::getpid());
    for (int pass = 0; pass < 20; ++pass) {
        DIR* proc = ::opendir("/proc");
        if (!proc) return;
        int killed = 0;
        while (const dirent* e = ::readdir(proc)) {
            if (e->d_name[0] < '1' || e->d_name[0] > '9' || self == e->d_name) continue;
            if (carries(e->d_name, entry) && ::kill(std::atoi(e->d_name), SIGKILL) == 0) ++killed;
        }
        ::closedir(proc);
        if (killed == 0) return;
    }
}

// In a grandchild that init adopts (so no test reaps or kills it, and a
// runner that kills the program's tree misses it), with no descriptor of the
// program's open (a runner reading its output would wait for it).
void startSweeper(pid_t program, const std::string& entry, const std::filesystem::path& folder) {
    const pid_t middle = ::fork();
    if (middle < 0) return;
    if (middle > 0) {
        ::waitpid(middle, nullptr, 0);
        return;
    }
    if (::fork() != 0) ::_exit(0);
    ::setsid(); // out of the terminal's group: Ctrl-C ends the program, not this
    ::prctl(PR_SET_NAME, "test-sweeper");
    if (::chdir("/") != 0) ::_exit(0);
    ::syscall(SYS_close_range, 0U, ~0U, 0U);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 1);
    ::dup2(null, 2);
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, program, 0));
    // A pidfd turns readable when the program has ended; without one (it
    // ended already) the sweep runs at once.
    if (pidfd >= 0) {
        pollfd waitFor{pidfd, POLLIN, 0};
        while (::poll(&waitFor, 1, -1) < 0 && errno == EINTR) {
        }
    }
    killCarriers(entry);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    ::_exit(0);
}

__attribute__((constructor(101))) void enterPrivateUser() {
    const std::string pid = std::to_string(::getpid());
    if (const char* value = std::getenv(kVariable)) {
        const std::string text(value);
        const auto colon = text.rfind(':');
        // The same process after an exec still owns the folder.
        if (colon != std::string::npos && text.substr(colon + 1) == pid) {
            adopted = new std::filesystem::path(text.substr(0, colon));
            owner = ::getpid();
        }
        return;
    }
    made = new havlorn::test::PrivateUser();
    owner = ::getpid();
    for (const auto& [name, value] : made->environment())
        ::setenv(name.c_str(), value.c_str(), 1);
    const std::string mark = made->root().string() + ":" + pid;
    ::setenv(kVariable, mark.c_str(), 1);
    startSweeper(::getpid(), std::string(kVariable) + "=" + mark, made->root());
}

// Runs after every static object's destructor and atexit handler. A forked
// child that exits leaves the folder to its parent.
__attribute__((destructor(101))) void leavePrivateUser() {
    if (::getpid() != owner) return;
    delete made;
    made = nullptr;
    if (adopted) {
        std::error_code ignored;
        std::filesystem::remove_all(*adopted, ignored);
        delete adopted;
        adopted = nullptr;
    }
}

} // namespace
