// Whether the tests run in CI (CI=true): there a missing tool or a service
// that cannot start fails the test instead of skipping it.
#pragma once

#include <cstdlib>
#include <string_view>

namespace havlorn::test {

inline bool underCI() {
    const char* ci = std::getenv("CI");
    return ci && std::string_view(ci) == "true";
}

} // namespace havlorn::test
