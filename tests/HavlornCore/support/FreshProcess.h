// For a test case that needs a process no earlier case touched: libsecret
// keeps this process's GLib connection to the first session bus it used for
// the life of the process, and once that bus is gone GLib hands the closed
// connection to every later user of the session bus.
// HAVLORN_RUN_IN_FRESH_PROCESS() at the top of the case: when an earlier case
// ran in this process, the case runs alone in a new copy of the program and
// its outcome there (passed, skipped, or failed with the copy's output) is
// the case's here; else (or in the copy) the case goes on.
#pragma once

#include "HavlornCore/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>

namespace havlorn::test {

struct FreshRun {
    bool ran = false; // false: the case goes on in this process
    int code = 0;
    bool skipped = false;
    std::string output;
};

inline bool anotherCaseStarted(const ::testing::UnitTest& unit, const ::testing::TestInfo& self) {
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
        const ::testing::TestSuite& suite = *unit.GetTestSuite(i);
        for (int j = 0; j < suite.total_test_count(); ++j) {
            const ::testing::TestInfo& other = *suite.GetTestInfo(j);
            if (&other != &self && other.result()->start_timestamp() != 0) return true;
        }
    }
    return false;
}

inline FreshRun runCaseInFreshProcess() {
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    const ::testing::TestInfo& info = *unit.current_test_info();
    const std::string name = std::string(info.test_suite_name()) + "." + info.name();
    const char* copyOf = std::getenv("HAVLORN_FRESH_CASE");
    if (copyOf && name == copyOf) return {};
    if (!anotherCaseStarted(unit, info)) return {};

    FreshRun run;
    run.ran = true;
    std::tie(run.code, run.output) =
        ChildProcess::run({std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_filter=" + name,
                           "--gtest_color=no"},
                          240, {{"HAVLORN_FRESH_CASE", name}});
    run.skipped = run.output.find("[  SKIPPED ] " + name) != std::string::npos;
    return run;
}

} // namespace havlorn::test

#define HAVLORN_RUN_IN_FRESH_PROCESS()                                                                       \
    do {                                                                                                     \
        const ::havlorn::test::FreshRun fresh_ = ::havlorn::test::runCaseInFreshProcess();                   \
        if (!fresh_.ran) break;                                                                              \
        if (fresh_.code != 0) FAIL() << "in a new copy of the program (exit " << fresh_.code << "):\n"       \
                                     << fresh_.output;                                                       \
        if (fresh_.skipped) GTEST_SKIP() << "in a new copy of the program:\n" << fresh_.output;              \
        return;                                                                                              \
    } while (0)
