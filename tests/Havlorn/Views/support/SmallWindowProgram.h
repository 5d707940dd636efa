// A small Qt program for the tests on Xvfb: a test program that includes this
// header starts as it (before the test runner's main) when
// HAVLORN_SMALL_WINDOW is set. It shows one window and says "shown"; asked
// to close it says "close asked" and takes the close ("accept", so it exits
// with its last window) or refuses it ("refuse", as an editor with unsaved
// work would). SmallProgram starts it on a display with extra variables.
// Include it in one source file of a program. Not thread-safe: one owner.
#pragma once

#include "HavlornCore/support/ChildProcess.h"
#include "HavlornLogic/support/TempDir.h"
#include "common/PrivateUser.h"

#include <QApplication>
#include <QCloseEvent>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <unistd.h>

namespace havlorn::test {

inline constexpr const char* smallWindowVariable = "HAVLORN_SMALL_WINDOW";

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

namespace {
[[maybe_unused]] const bool servingAsSmallWindow = [] {
    const char* mode = std::getenv(smallWindowVariable);
    if (!mode) return false;
    int argc = 1;
    char name[] = "small-window";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    SmallWindow window(std::string(mode) == "refuse");
    window.show();
    ::_exit(app.exec());
}();
} // namespace

struct SmallProgram {
    TempDir dir;
    std::string log = (dir / "small.log").string();
    PrivateUser user;
    ChildProcess process;
    SmallProgram(const std::string& display, const std::string& mode,
                 std::map<std::string, std::string> environment = {})
        : process({"/proc/self/exe"}, log, withWindow(user, std::move(environment), display, mode)) {}
    std::string output() const {
        std::ifstream in(log);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    bool said(const std::string& line) const { return output().find(line + "\n") != std::string::npos; }

  private:
    // A home and XDG folders of its own, under what the test adds.
    static std::map<std::string, std::string> withWindow(const PrivateUser& user,
                                                         std::map<std::string, std::string> environment,
                                                         const std::string& display,
                                                         const std::string& mode) {
        environment.merge(user.environment());
        environment[smallWindowVariable] = mode;
        environment["DISPLAY"] = display;
        environment["QT_QPA_PLATFORM"] = "xcb";
        // A bus that is not there: without an address Qt autolaunches one,
        // whose daemon inherits the program's environment and outlives it
        // (it would pass for the app still running).
        environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/nonexistent/havlorn-test-bus";
        return environment;
    }
};

} // namespace havlorn::test
