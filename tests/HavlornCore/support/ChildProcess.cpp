/*
 * Runs a program for a test in its own process group, with its output and errors in a log file.
 * The constructor finds the program, prepares arguments, pipe and log, then forks and executes.
 * running() collects the exit status once and stores it, wait() polls running(), and stop() uses
 * both to go from SIGTERM to SIGKILL. The destructor stops whatever is still running, and run()
 * wraps the whole cycle around a temporary log.
 */
#include "HavlornCore/support/ChildProcess.h"

#include "common/GroupLeftovers.h"
#include "common/PrivateUser.h"
#include "common/TestChildren.h"
#include "common/TestTime.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace havlorn::test {

std::optional<std::string> ChildProcess::which(const std::string& program) {
    // A name with a slash is taken as a path and never searched for in PATH.
    if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0 ? std::optional(program) : std::nullopt;
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string candidate = dir + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    // The sbin folders are often missing from an ordinary user's PATH, so they are tried last.
    for (const char* extra : {"/usr/sbin/", "/sbin/"}) {
        std::string candidate = extra + program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& logFile,
                           const std::map<std::string, std::string>& extraEnvironment,
                           const std::optional<std::string>& input, bool keepInputOpen) {
    // An empty argv throws from at(0). A missing program throws here too, before anything is
    // opened or forked.
    auto program = which(argv.at(0));
    if (!program) throw std::runtime_error("program not found: " + argv[0]);
    std::vector<std::string> env = environmentWith(extraEnvironment);
    std::vector<char*> argp, envp;
    // argp and envp only point into argv and env, which must stay alive and unchanged until the
    // exec. They are built before the fork so that the child has nothing to allocate.
    for (const auto& a : argv) argp.push_back(const_cast<char*>(a.c_str()));
    argp.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    int pipeFds[2] = {-1, -1};
    const bool piped = input || keepInputOpen;
    // Close-on-exec keeps the child from inheriting the write end, which would stop it from ever
    // seeing end of input. The copies dup2 makes as 0, 1 and 2 do not carry the flag and survive.
    if (piped && ::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (log < 0) throw std::runtime_error("cannot open " + logFile);

    pid_ = forkDyingWithTest();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    // Child and parent both call setpgid, so the group exists whichever runs first; stop() signals
    // it by -pid_. A failed exec ends with status 127, through _exit so that the test's exit
    // handlers do not run twice.
    if (pid_ == 0) {
        ::setpgid(0, 0);
        int in = piped ? pipeFds[0] : ::open("/dev/null", O_RDONLY);
        ::dup2(in, 0);
        ::dup2(log, 1);
        ::dup2(log, 2);
        ::execve(program->c_str(), argp.data(), envp.data());
        ::_exit(127);
    }
    ::setpgid(pid_, pid_);
    ::close(log);
    if (piped) ::close(pipeFds[0]);
    // An input kept open is fed by writeInput() until closeInput(). Otherwise the text is written
    // now, and closing the pipe gives the child its end of input.
    if (keepInputOpen) {
        inputFd_ = pipeFds[1];
    } else if (input) {
        std::string_view bytes = *input;
        while (!bytes.empty()) {
            ssize_t n = ::write(pipeFds[1], bytes.data(), bytes.size());
            if (n <= 0) break;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        ::close(pipeFds[1]);
    }
}

ChildProcess::~ChildProcess() {
    closeInput();
    stop(5);
}

void ChildProcess::writeInput(const std::string& bytes) {
    ::signal(SIGPIPE, SIG_IGN); // a reader that died is an error result, not a crash
    std::string_view rest = bytes;
    while (inputFd_ >= 0 && !rest.empty()) {
        // A write may take only part of the bytes: if 4 of 10 are accepted, the loop goes on with
        // the other 6.
        ssize_t n = ::write(inputFd_, rest.data(), rest.size());
        if (n <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

void ChildProcess::closeInput() {
    if (inputFd_ >= 0) ::close(inputFd_);
    // Makes a second call harmless and turns later writes into no-ops.
    inputFd_ = -1;
}

bool ChildProcess::running() {
    if (pid_ <= 0 || status_) return false;
    int status = 0;
    // WNOHANG returns 0 while the child lives. Once it is reaped its pid may be reused, so the
    // status is stored and waitpid is not called again. Death by a signal is stored as -1.
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return false;
    }
    return r == 0;
}

// Gives nullopt when the time runs out and leaves the child running.
std::optional<int> ChildProcess::wait(double seconds) {
    const Deadline deadline{std::chrono::duration<double>(seconds)};
    while (running()) {
        if (deadline.passed()) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return status_;
}

// wholeGroup widens only the SIGTERM; the SIGKILL after the grace time goes to the group in either
// case.
void ChildProcess::stop(double graceSeconds, bool wholeGroup) {
    if (pid_ <= 0) return;
    if (running()) {
        ::kill(wholeGroup ? -pid_ : pid_, SIGTERM);
        if (!wait(graceSeconds)) {
            ::kill(-pid_, SIGKILL);
            wait(10);
        }
    }
    // Leftovers of the group (a daemon's helpers) go too.
    signalReapedLeadersGroup(pid_, SIGKILL);
    // Later calls, such as the destructor's after an explicit stop(), return at once and cannot
    // signal a reused pid.
    pid_ = -1;
}

std::pair<int, std::string> ChildProcess::run(const std::vector<std::string>& argv, double seconds,
                                              const std::map<std::string, std::string>& extraEnvironment) {
    char pattern[] = "/tmp/havlorn-run-XXXXXX";
    int fd = ::mkstemp(pattern);
    if (fd < 0) return {-1, "mkstemp failed"};
    ::close(fd);
    int code = -1;
    try {
        // Declared inside the try block so that its destructor has stopped the group before the
        // log is read below.
        ChildProcess child(argv, pattern, extraEnvironment);
        auto status = child.wait(seconds);
        // A timeout gives -1, as does death by a signal, but the output written so far is still
        // returned.
        code = status ? *status : -1;
        if (!status) child.stop(2);
    } catch (const std::exception& e) {
        ::unlink(pattern);
        return {-1, e.what()};
    }
    std::string output = readFileOrEmpty(pattern);
    ::unlink(pattern);
    return {code, output};
}

// A file that cannot be opened reads as an empty string, so callers cannot tell it from an empty
// file.
std::string readFileOrEmpty(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace havlorn::test
