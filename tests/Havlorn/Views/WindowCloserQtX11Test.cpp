// Closing a real Qt program's window on Xvfb without a window manager: the
// closer finds the window by the pid Qt puts on it and sends
// WM_DELETE_WINDOW; a program that takes the close exits, one that refuses
// it (as an editor with unsaved work would) lives on.
#include "Havlorn/State/WindowCloser.h"

#include "HavlornCore/support/ChildProcess.h"
#include "HavlornCore/support/ContinuousIntegration.h"
#include "HavlornCore/support/Xvfb.h"
#include "HavlornLogic/support/TempDir.h"

#include <QApplication>
#include <QCloseEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <unistd.h>

namespace havlorn {
namespace {

constexpr const char* kModeVariable = "HAVLORN_SMALL_WINDOW";

// The small program: one window; "refuse" keeps it open when asked to close.
class SmallWindow : public QWidget {
  public:
    explicit SmallWindow(bool refuse) : refuse_(refuse) {
        setWindowTitle("Small");
        resize(160, 90);
    }

  protected:
    void closeEvent(QCloseEvent* event) override {
        std::printf("close asked\n");
        std::fflush(stdout);
        if (refuse_)
            event->ignore();
        else
            event->accept();
    }
    void showEvent(QShowEvent* event) override {
        std::printf("shown\n");
        std::fflush(stdout);
        QWidget::showEvent(event);
    }

  private:
    bool refuse_;
};

// Started as the small program by the tests below, before the test runner's own main.
[[maybe_unused]] const bool servingAsSmallWindow = [] {
    const char* mode = std::getenv(kModeVariable);
    if (!mode) return false;
    int argc = 1;
    char name[] = "small-window";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    SmallWindow window(std::string(mode) == "refuse");
    window.show();
    ::_exit(app.exec());
}();

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Bounds a wait for something that normally takes well under a second.
template <typename F> bool until(F done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

struct SmallProgram {
    test::TempDir dir;
    std::string log = (dir / "small.log").string();
    test::ChildProcess process;
    SmallProgram(const std::string& display, const std::string& mode)
        : process({"/proc/self/exe"}, log,
                  {{kModeVariable, mode}, {"DISPLAY", display}, {"QT_QPA_PLATFORM", "xcb"}}) {}
    bool said(const std::string& line) { return readAll(log).find(line + "\n") != std::string::npos; }
};

#define START_X(server)                                                                                      \
    if (::system("command -v Xvfb >/dev/null 2>&1") != 0) HAVLORN_SKIP_OR_FAIL("Xvfb is missing (xvfb)");    \
    test::Xvfb server("640x480x24");                                                                         \
    if (server.display().empty()) HAVLORN_SKIP_OR_FAIL("Xvfb did not start")

} // namespace

TEST(WindowCloserQtX11Test, AQtProgramClosesItsWindowAndExits) {
    START_X(server);
    SmallProgram small(server.display(), "accept");
    WindowCloser closer(server.display());
    const std::set<std::int32_t> pids = {small.process.pid()};
    ASSERT_TRUE(until([&] { return small.said("shown") && !closer.windowsOf(pids).empty(); }))
        << readAll(small.log);
    EXPECT_EQ(closer.close(pids).size(), 1u);
    EXPECT_EQ(small.process.wait(60), 0) << "the program quits with its last window";
}

TEST(WindowCloserQtX11Test, AProgramThatRefusesTheCloseLivesOn) {
    START_X(server);
    SmallProgram small(server.display(), "refuse");
    WindowCloser closer(server.display());
    const std::set<std::int32_t> pids = {small.process.pid()};
    ASSERT_TRUE(until([&] { return small.said("shown") && !closer.windowsOf(pids).empty(); }))
        << readAll(small.log);
    EXPECT_EQ(closer.close(pids).size(), 1u);
    ASSERT_TRUE(until([&] { return small.said("close asked"); })) << readAll(small.log);
    EXPECT_TRUE(small.process.running());
    EXPECT_EQ(closer.windowsOf(pids).size(), 1u) << "its window is still there";
}

} // namespace havlorn
