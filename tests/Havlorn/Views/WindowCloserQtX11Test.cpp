// Closing a real Qt program's window on Xvfb without a window manager: the
// closer finds the window by the pid Qt puts on it and sends
// WM_DELETE_WINDOW; a program that takes the close exits, one that refuses
// it (as an editor with unsaved work would) lives on.
#include "Havlorn/State/WindowCloser.h"

#include "Havlorn/Views/support/SmallWindowProgram.h"
#include "HavlornCore/support/ContinuousIntegration.h"
#include "HavlornCore/support/Xvfb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace havlorn {
namespace {

using test::SmallProgram;

// Bounds a wait for something that normally takes well under a second.
template <typename F> bool until(F done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace

TEST(WindowCloserQtX11Test, AQtProgramClosesItsWindowAndExits) {
    HAVLORN_START_XVFB(server);
    SmallProgram small(server.display(), "accept");
    WindowCloser closer(server.display());
    const std::set<std::int32_t> pids = {small.process.pid()};
    ASSERT_TRUE(until([&] { return small.said("shown") && !closer.windowsOf(pids).empty(); }))
        << small.output();
    EXPECT_EQ(closer.close(pids).size(), 1u);
    EXPECT_EQ(small.process.wait(60), 0) << "the program quits with its last window";
}

TEST(WindowCloserQtX11Test, AProgramThatRefusesTheCloseLivesOn) {
    HAVLORN_START_XVFB(server);
    SmallProgram small(server.display(), "refuse");
    WindowCloser closer(server.display());
    const std::set<std::int32_t> pids = {small.process.pid()};
    ASSERT_TRUE(until([&] { return small.said("shown") && !closer.windowsOf(pids).empty(); }))
        << small.output();
    EXPECT_EQ(closer.close(pids).size(), 1u);
    ASSERT_TRUE(until([&] { return small.said("close asked"); })) << small.output();
    EXPECT_TRUE(small.process.running());
    EXPECT_EQ(closer.windowsOf(pids).size(), 1u) << "its window is still there";
}

} // namespace havlorn
