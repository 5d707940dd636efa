// A desktop for the tray's tests: a private session bus, Xvfb at 1280×800 and
// a StatusNotifierWatcher from the dbusmock template
// (tests/fixtures/dbusmock/status_notifier_watcher.py) that can be started,
// killed and started again. Programs started here get the display, the bus,
// QT_QPA_PLATFORM=xcb, QT_XCB_GL_INTEGRATION=none and their own HOME, XDG
// folders and runtime folder. The test reads the item over D-Bus (its
// registration, tooltip, pixmaps, Activate, the dbusmenu) and the X server's
// windows through xwininfo.
// Not thread-safe: one owner, on the test's GUI thread.
#pragma once

#include "HavlornCore/support/ChildProcess.h"
#include "HavlornCore/support/ContinuousIntegration.h"
#include "HavlornCore/support/PrivateSessionBus.h"
#include "HavlornCore/support/Xvfb.h"

#include <QDBusConnection>
#include <QImage>
#include <QRect>
#include <QString>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace havlorn::test {

// The path of a script in tests/Havlorn/Shell/support.
std::string shellSupportScript(const std::string& name);
// The lines of a program's output, empty ones left out.
std::vector<std::string> outputLines(const std::string& text);

class TrayHarness {
  public:
    TrayHarness();
    TrayHarness(const TrayHarness&) = delete;
    TrayHarness& operator=(const TrayHarness&) = delete;
    ~TrayHarness();

    // Empty when the bus, the X server and dbusmock are there.
    std::string problem;

    std::string display() const { return xvfb_.display(); }
    const Xvfb& xvfb() const { return xvfb_; }
    const std::filesystem::path& root() const { return root_; }
    QDBusConnection bus() const;
    // What a program started here gets on top of the test's environment.
    std::map<std::string, std::string> environment() const;

    // host false: IsStatusNotifierHostRegistered starts false. Waits until
    // the watcher answers; false when it does not start.
    bool startWatcher(bool host = true);
    void stopWatcher();
    // Sets the host flag and emits StatusNotifierHostRegistered.
    void announceHost();

    // argv[0] is a path; output to root()/<logName>.
    std::unique_ptr<ChildProcess> start(const std::vector<std::string>& argv, const std::string& logName,
                                        const std::map<std::string, std::string>& extra = {});

    // The services named in the watcher's RegisterStatusNotifierItem calls, oldest first.
    std::vector<std::string> registrations() const;
    // Waits (events processed) until there are `count` registrations; the last one.
    std::optional<std::string> waitForRegistration(std::size_t count = 1, int milliseconds = 60'000) const;

    // The item's ToolTip title.
    QString toolTipTitle(const std::string& service) const;
    // The item's IconPixmap images.
    std::vector<QImage> iconPixmaps(const std::string& service) const;
    bool activate(const std::string& service, int x, int y) const;
    // Sends "clicked" to the dbusmenu entry with this label; false when there is none.
    bool clickMenu(const std::string& service, const QString& label) const;
    // The labels of the item's menu, in order.
    std::vector<QString> menuLabels(const std::string& service) const;

    struct Window {
        std::string id;
        std::string title;
        QRect geometry;
    };
    // Viewable top-level windows titled `title`, or `title`, a space and more.
    std::vector<Window> mappedWindows(const std::string& title) const;

    // The program's standard output so far.
    std::string output(const std::string& logName) const;
    // Waits (a generous minute) until that output holds `text`.
    bool waitForOutput(const std::string& logName, const std::string& text) const;

  private:
    std::filesystem::path root_;
    PrivateSessionBus session_;
    Xvfb xvfb_;
    std::unique_ptr<ChildProcess> watcher_;
    QString connectionName_;
};

} // namespace havlorn::test

// A harness named `h` for the test, which ends (a skip, or a failure under CI)
// when the display or the bus could not be had.
#define HAVLORN_TRAY_HARNESS(h)                                                                              \
    ::havlorn::test::TrayHarness h;                                                                          \
    if (!h.problem.empty()) HAVLORN_SKIP_OR_FAIL(h.problem)
