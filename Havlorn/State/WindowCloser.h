// Closes an app's windows politely over X11 (XWayland included), with its
// own xcb connection per call, so any thread may use it. The windows of a
// set of pids are those of _NET_CLIENT_LIST (without it, the root's
// children) whose _NET_WM_PID is one of them. With a window manager running
// each gets _NET_CLOSE_WINDOW, which the manager turns into the app's own
// close; without one, WM_DELETE_WINDOW goes to the window directly, as a
// manager would send it. Without a display it finds nothing.
// Thread-safe: yes; nothing is shared between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace havlorn {

class WindowCloser {
  public:
    // $DISPLAY when none is given.
    explicit WindowCloser(std::optional<std::string> display = std::nullopt);

    std::vector<std::uint32_t> windowsOf(const std::set<std::int32_t>& pids) const;
    // Those of the pids that own a window, in one look over the windows.
    std::set<std::int32_t> pidsWithWindows(const std::set<std::int32_t>& pids) const;
    // The windows asked to close.
    std::vector<std::uint32_t> close(const std::set<std::int32_t>& pids) const;

  private:
    std::optional<std::string> display_;
};

} // namespace havlorn
