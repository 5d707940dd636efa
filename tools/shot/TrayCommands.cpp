/*
 * Drives a running shell from standard input and reports on standard output, one line per command
 * or event. Input is gathered in a buffer until a newline completes a command, which run() then
 * applies to the state or the shell. Most effects are not answered directly but reported by the
 * signal handlers connected here. Every connection uses the shell as its context, so the reports
 * end with it, while the state must outlive it.
 */
#include "tools/shot/TrayCommands.h"

#include "Havlorn/Shell/MenuBarShown.h"
#include "Havlorn/Shell/Shell.h"
#include "Havlorn/Shell/StatusItemsController.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/PopoverView.h"
#include "Havlorn/Views/PopoverWindow.h"

#include <QSocketNotifier>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace havlorn {

namespace {

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    // Output to a pipe is block buffered, so without the flush a reader waiting for a line could
    // wait indefinitely.
    std::fflush(stdout);
}

// Joins the metrics with commas and no spaces, in the order the controller gives them. No metrics
// gives an empty string.
std::string shownList(const StatusItemsController& items) {
    std::string out;
    for (const auto metric : items.shownMetrics()) {
        if (!out.empty()) out.push_back(',');
        out.append(toString(metric));
    }
    return out;
}

// Handles one command without its newline. Prefixes include their trailing space, so a bare "main"
// is unknown, while "main " passes an empty name on.
void run(AppState& state, Shell& shell, const std::string& line) {
    const std::string itemsCommand = "items ";
    const std::string tabCommand = "tab ";
    const std::string mainCommand = "main ";
    const std::string settingsCommand = "settings ";
    if (line.starts_with(itemsCommand)) {
        // The rest of the line is stored as it stands, without being checked here.
        state.preferences().setData("menubar.items", line.substr(itemsCommand.size()));
    } else if (line == "shown on" || line == "shown off") {
        MenuBarShown::store(state.preferences(), line == "shown on");
    } else if (line == "leftovers on" || line == "leftovers off") {
        // The flag is worked out when the lambda is made, so the lambda does not refer to the
        // line.
        state.updateSettings(
            [on = line == "leftovers on"](HavlornSettings& s) { s.disk.showInMenuBar = on; });
    } else if (const auto tab = line.starts_with(tabCommand)
                                    ? popoverTabFromString(line.substr(tabCommand.size()))
                                    : std::nullopt) {
        // Reached only for a tab name that parses. Any other name leaves the optional empty,
        // matches no later prefix and ends as an unknown command.
        shell.popover().view()->setTab(*tab);
        say("popover tab " + std::string(toString(*tab)));
    } else if (line.starts_with(mainCommand)) {
        shell.openMain(line.substr(mainCommand.size()));
    } else if (line.starts_with(settingsCommand)) {
        shell.openSettings(line.substr(settingsCommand.size()));
    } else {
        say("unknown command: " + line);
    }
}

} // namespace

void followTrayCommands(AppState& state, Shell& shell) {
    // Only these two fields are reported; other monitor changes pass silently.
    QObject::connect(&state.monitor(), &SystemMonitor::changed, &shell, [&state](MonitorField field) {
        if (field == MonitorField::watchers) say("watchers " + std::to_string(state.monitor().watchers()));
        if (field == MonitorField::tickCount) say("tick " + std::to_string(state.monitor().tickCount()));
    });
    // Removing the key also counts as a change and prints the name with nothing after it.
    QObject::connect(&state.preferences(), &Preferences::changed, &shell, [&state](const QString& key) {
        if (key == "mainWindowTab")
            say("mainWindowTab " + state.preferences().string("mainWindowTab").value_or(""));
    });
    QObject::connect(shell.popover().view(), &PopoverView::selectionChanged, &shell, [&shell] {
        say("popover selection " + shell.popover().view()->selection().value_or("none"));
    });
    watch(state, {StateField::keyboardGhost}, &shell, [&state] {
        const auto& ghost = state.keyboardGhost();
        say("keyboard ghost " + (ghost ? std::to_string(ghost->root.pid()) : std::string("none")));
    });
    QObject::connect(&shell.tray(), &TrayController::presenceChanged, &shell, [&shell] {
        const auto presence = shell.tray().presence();
        // Two independent words, so an icon that is not shown in a tray that was found reads
        // "presence tray hidden".
        say(std::string("presence ") + (presence.trayFound ? "tray " : "noTray ") +
            (presence.iconShown ? "shown" : "hidden"));
    });
    QObject::connect(&shell.tray(), &TrayController::modeChanged, &shell, [&shell](TrayController::Mode) {
        auto* items = shell.statusItems();
        // A mode may come without status items, and then there is nothing to connect or list.
        if (!items) return;
        QObject::connect(items, &StatusItemsController::activated, &shell,
                         [](MenuBarItemConfig::Metric metric) {
                             say("status activated " + std::string(toString(metric)));
                         });
        QObject::connect(items, &StatusItemsController::rebuilt, &shell,
                         [items] { say("status items " + shownList(*items)); });
        // The connection above only reports later rebuilds, so the current list is printed once
        // here.
        say("status items " + shownList(*items));
    });

    auto* notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &shell);
    // Shared with the handler so that an unfinished line survives from one activation to the next.
    auto buffer = std::make_shared<std::string>();
    QObject::connect(notifier, &QSocketNotifier::activated, &shell, [&state, &shell, notifier, buffer] {
        char chunk[4096];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        // Zero is the end of input, where the descriptor stays readable and the notifier would
        // fire without pause. Errors stop it as well, and nothing here enables it again. A last
        // line without a newline is never run.
        if (n <= 0) {
            notifier->setEnabled(false);
            return;
        }
        buffer->append(chunk, static_cast<std::size_t>(n));
        // One read may hold several commands or part of one: "shown on\nma" runs the first and
        // keeps "ma" for the next read.
        for (auto end = buffer->find('\n'); end != std::string::npos; end = buffer->find('\n')) {
            const std::string line = buffer->substr(0, end);
            // Removed before it runs, so the buffer already holds only the remaining input while
            // the command is at work.
            buffer->erase(0, end + 1);
            if (!line.empty()) run(state, shell, line);
        }
    });
}

} // namespace havlorn
