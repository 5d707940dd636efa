// A private X server (Xvfb) on a free display number, which it reports
// through -displayfd; stopped when the object goes. Screen 0 is `screen`
// ("WIDTHxHEIGHTxDEPTH"). display() is empty when it did not start.
// Not thread-safe: one owner.
#pragma once

#include "HavlornCore/support/ContinuousIntegration.h"

#include <cstdlib>
#include <string>
#include <sys/types.h>

namespace havlorn::test {

class Xvfb {
  public:
    explicit Xvfb(const std::string& screen = "1280x800x24");
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    ~Xvfb();

    // ":N", or empty when the server did not start.
    const std::string& display() const { return display_; }
    pid_t pid() const { return pid_; }
    // For a failure message: whether the server still runs and its socket is
    // there, or how it ended.
    std::string state() const;

  private:
    pid_t pid_ = -1;
    std::string display_;
};

} // namespace havlorn::test

// Starts `server` (a test::Xvfb of 640x480) in a test body, or skips the
// test (fails it under CI) when Xvfb is missing or does not start.
#define HAVLORN_START_XVFB(server)                                                                           \
    if (::system("command -v Xvfb >/dev/null 2>&1") != 0) HAVLORN_SKIP_OR_FAIL("Xvfb is missing (xvfb)");    \
    ::havlorn::test::Xvfb server("640x480x24");                                                              \
    if (server.display().empty()) HAVLORN_SKIP_OR_FAIL("Xvfb did not start")
