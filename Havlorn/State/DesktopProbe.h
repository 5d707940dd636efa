// What the desktop says about its windows: the frontmost application's pid
// and desktop id (frontmostChanged() on every change), the pids that own
// top-level windows, and bringing a process's window forward. X11DesktopProbe
// reads X11 (XWayland included); without an X server, and on Wayland alone,
// nothing is known and activate() does nothing. Tests use a settable fake.
// Thread-safety: GUI thread only.
#pragma once

#include <QObject>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace havlorn {

class DesktopProbe : public QObject {
    Q_OBJECT

  public:
    using QObject::QObject;
    ~DesktopProbe() override = default;

    virtual std::optional<std::int32_t> frontmostPID() const = 0;
    // The desktop entry id of the frontmost window ("org.gnome.Terminal").
    virtual std::optional<std::string> frontmostDesktopID() const = 0;
    // Pids of the managed top-level windows, in stacking-list order.
    virtual std::vector<std::int32_t> windowPIDs() const = 0;
    // The desktop id of a window owner's application.
    virtual std::optional<std::string> desktopIDOf(std::int32_t pid) const = 0;
    // Asks the window manager to activate a window of that pid; false when
    // the pid has no window or nothing can be asked.
    virtual bool activate(std::int32_t pid) = 0;

  Q_SIGNALS:
    void frontmostChanged();
};

// A probe that knows nothing (no display).
class NoDesktopProbe final : public DesktopProbe {
  public:
    using DesktopProbe::DesktopProbe;
    std::optional<std::int32_t> frontmostPID() const override { return std::nullopt; }
    std::optional<std::string> frontmostDesktopID() const override { return std::nullopt; }
    std::vector<std::int32_t> windowPIDs() const override { return {}; }
    std::optional<std::string> desktopIDOf(std::int32_t) const override { return std::nullopt; }
    bool activate(std::int32_t) override { return false; }
};

} // namespace havlorn
