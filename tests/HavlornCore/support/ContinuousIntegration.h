// Whether the tests run in CI (CI=true): there a missing tool or a service
// that cannot start fails the test instead of skipping it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace havlorn::test {

inline bool underCI() {
    const char* ci = std::getenv("CI");
    return ci && std::string_view(ci) == "true";
}

} // namespace havlorn::test

// A tool or service the test needs is missing: under CI the test fails, else
// it is skipped; either way it returns. `message` is streamed into both.
#define HAVLORN_SKIP_OR_FAIL(message)                                                                        \
    do {                                                                                                     \
        if (::havlorn::test::underCI()) FAIL() << message;                                                   \
        GTEST_SKIP() << message;                                                                             \
    } while (0)
