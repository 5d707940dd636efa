// The desktop probe over X11 (xcb), XWayland included: listens for
// PropertyNotify of _NET_ACTIVE_WINDOW on the root window; the frontmost pid
// is the active window's _NET_WM_PID, its desktop id _GTK_APPLICATION_ID or
// _KDE_NET_WM_DESKTOP_FILE, else the app unit of the process's cgroup. The
// windows are _NET_CLIENT_LIST's; activation is the _NET_ACTIVE_WINDOW client
// message with source 2 (a pager), which window managers honour without the
// focus-stealing checks applications get. Without a display it knows nothing.
// Thread-safety: GUI thread only.
#pragma once

#include "Havlorn/State/DesktopProbe.h"

#include <QSocketNotifier>

#include <memory>

struct xcb_connection_t;

namespace havlorn {

class ProcFsProcessTable;

class X11DesktopProbe final : public DesktopProbe {
    Q_OBJECT

  public:
    // $DISPLAY when none is given; no display: a probe that knows nothing.
    // App units are read through `table` (none: no app unit is read).
    explicit X11DesktopProbe(std::optional<std::string> display = std::nullopt, QObject* parent = nullptr,
                             std::shared_ptr<const ProcFsProcessTable> table = nullptr);
    ~X11DesktopProbe() override;

    bool connected() const { return connection_ != nullptr; }

    std::optional<std::int32_t> frontmostPID() const override { return pid_; }
    std::optional<std::string> frontmostDesktopID() const override { return desktopID_; }
    std::vector<std::int32_t> windowPIDs() const override;
    std::optional<std::string> desktopIDOf(std::int32_t pid) const override;
    bool activate(std::int32_t pid) override;

  private:
    void readEvents();
    void refreshActive();
    std::optional<std::uint32_t> cardinal(std::uint32_t window, std::uint32_t atom) const;
    std::optional<std::string> text(std::uint32_t window, std::uint32_t atom) const;
    std::vector<std::uint32_t> clientList() const;
    std::optional<std::string> desktopID(std::uint32_t window, std::optional<std::int32_t> pid) const;

    std::shared_ptr<const ProcFsProcessTable> table_;
    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    struct Atoms {
        std::uint32_t activeWindow = 0, wmPid = 0, gtkApplicationID = 0, kdeDesktopFile = 0, clientList = 0,
                      utf8String = 0;
    } atoms_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::optional<std::int32_t> pid_;
    std::optional<std::string> desktopID_;
};

} // namespace havlorn
