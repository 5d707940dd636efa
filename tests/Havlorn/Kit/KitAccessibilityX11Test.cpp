// The kit on the real AT-SPI bus (Xvfb, at-spi2-core, read with pyatspi as
// Orca reads it): a toast is a notification that announces itself when it
// shows and again with each new message, a settings row's label names its
// combo box and its stepper, the stepper's text carries its unit, a hidden
// widget is nowhere in what is read, and driven by real keys (xdotool) the
// focused picker and stepper say their label and value before and after
// the arrows change them. This test program serves as the
// kit's window (below) when HAVLORN_KIT_ACCESSIBILITY_WINDOW is set; it
// takes its commands on standard input.
#include "Havlorn/Kit/CombinedAccessible.h"
#include "Havlorn/Kit/DesignKit.h"
#include "Havlorn/Kit/KitStyle.h"
#include "Havlorn/Kit/SettingsPage.h"
#include "Havlorn/Kit/Stepper.h"
#include "Havlorn/Kit/ToastView.h"
#include "HavlornCore/support/ChildProcess.h"
#include "HavlornCore/support/ContinuousIntegration.h"
#include "HavlornCore/support/PrivateSessionBus.h"
#include "HavlornCore/support/Xvfb.h"
#include "common/PrivateUser.h"
#include "common/TestTime.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QSocketNotifier>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace havlorn;
using namespace std::chrono_literals;
using test::ChildProcess;

namespace {

// Only the presence of this variable is tested, not its value. The test sets it in the child's
// environment alone, so the parent goes on to run the tests.
constexpr const char* windowVariable = "HAVLORN_KIT_ACCESSIBILITY_WINDOW";
// Shared by both processes: the window registers under this name and the probe is given it to find
// the window, so the two must stay equal.
const char* const appName = "KitAccessibility";

// The window: "ping N" renames a marker, "toast TEXT" shows or changes the toast.
[[maybe_unused]] const bool servingAsWindow = [] {
    // This runs while statics are initialised, before main, so a child serving as the window never
    // reaches gtest: it leaves through _exit at the end of the lambda.
    if (!std::getenv(windowVariable)) return false;
    int argc = 1;
    char name[] = "kit-accessibility";
    // QApplication keeps referring to argc and argv for as long as it lives, so they are locals
    // declared before it.
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QApplication::setApplicationName(appName);
    QApplication::setStyle(Kit::makeStyle());
    QWidget window;
    window.setWindowTitle("Kit");
    auto* column = new QVBoxLayout(&window);
    auto* group = new SettingsGroup("Reaper");
    auto* combo = new QComboBox;
    combo->addItems({"5 seconds", "10 seconds"});
    group->addRow("Check every", combo);
    // The range leaves room for one step up from 3, which the test takes with the Up key to reach
    // 4.
    auto* stepper = new Kit::Stepper({.minimum = 1, .maximum = 10, .step = 1}, nullptr);
    stepper->setSpokenUnit("seconds");
    stepper->setValue(3);
    group->addRow("Quiet for", stepper);
    column->addWidget(group);
    auto* refresh = new QPushButton("Refresh everything", &window);
    // The button stays visible on screen and leaves only the accessible tree, where the test
    // checks that its text is not found.
    Kit::hideFromAccessibility(refresh);
    column->addWidget(refresh);
    // Renaming this widget gives the test a harmless event to send while it finds out whether
    // events get through.
    auto* marker = new QWidget(&window);
    marker->setAccessibleName("ping 0");
    marker->setFixedSize(4, 4);
    column->addWidget(marker);
    auto* toast = new ToastView({}, false, &window);
    toast->hide();
    column->addWidget(toast);
    window.show();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // End of input, or a failed read, ends the event loop with status 0. This is how closing
        // the input from the test closes the window.
        if (n <= 0) return app.quit();
        // A read can end in the middle of a command or bring several, so bytes gather here until a
        // newline completes a line.
        pending.append(buffer, std::size_t(n));
        // Each pass handles the first complete line and then erases it with its newline. From
        // "ping 1\nping 2\nto" two commands run and "to" waits for the next read.
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            const QString line = QString::fromStdString(pending.substr(0, end));
            if (line.startsWith("ping ")) marker->setAccessibleName(line);
            if (line.startsWith("toast ")) {
                toast->setToast(line.mid(6), false);
                toast->show();
            }
        }
    });
    std::printf("shown\n");
    // _exit flushes no stdio buffers, so without this the line could be lost when the output goes
    // to a file.
    std::fflush(stdout);
    ::_exit(app.exec());
}();

const std::string python = "/usr/bin/python3";

std::string probe() {
    return std::string(HAVLORN_SOURCE_DIR) + "/tests/Havlorn/Shell/support/atspi_probe.py";
}

// Splits text into lines and lines into tab-separated fields. An empty field in the middle is
// kept, but one at the end is dropped: "a\t\tb" gives three fields, "a\tb\t" only two.
std::vector<std::vector<std::string>> rows(const std::string& text) {
    std::vector<std::vector<std::string>> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');)
            fields.push_back(cell);
        out.push_back(std::move(fields));
    }
    return out;
}

bool holds(const std::string& log, const std::string& line) {
    // The newline put in front lets the first line match too. Needing one on both sides means
    // neither part of a longer line nor a last line still being written counts.
    return ("\n" + test::readFileOrEmpty(log)).find("\n" + line + "\n") != std::string::npos;
}

} // namespace

TEST(KitAccessibilityX11Test, aToastIsAnnouncedAndLabelsReachTheBus) {
    HAVLORN_START_XVFB(server);
    test::PrivateSessionBus bus(false);
    if (!bus.problem.empty()) HAVLORN_SKIP_OR_FAIL(bus.problem);
    if (ChildProcess::run({python, "-c", "import pyatspi"}, 60).first != 0)
        HAVLORN_SKIP_OR_FAIL("python3-pyatspi is missing");
    if (!std::filesystem::exists("/usr/libexec/at-spi-bus-launcher"))
        HAVLORN_SKIP_OR_FAIL("at-spi2-core is missing");
    const auto root = bus.root / "kit";
    std::filesystem::create_directories(root / "home");
    std::filesystem::create_directories(root / "run");
    ::chmod((root / "run").c_str(), 0700);
    // The launcher, window, probe, watcher and xdotool all get this environment or a copy of it,
    // so they meet on the same display and session bus.
    auto env = test::privateUserEnvironment(root / "home", root / "run");
    env["DISPLAY"] = server.display();
    env["DBUS_SESSION_BUS_ADDRESS"] = bus.address;

    ChildProcess launcher({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"},
                          (root / "atspi.log").string(), env);
    auto windowEnv = env;
    windowEnv[windowVariable] = "1";
    windowEnv["QT_QPA_PLATFORM"] = "xcb";
    windowEnv["QT_XCB_GL_INTEGRATION"] = "none";
    // Qt otherwise waits for a sign that assistive technology is in use before it turns its AT-SPI
    // bridge on.
    windowEnv["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
    windowEnv["QT_ACCESSIBILITY"] = "1";
    const std::string windowLog = (root / "window.log").string();
    // The child is this same test binary, which the variable set above turns into the window.
    ChildProcess window({"/proc/self/exe"}, windowLog, windowEnv, std::nullopt, true);

    // The window on the bus, read whole.
    std::vector<std::vector<std::string>> tree;
    // Each try replaces the tree, so the checks below read the one from the try that succeeded. A
    // failed probe or a tree without the stepper means the window is not ready yet.
    const auto onBus = [&] {
        const auto [status, out] = ChildProcess::run({python, probe(), "details", appName}, 120, env);
        tree = rows(out);
        if (status != 0) return false;
        for (const auto& node : tree)
            if (node.size() == 5 && node[0] == "spin button") return true;
        return false;
    };
    ASSERT_TRUE(test::waitUntil(onBus, 240s, 500ms)) << test::readFileOrEmpty(windowLog);
    // Without these flags a tree lacking either widget would pass, since the checks in the loop
    // would simply not run.
    bool combo = false, spin = false;
    for (const auto& node : tree) {
        ASSERT_EQ(node.size(), 5u);
        EXPECT_EQ(node[1].find("Refresh everything"), std::string::npos) << "the hidden button is not read";
        if (node[0] == "combo box") {
            combo = true;
            EXPECT_EQ(node[2], "Check every") << "a combo box takes its label from the row";
        }
        if (node[0] == "spin button") {
            spin = true;
            EXPECT_EQ(node[2], "Quiet for");
            EXPECT_EQ(node[3], "3 seconds") << "Orca reads a spin button's text, with its unit";
        }
    }
    EXPECT_TRUE(combo);
    EXPECT_TRUE(spin);

    // Events flow once the bridge knows a listener is there.
    const std::string events = (root / "events.log").string();
    ChildProcess watcher({python, probe(), "watch", appName}, events, env);
    // Nothing is sent before the watcher reports that it listens, as an event sent earlier could
    // be missed.
    ASSERT_TRUE(test::waitUntil([&] { return holds(events, "listening"); }, 120s))
        << test::readFileOrEmpty(events);
    int ping = 0;
    // The listener becomes known to the window at some later moment, so pings repeat until one is
    // logged. Each has a new number, because setting the same name again would change nothing; the
    // marker starts at 0 and the first ping is 1.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            ++ping;
            window.writeInput("ping " + std::to_string(ping) + "\n");
            return test::waitUntil(
                [&] {
                    // The tabs on both sides keep "ping 1" from matching "ping 10".
                    return test::readFileOrEmpty(events).find("\tping " + std::to_string(ping) + "\t") !=
                           std::string::npos;
                },
                2s, 50ms);
        },
        120s))
        << test::readFileOrEmpty(events);

    window.writeInput("toast Freed 1.2 GB\n");
    EXPECT_TRUE(test::waitUntil(
        [&] { return holds(events, "object:state-changed:showing\tnotification\tFreed 1.2 GB\t1"); }, 60s))
        << test::readFileOrEmpty(events);
    // The toast is already visible here, so calling show again changes nothing by itself: the
    // second showing event has to come from the new message.
    window.writeInput("toast Couldn't stop vite: permission denied\n");
    EXPECT_TRUE(test::waitUntil(
        [&] {
            return holds(events, "object:property-change:accessible-name\tnotification\tCouldn't stop vite: "
                                 "permission denied\t0") &&
                   holds(events, "object:state-changed:showing\tnotification\tCouldn't stop vite: permission "
                                 "denied\t1");
        },
        60s))
        << test::readFileOrEmpty(events);

    // The keys, as a keyboard user presses them: the focused picker and
    // stepper say their label and value, and again after each change.
    if (ChildProcess::run({"/bin/sh", "-c", "command -v xdotool"}, 60).first != 0)
        HAVLORN_SKIP_OR_FAIL("xdotool is missing");
    const auto xdotool = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        return ChildProcess::run(args, 60, env).first;
    };
    // Keys go to the window that holds the X focus, so it is set first. The pattern matches the
    // whole title.
    ASSERT_EQ(xdotool({"search", "--sync", "--name", "^Kit$", "windowfocus", "--sync"}), 0);
    // The search covers the log from its start, so each step must expect a line that no earlier
    // step could have written.
    const auto said = [&](const std::string& line) {
        return test::waitUntil([&] { return holds(events, line); }, 60s);
    };
    EXPECT_TRUE(said("object:state-changed:focused\tcombo box\tCheck every\t5 seconds\t1"))
        << test::readFileOrEmpty(events);
    ASSERT_EQ(xdotool({"key", "Down"}), 0);
    EXPECT_TRUE(said("object:state-changed:focused\tlist item\t10 seconds\t\t1"))
        << "the new choice takes the focus a screen reader follows\n"
        << test::readFileOrEmpty(events);
    ASSERT_EQ(xdotool({"key", "Tab"}), 0);
    EXPECT_TRUE(said("object:state-changed:focused\tspin button\tQuiet for\t3 seconds\t1"))
        << "the stepper itself takes the focus, not its buttons\n"
        << test::readFileOrEmpty(events);
    // The focus stays on the stepper, so the change from 3 to 4 is heard as a value event and not
    // as a focus event.
    ASSERT_EQ(xdotool({"key", "Up"}), 0);
    EXPECT_TRUE(said("object:property-change:accessible-value\tspin button\tQuiet for\t4 seconds\t0"))
        << test::readFileOrEmpty(events);

    // The window's read now returns 0 and it quits, so a status of 0 also shows that it did not
    // crash along the way.
    window.closeInput();
    EXPECT_EQ(window.wait(120), 0) << test::readFileOrEmpty(windowLog);
    watcher.stop();
    launcher.stop();
}
