// Shared pieces of the helper tests: running a program with captured output,
// a copy of this test program as a bare helper client, and pumping a
// LidSleepHelper until something happened.
// Not thread-safe: test thread only.
#pragma once

#include "HavlornCore/keepawake/LidSleepHelper.h"
#include "HavlornCore/keepawake/MockLogindBus.h"
#include "common/PrivateUser.h"
#include "common/TestTime.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace havlorn::test {

inline std::filesystem::path selfPath() { return std::filesystem::read_symlink("/proc/self/exe"); }

// Spawns argv with extra environment variables and stdout to a pipe, whose
// reading end is returned in *out (-1 for no capture).
inline pid_t spawnWith(const std::vector<std::string>& argv,
                       const std::map<std::string, std::string>& extraEnv, int* out,
                       const std::string& stderrFile = "/dev/null") {
    ExecEnvironment environment(extraEnv);
    int pipeFds[2] = {-1, -1};
    if (out && ::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out)
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, stderrFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& a : args)
        argp.push_back(a.data());
    argp.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argp.data(), environment.get()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (out) {
        ::close(pipeFds[1]);
        *out = pipeFds[0];
    }
    return pid;
}

// The audit login uid of this process, as a login (pam_loginuid) sets it
// and its children inherit it; nullopt without audit.
inline std::optional<std::string> loginUid() {
    std::ifstream in("/proc/self/loginuid");
    std::string value;
    if (!(in >> value)) return std::nullopt;
    return value;
}

inline constexpr const char* kNoLoginUid = "4294967295";

// Makes this process (and what it starts) come from a login, as a login
// would: the helper refuses peers outside every login before it asks
// logind. Setting it needs root (CAP_AUDIT_CONTROL); a desktop session's
// processes have it already. True when it is set.
inline bool logIn() {
    const auto current = loginUid();
    if (!current || *current != kNoLoginUid) return true;
    std::ofstream("/proc/self/loginuid") << ::getuid();
    return loginUid() != std::optional<std::string>(kNoLoginUid);
}

// Like spawnWith, as another user (root only): the child drops to uid and
// gid before it starts argv[0]; its login uid is that uid, as a login of that
// user gives it, or none (`loggedIn` false). Standard error goes to /dev/null.
inline pid_t spawnAs(unsigned uid, const std::vector<std::string>& argv,
                     const std::map<std::string, std::string>& extraEnv, int* out, bool loggedIn = true) {
    const std::string login = loggedIn ? std::to_string(uid) : std::string(kNoLoginUid);
    ExecEnvironment environment(extraEnv);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& a : args)
        argp.push_back(a.data());
    argp.push_back(nullptr);
    int pipeFds[2] = {-1, -1};
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        if (::dup2(devNull, 0) < 0 || ::dup2(pipeFds[1], 1) < 0 || ::dup2(devNull, 2) < 0) ::_exit(126);
        if (const int loginFd = ::open("/proc/self/loginuid", O_WRONLY | O_CLOEXEC); loginFd >= 0) {
            if (::write(loginFd, login.data(), login.size()) != static_cast<ssize_t>(login.size()))
                ::_exit(125);
            ::close(loginFd);
        }
        if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(126);
        ::execve(argp[0], argp.data(), environment.get());
        ::_exit(127);
    }
    ::close(devNull);
    ::close(pipeFds[1]);
    if (pid < 0) {
        ::close(pipeFds[0]);
        return -1;
    }
    *out = pipeFds[0];
    return pid;
}

// Seats this process's user at the machine: it comes from a login, and its
// uid has an active local session in the logind mock.
inline bool seatThisUser(const MockLogindBus& bus) {
    return logIn() && bus.addSession("c1", ::getuid(), "tester", true);
}

// One line from fd within the limit ("" when none came).
inline std::string readLine(int fd, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    std::string line;
    const Deadline deadline(limit);
    while (!deadline.passed()) {
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, 100) <= 0) continue;
        char c;
        if (::read(fd, &c, 1) != 1) break;
        if (c == '\n') return line;
        line.push_back(c);
    }
    return line;
}

// Runs the bare client (see ClientMode.cpp) from program and returns its line.
inline std::string bareClient(const std::filesystem::path& program, const std::filesystem::path& socket) {
    int out = -1;
    const pid_t pid = spawnWith({program.string()}, {{"HAVLORN_TEST_HELPER_CLIENT", socket.string()}}, &out);
    if (pid < 0) return "spawn failed";
    std::string line = readLine(out);
    ::close(out);
    ::waitpid(pid, nullptr, 0);
    return line;
}

// Feeds the client what arrives until done() or the limit.
inline bool pump(LidSleepHelper& client, const std::function<bool()>& done,
                 std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const Deadline deadline(limit);
    while (!done()) {
        if (deadline.passed()) return false;
        if (client.fd() < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        pollfd pfd{client.fd(), POLLIN, 0};
        if (::poll(&pfd, 1, 20) > 0) client.onReadable();
    }
    return true;
}

// A bare connection for requests the application's client never makes.
class RawConnection {
  public:
    explicit RawConnection(const std::filesystem::path& socket) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~RawConnection() {
        if (fd_ >= 0) ::close(fd_);
    }
    std::optional<HelperWire::Reply> ask(const HelperWire::Request& request) {
        const std::string bytes = HelperWire::encode(request);
        if (fd_ < 0 ||
            ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
            return std::nullopt;
        HelperWire::FrameReader reader;
        for (;;) {
            pollfd pfd{fd_, POLLIN, 0};
            char buffer[512];
            if (::poll(&pfd, 1, 60000) <= 0) return std::nullopt; // bounds a hang only
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) return std::nullopt;
            reader.append(std::string_view(buffer, static_cast<std::size_t>(n)));
            if (auto body = reader.next()) return HelperWire::decodeReply(*body);
        }
    }

  private:
    int fd_ = -1;
};

inline std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace havlorn::test
