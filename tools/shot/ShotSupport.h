// What every scenario's pictures need before a grab.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/PopoverTab.h"
#include "Havlorn/Model/Settings/SettingsPane.h"
#include "Havlorn/State/AppStateTypes.h"
#include "HavlornCore/ghosts/Ghost.h"
#include "HavlornCore/vitals/SystemMonitorCore.h"

#include <QImage>
#include <QPoint>
#include <QSize>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QTemporaryDir;
class QWidget;

namespace havlorn {

class AppState;
class MainWindow;
class PopoverOps;
class SettingsWindow;
class SystemMonitor;
struct ShotScenario;

namespace shot {

// The process's home folders pointed at `home` while it lives, put back after.
class HomeOverride {
  public:
    explicit HomeOverride(const std::string& home);
    ~HomeOverride();
    HomeOverride(const HomeOverride&) = delete;
    HomeOverride& operator=(const HomeOverride&) = delete;

  private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// What a picture reads beyond its state, the scenario's while this lives: a
// home folder of its own (no Trash, agent settings or installed tool of the
// user's), no icon of the machine's, and the scenario's processor, volumes
// and uptime.
class Surroundings {
  public:
    explicit Surroundings(const ShotScenario& scenario);
    ~Surroundings();
    Surroundings(const Surroundings&) = delete;
    Surroundings& operator=(const Surroundings&) = delete;

  private:
    std::unique_ptr<QTemporaryDir> root_;
    std::unique_ptr<HomeOverride> home_;
};

// The monitor's clock in every picture: the scenario's time, moved only by
// tickMonitor; days end at midnight UTC.
MonitorClock monitorClock();
// `ticks` reads of the monitor as its timer makes them, 2 s apart, the last
// at the scenario's time.
void tickMonitor(SystemMonitor& monitor, int ticks);

// The command-line tool beside the state's program while this lives, where
// the application looks for it.
class ToolBeside {
  public:
    explicit ToolBeside(const AppState& state);
    ~ToolBeside();
    ToolBeside(const ToolBeside&) = delete;
    ToolBeside& operator=(const ToolBeside&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// `window` with the context menu that a right click at `at` on `target`
// opens drawn where it opened, on a canvas that holds both.
QImage withContextMenu(QWidget& window, QWidget& target, QPoint at);

// The toast that stopping the first of `ghosts` shows, in the application's
// words: what it freed, or that it was not permitted.
Toast stopToast(const std::vector<Ghost>& ghosts, bool notPermitted);

// A write of the application's files as a full disk fails it.
inline constexpr const char* filesUnwritable =
    "append to /home/dev/.local/share/Havlorn/killlog.jsonl: No space left on device";

// The leftover rules beside this program go beside the program of a state
// made under `root` (FakeAppServices), where it looks for them: the storage
// workspace needs them.
void placeLeftoverRules(const std::filesystem::path& root);

// Runs queued events a few rounds, so posted layouts and deferred refreshes
// land; with a state, its I/O pool's jobs finish first each round.
void settle(AppState* state = nullptr);

// Asks for `window` to be the active one, as a click on it would, and waits
// (5 s at most) until it is.
void activate(QWidget& window);

// A settings window at its default size on `pane`, `setUp` applied once it
// shows, grabbed, then closed.
QImage settingsPane(AppState& state, SettingsPane pane, const std::function<void(SettingsWindow&)>& setUp);

// The main window at `size` (its default size when none) on `tab`, `setUp` applied once it shows.
QImage mainWindow(AppState& state, PopoverOps& ops, const std::string& tab,
                  const std::function<void(MainWindow&)>& setUp = {}, QSize size = {});

// The popover's view on `tab`, animations off, the main window and Settings
// at hand for its footer as the shell makes them: `setUp` (when given) runs
// once it shows, then it is sized to its content and `take` (a plain grab
// when none) makes the picture.
QImage popover(AppState& state, PopoverOps& ops, PopoverTab tab,
               const std::function<void(QWidget&)>& setUp = {},
               const std::function<QImage(QWidget&)>& take = {});

// A widget on its own at `size`, filling its background.
QImage widget(QWidget& w, QSize size);

} // namespace shot

} // namespace havlorn
