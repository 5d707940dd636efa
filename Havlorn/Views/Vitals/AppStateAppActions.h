// AppActions over the running system: an app may be quit when it is a
// desktop app (a group of processes without one never is), not the System
// group, not critical, and its main process is still the sampled one and
// ours. Quit closes its windows (WindowCloser) and sends SIGTERM to an
// app without any; force quit, once the user agrees, sends SIGKILL to every
// member, each pinned and checked against its sampled start time. The file
// shown is the main process's executable, or the app's desktop entry when
// the executable is not on the host (a sandboxed app's /app/bin/…).
// One instance per AppState, made on first use.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Views/Vitals/AppActions.h"

#include <QObject>

#include <functional>
#include <memory>

namespace havlorn {

class AppState;
class DesktopIndex;
class ProcessInspecting;
struct AppStateServices;
class Signaller;
class WindowCloser;

class AppStateAppActions final : public QObject, public AppActions {
  public:
    struct Ports {
        std::shared_ptr<Signaller> signaller;
        std::shared_ptr<ProcessInspecting> inspector;
        std::shared_ptr<WindowCloser> closer;
        std::uint32_t uid = 0;
        // The data folders whose applications/ hold desktop entries.
        std::function<std::vector<std::string>()> dataFolders;
    };
    // The signaller and the process table the application was built with
    // (no table: the inspector reads one of its own).
    static Ports systemPorts(const AppStateServices& services);

    AppStateAppActions(AppState& state, Ports ports, QObject* parent = nullptr);
    ~AppStateAppActions() override;

    bool canQuit(const AppUsage& app) override;
    void quit(const AppUsage& app) override;
    void forceQuit(const AppUsage& app, QWidget* parent) override;
    std::optional<std::string> revealPath(const AppUsage& app) override;
    void reveal(const AppUsage& app) override;

    // What force quit does once the user agreed: the pids it reached.
    std::vector<std::int32_t> kill(const AppUsage& app);
    // What quit did: windows asked to close, or the pids SIGTERM reached.
    struct QuitResult {
        std::size_t windows = 0;
        std::vector<std::int32_t> terminated;
    };
    QuitResult quitNow(const AppUsage& app);

  private:
    std::optional<std::string> entryFile(const std::string& desktopID);

    AppState& state_;
    Ports ports_;
    std::unique_ptr<DesktopIndex> index_;
};

// The application's instance for this state (a child of it).
AppActions& appActions(AppState& state);

} // namespace havlorn
