// What every scenario's pictures need before a grab.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/PopoverTab.h"
#include "Havlorn/Model/Settings/SettingsPane.h"

#include <QImage>
#include <QSize>

#include <filesystem>
#include <functional>
#include <string>

class QWidget;

namespace havlorn {

class AppState;
class MainWindow;
class PopoverOps;
class SettingsWindow;

namespace shot {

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

// A settings window at its default size on `pane`, `setUp` applied once it
// shows, grabbed, then closed.
QImage settingsPane(AppState& state, SettingsPane pane, const std::function<void(SettingsWindow&)>& setUp);

// The main window at `size` (its default size when none) on `tab`, `setUp` applied once it shows.
QImage mainWindow(AppState& state, PopoverOps& ops, const std::string& tab,
                  const std::function<void(MainWindow&)>& setUp = {}, QSize size = {});

// The popover's view on `tab`, animations off, sized to its content.
QImage popover(AppState& state, PopoverOps& ops, PopoverTab tab);

// A widget on its own at `size`, filling its background.
QImage widget(QWidget& w, QSize size);

} // namespace shot

} // namespace havlorn
