// Renders the application's windows for one scenario and one theme into PNG
// files named <window>-<page>-<theme>.png: the popover's tabs and prompts,
// the strip of tray icons and the kit's components. Each window is shown
// offscreen, laid out, painted and grabbed; the state runs on
// FakeAppServices at a fixed time, so reruns give the same pixels.
// Needs a QApplication. Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/ColorRole.h"
#include "Havlorn/Model/TrayLabel.h"

#include <QSize>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class QImage;

namespace havlorn {

struct ShotOptions {
    std::filesystem::path scenario;
    std::filesystem::path out;
    Appearance theme = Appearance::light;
    // Only the shots whose name starts with this ("popover", "tray-icons").
    // The main window's pages at each size (main-cpu-1100x680-inspector …)
    // render only when this asks for them.
    std::optional<std::string> only;
};

struct ShotFile {
    std::filesystem::path path;
    QSize size;
};

// Throws std::runtime_error (an unreadable scenario or a block of the wrong
// shape, naming the file; a picture that cannot be written).
std::vector<ShotFile> renderShots(const ShotOptions& options);

// The tray icons of the usual states at 22 and 44 px on a black and a white strip.
QImage trayIconStrip(Appearance theme);
// The states the strip shows, with their captions.
std::vector<std::pair<std::string, TrayLabel>> trayIconCases();

} // namespace havlorn
