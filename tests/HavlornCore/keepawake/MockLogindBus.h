// A private D-Bus daemon with python3-dbusmock's logind template on it
// (extended by logind_sessions.py beside this file), and
// DBUS_SYSTEM_BUS_ADDRESS pointed at it for this process and its children.
// Without the template ("a bus without logind") it stands in for an
// unreachable logind. Used by the keep-awake and helper D-Bus tests.
// Not thread-safe: one per test.
#pragma once

#include "HavlornCore/keepawake/LogindInhibitors.h"
#include "HavlornCore/support/ContinuousIntegration.h"
#include "common/PrivateUser.h"
#include "common/TestTime.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace havlorn::test {

class MockLogindBus {
  public:
    explicit MockLogindBus(bool withLogind = true) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) {
            fail("pipe");
            return;
        }
        busPid_ = spawn({"/usr/bin/dbus-daemon", "--session", "--print-address=3", "--nofork", "--nopidfile"},
                        out[1]);
        ::close(out[1]);
        if (busPid_ < 0) {
            ::close(out[0]);
            {
                fail("dbus-daemon did not start");
                return;
            }
        }
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n')
            line.push_back(c);
        ::close(out[0]);
        if (line.empty()) {
            fail("dbus-daemon printed no address");
            return;
        }
        address_ = line;
        const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
        if (old) oldAddress_ = old;
        hadOld_ = old != nullptr;
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
        if (!withLogind) {
            ok_ = true;
            return;
        }
        mockPid_ = spawn({"/usr/bin/python3", "-m", "dbusmock", "--system", "--template",
                          HAVLORN_SOURCE_DIR "/tests/HavlornCore/keepawake/logind_sessions.py"},
                         -1);
        if (mockPid_ < 0) {
            fail("python3 -m dbusmock did not start");
            return;
        }
        for (int i = 0; i < 200; ++i) {
            if (LogindInhibitors::list(std::chrono::milliseconds(500))) {
                ok_ = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        fail("the logind mock did not answer");
    }
    ~MockLogindBus() {
        for (pid_t pid : {mockPid_, busPid_}) {
            if (pid <= 0) continue;
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        if (hadOld_)
            ::setenv("DBUS_SYSTEM_BUS_ADDRESS", oldAddress_.c_str(), 1);
        else
            ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
    MockLogindBus(const MockLogindBus&) = delete;
    MockLogindBus& operator=(const MockLogindBus&) = delete;

    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    // For another peer the test starts on this bus: the home and XDG folders
    // of the bus's own private user (the address is in this process's
    // environment already).
    std::map<std::string, std::string> environment() const { return user_.environment(); }

    std::vector<LogindInhibitors::Inhibitor> inhibitors() const {
        return LogindInhibitors::list().value_or(std::vector<LogindInhibitors::Inhibitor>{});
    }
    bool holds(const std::string& what) const {
        for (const auto& i : inhibitors())
            if (i.what == what) return true;
        return false;
    }
    // The mock notices a closed inhibitor from its main loop: poll for it.
    bool waitFor(const std::string& what, bool held,
                 std::chrono::milliseconds limit = std::chrono::seconds(60)) const {
        return test::waitUntil([&] { return holds(what) == held; }, limit, std::chrono::milliseconds(20));
    }

    // A session of uid on seat0; `remote` as for an ssh login. False when
    // the mock refused it.
    bool addSession(const std::string& id, unsigned uid, const std::string& user, bool active,
                    bool remote = false) const {
        if (!callMock("/org/freedesktop/login1", "AddSession", "ssusb", id.c_str(), "seat0", uid,
                      user.c_str(), static_cast<int>(active)))
            return false;
        return !remote || callMock(("/org/freedesktop/login1/session/" + id).c_str(), "UpdateProperties",
                                   "sa{sv}", "org.freedesktop.login1.Session", 1, "Remote", "b", 1);
    }
    // From now on processes of uid belong to no session, as apps started by
    // the user's manager.
    bool detachPids(unsigned uid) const {
        return callMock("/org/freedesktop/login1", "DetachPids", "u", uid);
    }
    bool failInhibit(bool fails) const {
        return callMock("/org/freedesktop/login1", "SetInhibitFails", "b", static_cast<int>(fails));
    }

  private:
    template <class... Args>
    bool callMock(const char* path, const char* member, const char* types, Args... args) const {
        sd_bus* bus = nullptr;
        if (sd_bus_open_system(&bus) < 0) return false;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        const int r = sd_bus_call_method(bus, "org.freedesktop.login1", path, "org.freedesktop.DBus.Mock",
                                         member, &error, nullptr, types, args...);
        sd_bus_error_free(&error);
        sd_bus_flush_close_unref(bus);
        return r >= 0;
    }

    pid_t spawn(std::vector<std::string> argv, int addressFd) const {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (addressFd >= 0) posix_spawn_file_actions_adddup2(&actions, addressFd, 3);
        std::vector<char*> args;
        for (auto& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        // The bus's service folders and the mock's home are the test's own.
        ExecEnvironment environment(user_.environment());
        pid_t pid = -1;
        if (::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environment.get()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }
    void fail(const std::string& why) { error_ = why; }

    PrivateUser user_;
    pid_t busPid_ = -1;
    pid_t mockPid_ = -1;
    std::string address_;
    std::string oldAddress_;
    bool hadOld_ = false;
    bool ok_ = false;
    std::string error_;
};

// Under CI a peer that cannot start is a failure; elsewhere a clear skip.
#define HAVLORN_REQUIRE_BUS(bus)                                                                             \
    do {                                                                                                     \
        if (!(bus).ok()) {                                                                                   \
            HAVLORN_SKIP_OR_FAIL("D-Bus peer did not start: " << (bus).error());                             \
        }                                                                                                    \
    } while (0)

} // namespace havlorn::test
