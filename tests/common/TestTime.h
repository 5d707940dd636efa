// Deadlines for every test program. Tests wait for events; a deadline only
// bounds a hang and is generous (ten times the normal time or more). On a
// loaded machine HAVLORN_TEST_TIME_SCALE (a number >= 1, default 1) stretches
// every one of them: a limit written here as 10 s is 30 s with the factor 3.
// Header only, so the tests of every library can include it. Thread-safe.
#pragma once

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>

namespace havlorn::test {

// The factor from HAVLORN_TEST_TIME_SCALE, read once. A value that is not a
// number >= 1 ends the program: a mistyped factor must not pass unnoticed.
inline double timeScale() {
    static const double scale = [] {
        const char* text = std::getenv("HAVLORN_TEST_TIME_SCALE");
        if (!text || !*text) return 1.0;
        double value = 0;
        const char* end = text + std::strlen(text);
        // from_chars, not strtod: Qt test programs switch to the user's locale.
        const auto [stop, error] = std::from_chars(text, end, value);
        if (error != std::errc{} || stop != end || !std::isfinite(value) || value < 1) {
            std::fprintf(stderr, "HAVLORN_TEST_TIME_SCALE must be a number >= 1, not \"%s\"\n", text);
            std::_Exit(2);
        }
        return value;
    }();
    return scale;
}

// `limit` stretched by the factor.
template <typename Rep, typename Period>
std::chrono::milliseconds scaled(std::chrono::duration<Rep, Period> limit) {
    const double millis = std::chrono::duration<double, std::milli>(limit).count() * timeScale();
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(millis)));
}

// The same for limits kept as seconds (the product's own time limits).
inline double scaledSeconds(double seconds) { return seconds * timeScale(); }

// The same for APIs that take int milliseconds (poll, QTest::qWaitFor).
inline int scaledMillis(int millis) {
    const double value = std::ceil(millis * timeScale());
    return static_cast<int>(std::min<double>(value, std::numeric_limits<int>::max()));
}

// A point in time `limit` (scaled) from now.
class Deadline {
  public:
    using Clock = std::chrono::steady_clock;

    template <typename Rep, typename Period>
    explicit Deadline(std::chrono::duration<Rep, Period> limit) : end_(Clock::now() + scaled(limit)) {}

    bool passed() const { return Clock::now() >= end_; }
    Clock::time_point end() const { return end_; }
    std::chrono::milliseconds left() const {
        return std::max(std::chrono::milliseconds(0),
                        std::chrono::ceil<std::chrono::milliseconds>(end_ - Clock::now()));
    }
    // What is left as poll()'s timeout.
    int leftMillis() const {
        return static_cast<int>(std::min<std::int64_t>(left().count(), std::numeric_limits<int>::max()));
    }

  private:
    Clock::time_point end_;
};

// Checks `condition` every `every` until it holds (true) or `limit`, scaled,
// has passed (false, after one last check).
template <typename Condition, typename Rep, typename Period>
bool waitUntil(Condition&& condition, std::chrono::duration<Rep, Period> limit,
               std::chrono::milliseconds every = std::chrono::milliseconds(10)) {
    const Deadline deadline(limit);
    while (!deadline.passed()) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::min(every, deadline.left()));
    }
    return static_cast<bool>(condition());
}

} // namespace havlorn::test
