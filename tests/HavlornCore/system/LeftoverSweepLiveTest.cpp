// A test program killed for its time (or one that crashes) runs no teardown:
// what its tests started, down to the grandchildren in sessions of their
// own, must still end with it.
#include "HavlornLogic/support/TempDir.h"
#include "common/TestTime.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace havlorn {
namespace {

using namespace std::chrono_literals;

bool gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

TEST(LeftoverSweepLive, WhatAKilledTestProgramStartedEndsWithIt) {
    test::TempDir dir;
    const std::string pidFile = (dir / "sleep").string();
    // A program of its own: without this program's mark, it makes its own.
    std::vector<char*> environment;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "HAVLORN_TEST_PRIVATE_USER=", 26) != 0) environment.push_back(*e);
    environment.push_back(nullptr);
    char* argv[] = {const_cast<char*>(HAVLORN_SWEPT_PROGRAM), const_cast<char*>(pidFile.c_str()), nullptr};
    const pid_t program = ::fork();
    if (program == 0) {
        ::execve(argv[0], argv, environment.data());
        ::_exit(127);
    }
    ASSERT_GT(program, 0);
    pid_t sleeper = 0;
    const bool started = test::waitUntil(
        [&] {
            std::ifstream in(pidFile);
            return in >> sleeper && sleeper > 1;
        },
        30s);
    ::kill(program, SIGKILL);
    ::waitpid(program, nullptr, 0);
    ASSERT_TRUE(started);

    const bool ended = test::waitUntil([&] { return gone(sleeper); }, 30s);
    if (!ended) ::kill(sleeper, SIGKILL);
    EXPECT_TRUE(ended) << "the sleep the killed program's child started still runs";
}

} // namespace
} // namespace havlorn
