// A private session bus (dbus-daemon with its own configuration, which starts
// no service on demand) with, when asked, python3-dbusmock's notification
// daemon on it. The test hands `address` to its own QDBusConnection.
// Not thread-safe: one per test.
#pragma once

#include "HavlornCore/support/ContinuousIntegration.h"
#include "common/PrivateUser.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace havlorn::test {

// The constructor does all the work in stages: it makes a temporary folder, writes the bus
// configuration, starts the bus, reads its address from a pipe and, if asked, starts the mock and
// polls until it answers. A stage that fails records its reason and returns, leaving ok() false,
// so check ok() before relying on the bus. run() and calls() then start helper programs against
// the same address. The destructor copes with a half-finished start, because pids stay -1 and the
// folder path stays empty until their stage succeeds.
class NotificationBus {
  public:
    // capabilities: nullopt = the template's defaults (body-markup among them).
    NotificationBus(bool withDaemon, std::optional<std::string> capabilities = std::nullopt) {
        const char* base = std::getenv("TMPDIR");
        // An unset or empty TMPDIR falls back to /tmp. With TMPDIR=/var/tmp the template is
        // /var/tmp/havlorn-notify-XXXXXX, and mkdtemp overwrites the X's in place, so dir then
        // names the real folder.
        std::string dir = std::string(base && *base ? base : "/tmp") + "/havlorn-notify-XXXXXX";
        if (!::mkdtemp(dir.data())) {
            fail("mkdtemp failed");
            return;
        }
        root_ = dir;
        std::filesystem::create_directories(root_ / "home");
        std::filesystem::create_directories(root_ / "run");
        ::chmod((root_ / "run").c_str(), 0700);
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before the daemon reads it. With unix:dir= the bus picks its own socket name in
        // the folder, which is why the address has to be read back from it.
        std::ofstream(root_ / "bus.conf")
            << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)"
            << root_.string() << R"(</listen>
  <auth>EXTERNAL</auth>
  <!-- As the session bus allows: the built-in 128 refuses a burst of posts
       to a server slow to answer. -->
  <limit name="max_replies_per_connection">50000</limit>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
        int out[2];
        // Close-on-exec keeps both ends out of the children; the bus gets the write end only as
        // the copy that spawn() makes on descriptor 3.
        if (::pipe2(out, O_CLOEXEC) != 0) {
            fail("pipe");
            return;
        }
        // --nofork keeps busPid_ the daemon's own pid, which the destructor needs to signal and
        // reap it.
        busPid_ = spawn({"/usr/bin/dbus-daemon", "--config-file=" + (root_ / "bus.conf").string(),
                         "--print-address=3", "--nofork", "--nopidfile"},
                        out[1], {});
        ::close(out[1]);
        std::string line;
        char c;
        // Our copy of the write end is closed by now, so a daemon that dies early ends this loop
        // with end of file instead of blocking it. A failed spawn skips the loop and meets the
        // same empty-line check.
        while (busPid_ > 0 && ::read(out[0], &c, 1) == 1 && c != '\n')
            line.push_back(c);
        ::close(out[0]);
        if (line.empty()) {
            fail("dbus-daemon printed no address");
            return;
        }
        address = line;
        if (!withDaemon) {
            ok_ = true;
            return;
        }
        std::vector<std::string> argv = {"/usr/bin/python3", "-m", "dbusmock", "--template",
                                         "notification_daemon"};
        // The text goes into the JSON as it is: "body actions" becomes {"capabilities": "body
        // actions"}. It must hold nothing that JSON would need escaped.
        if (capabilities) argv.insert(argv.end(), {"-p", R"({"capabilities": ")" + *capabilities + R"("})"});
        mockPid_ = spawn(argv, -1, {{"DBUS_SESSION_BUS_ADDRESS", address}});
        if (mockPid_ < 0) {
            fail("python3 -m dbusmock did not start");
            return;
        }
        // 200 tries with 50 ms pauses give the mock at least 10 s to claim its name. A started
        // process is not enough, as a post sent before that would find no server.
        for (int i = 0; i < 200; ++i) {
            if (run({"dbus-send", "--bus=" + address, "--print-reply", "--dest=org.freedesktop.Notifications",
                     "/org/freedesktop/Notifications",
                     "org.freedesktop.Notifications.GetServerInformation"})) {
                ok_ = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        fail("the notification daemon mock did not answer");
    }
    ~NotificationBus() {
        // The mock goes before the bus it is connected to. Each is waited for, so no zombie stays
        // and neither is still using the folder when it is removed.
        for (pid_t pid : {mockPid_, busPid_}) {
            if (pid <= 0) continue;
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        // The error_code overload reports a failed removal without throwing, which a destructor
        // must not do.
        std::error_code ignored;
        if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
    }
    NotificationBus(const NotificationBus&) = delete;
    NotificationBus& operator=(const NotificationBus&) = delete;

    bool ok() const { return ok_; }
    // Holds the notification server still (SIGSTOP) or lets it go on, as a
    // busy machine would.
    void holdServer(bool hold) const {
        // Without a mock this does nothing. Let a held server go on before this object is
        // destroyed: a stopped process acts on SIGTERM only once it is continued, and the
        // destructor waits for its exit.
        if (mockPid_ > 0) ::kill(mockPid_, hold ? SIGSTOP : SIGCONT);
    }
    const std::string& error() const { return error_; }
    std::string address;

    // Runs a program with the bus address; its standard output when it exits 0.
    std::optional<std::string> run(std::vector<std::string> argv) const {
        const auto outFile = root_ / "out.txt";
        // Each run truncates and reuses the same file, so runs must not overlap. A file, unlike a
        // pipe, cannot fill up and block the child while we wait for it to exit.
        int fd = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return std::nullopt;
        const pid_t pid = spawn(argv, -1, {}, fd);
        ::close(fd);
        if (pid < 0) return std::nullopt;
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Death by a signal counts as failure just like a non-zero exit code. A program that
        // succeeds silently gives an empty string, which is still a value.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
        std::ifstream in(outFile);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The mock's recorded calls, as dbus-send prints them.
    std::string calls() const {
        return run({"dbus-send", "--bus=" + address, "--print-reply", "--dest=org.freedesktop.Notifications",
                    "/org/freedesktop/Notifications", "org.freedesktop.DBus.Mock.GetCalls"})
            .value_or("");
    }

  private:
    // Every program here runs as a user of this folder: the bus reads no
    // caller's service folders, the mock no caller's home.
    pid_t spawn(std::vector<std::string> argv, int addressFd, const std::map<std::string, std::string>& extra,
                int stdoutFd = -1) const {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (stdoutFd >= 0)
            posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
        else
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // The copy made by dup2 does not inherit close-on-exec, so descriptor 3 survives into the
        // program, matching --print-address=3.
        if (addressFd >= 0) posix_spawn_file_actions_adddup2(&actions, addressFd, 3);
        // The entries in extra are applied after the private user's, so they win where a name is
        // in both.
        auto overrides = privateUserEnvironment(root_ / "home", root_ / "run");
        for (const auto& [name, value] : extra)
            overrides[name] = value;
        ExecEnvironment environment(overrides);
        std::vector<char*> args;
        // The pointers lead into argv, which is this call's own copy and lives until the spawn is
        // done.
        for (auto& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        pid_t pid = -1;
        // posix_spawnp returns an error number and may leave the pid unspecified on failure, so it
        // is set back to the -1 that callers test for.
        if (::posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environment.get()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }
    void fail(const std::string& why) { error_ = why; }

    std::filesystem::path root_;
    pid_t busPid_ = -1;
    pid_t mockPid_ = -1;
    bool ok_ = false;
    std::string error_;
};

// Under CI a peer that cannot start is a failure; elsewhere a clear skip.
#define HAVLORN_REQUIRE_NOTIFY_BUS(bus)                                                                      \
    do {                                                                                                     \
        if (!(bus).ok()) {                                                                                   \
            HAVLORN_SKIP_OR_FAIL("D-Bus peer did not start: " << (bus).error());                             \
        }                                                                                                    \
    } while (0)

} // namespace havlorn::test
