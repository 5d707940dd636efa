#include "HavlornCore/system/OpenFileLimit.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>

using namespace havlorn;

// From a desktop session's soft limit up to the hard one, capped; the
// limit the test found is put back.
TEST(OpenFileLimit, raisesTheSoftLimitFromADesktopsDefault) {
    rlimit found{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &found), 0);
    if (found.rlim_max != RLIM_INFINITY && found.rlim_max <= 1024)
        GTEST_SKIP() << "hard limit too low to raise";
    rlimit lowered = found;
    lowered.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

    EXPECT_TRUE(raiseOpenFileLimit());
    rlimit now{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
    const rlim_t expected = found.rlim_max == RLIM_INFINITY
                                ? static_cast<rlim_t>(kOpenFileLimit)
                                : std::min<rlim_t>(found.rlim_max, kOpenFileLimit);
    EXPECT_EQ(now.rlim_cur, expected);
    EXPECT_EQ(now.rlim_max, found.rlim_max) << "the hard limit moved";

    // Already high enough: left as it is.
    EXPECT_TRUE(raiseOpenFileLimit());
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
    EXPECT_EQ(now.rlim_cur, expected);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &found), 0);
}
