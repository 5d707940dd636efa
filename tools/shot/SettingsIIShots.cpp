/*
 * Switches on hog, notify and reaper rules in one AppState, draws the panes and two preview sheets
 * over them, and writes the settings copied at entry back at the end. Most pane pictures need a
 * step on the shown window, usually a scroll, which is passed as a callback to shot::settingsPane.
 * The sheets get their diff from the real installer, run on a throwaway file, so the text follows
 * the installer while no user's settings are read. The rules must stay changed until the last pane
 * is drawn, so the put-back comes after everything else.
 */
#include "tools/shot/SettingsIIShots.h"

#include "Havlorn/Kit/SettingsPage.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/Settings/AlertsSections.h"
#include "Havlorn/Views/Settings/DiffPreviewDialog.h"
#include "Havlorn/Views/Settings/ReaperPane.h"
#include "Havlorn/Views/Settings/SettingsWindow.h"
#include "Havlorn/Views/Settings/SystemAlertsSection.h"

#include "HavlornCore/control/KillLogSummary.h"
#include "HavlornCore/integrations/HookInstaller.h"
#include "tools/shot/ShotSupport.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>

#include <fstream>
#include <functional>
#include <memory>

namespace havlorn {

namespace {

using shot::settle;

// Scrolls the pane so `section` stands at its top.
void scrollTo(QWidget* section) {
    // The nearest scroll area above the section is the one moved; without one nothing happens. The
    // position is taken within the scrolled content, so a section at y = 500 gives 484 wherever
    // the bar stood. It needs a finished layout, so callers settle first when they have just
    // changed the pane.
    for (auto* up = section->parentWidget(); up; up = up->parentWidget())
        if (auto* area = dynamic_cast<QScrollArea*>(up)) {
            area->verticalScrollBar()->setValue(section->mapTo(area->widget(), QPoint()).y() - 16);
            return;
        }
}

// A week of dry-run lines in the kill log, reviewed as the pane reviews them.
DryRunReview weekOfDryRuns(Timestamp now) {
    using Trigger = KillLogEntry::Trigger;
    const struct {
        const char* command;
        Trigger trigger;
        const char* rule;
        const char* origin;
        // How many log lines the row becomes, each an hour older than the one before.
        int count;
        // Age in seconds of the row's newest line.
        double ago;
        std::uint64_t bytes;
    } rows[] = {
        {"node /home/dev/shop/node_modules/.bin/vite --port 5173", Trigger::reaper, nullptr, "Claude Code", 4,
         1800, 412'000'000},
        {"python3 -m http.server 8000", Trigger::reaper, "Session finished", "Codex", 1, 7200, 38'000'000},
        {"esbuild --service=0.19.2 --ping", Trigger::reaper, nullptr, nullptr, 2, 86'400, 0},
        {"next-server (v14.2.3)", Trigger::manual, nullptr, "Claude Code", 1, 2 * 86'400.0, 690'000'000},
    };
    std::vector<KillLogEntry> lines;
    for (const auto& r : rows)
        for (int i = 0; i < r.count; ++i) {
            KillLogEntry e;
            // The first row, with 4 lines from 1800 seconds, lands 0.5, 1.5, 2.5 and 3.5 hours
            // before now.
            e.time = now - (r.ago + i * 3600.0);
            e.command = r.command;
            e.trigger = r.trigger;
            // The null test is needed: building a string from a null pointer is undefined. A null
            // leaves the field as the entry has it by default.
            if (r.rule) e.rule = r.rule;
            if (r.origin) e.origin = r.origin;
            e.result = std::string(KillLogEntry::resultDryRun);
            e.signal = "SIGTERM";
            e.wouldFreeBytes = r.bytes;
            lines.push_back(std::move(e));
        }
    // The lines go in row by row, not by time: the last vite line is 12,600 seconds old and the
    // http.server line after it only 7200.
    return DryRunReview::compute(lines);
}

// A preview as the installer makes it, of a small settings file in a folder of its own.
std::string previewOf(HookInstaller::Purpose purpose) {
    // The folder is deleted when the function returns, so only the diff text may leave it, never
    // the path.
    QTemporaryDir dir;
    const std::filesystem::path file = dir.path().toStdString() + "/settings.json";
    // Closed at the end of the statement, so the installer below reads the complete text.
    std::ofstream(file)
        << "{\n  \"model\": \"opus\",\n  \"permissions\": {\n    \"allow\": [\"Bash(npm test)\"]\n  }\n}\n";
    // Only the preview is asked for; nothing gets installed, not even in the temporary folder.
    return HookInstaller(file, "/usr/bin/havlorn", purpose).preview().diff;
}

} // namespace

std::vector<std::pair<std::string, QImage>> settingsIIShots(AppState& state) {
    // A full copy, not a reference, or the updates below would change what is to be written back.
    const auto settings = state.settings();
    state.updateHogRules([](HogRules& r) {
        r.enabled = true;
        r.allowRules = {"*/ollama serve*", "/usr/lib/firefox/firefox *"};
    });
    state.updateAgentNotifyRules([](AgentNotifyRules& r) {
        r.finished = true;
        r.needsApproval = true;
    });
    state.updateReaperRules([](ReaperRules& r) {
        r.enabled = true;
        r.atLogin = false;
        r.runawayCPU = true;
    });
    settle();

    struct Scene {
        std::string name;
        SettingsPane pane;
        std::function<void(SettingsWindow&)> setUp;
    };
    // Makes the set-up step for a reaper picture. The returned function holds its own copy of the
    // review, because the parameter is gone by the time the scene runs. With nullopt the pane
    // keeps what it read by itself.
    const auto review = [&](std::optional<DryRunReview> shown) {
        return [&state, shown](SettingsWindow& w) {
            auto* pane = dynamic_cast<ReaperPane*>(w.pane(SettingsPane::reaper));
            if (!pane) return;
            // The review read at show lands first; the picture's own goes over it.
            state.ioPool().waitForDone(10'000);
            // The wait above only ends the pool's work; its result still has to be delivered on
            // this thread, and that happens here. Applied before that, the sample review would be
            // overwritten.
            settle();
            if (shown) pane->review()->apply(*shown);
            // Lets the new rows take their height before the scroll position is worked out.
            settle();
            scrollTo(pane->review());
        };
    };
    // The week of dry runs is computed while this table is built and counts back from the state's
    // clock, not the system's, so its ages agree with the state that draws them.
    const std::vector<Scene> scenes = {
        {"settings-alerts", SettingsPane::alerts, [](SettingsWindow&) {}},
        {"settings-alerts-hogs", SettingsPane::alerts,
         [](SettingsWindow& w) {
             if (auto* pane = dynamic_cast<AlertsPane*>(w.pane(SettingsPane::alerts))) scrollTo(pane->hogs());
         }},
        {"settings-reaper", SettingsPane::reaper, review(weekOfDryRuns(state.time().now()))},
        {"settings-reaper-empty", SettingsPane::reaper, review(std::nullopt)},
    };
    std::vector<std::pair<std::string, QImage>> shots;
    for (const auto& scene : scenes)
        shots.emplace_back(scene.name, shot::settingsPane(state, scene.pane, scene.setUp));
    // The rules at the pane's top.
    shots.emplace_back("settings-reaper-rules",
                       shot::settingsPane(state, SettingsPane::reaper, [](SettingsWindow&) {}));
    {
        // The hooks as a user with the command-line tool installed meets them.
        const shot::ToolBeside tool(state);
        // The pictures that need the tool stay inside this block, because the guard object above
        // lives only as long as it does.
        shots.emplace_back("settings-alerts-hooks",
                           shot::settingsPane(state, SettingsPane::alerts, [](SettingsWindow& w) {
                               auto* pane = dynamic_cast<AlertsPane*>(w.pane(SettingsPane::alerts));
                               if (!pane) return;
                               // The group with its heading.
                               QWidget* group = pane->agentNotify()->hookRows().front();
                               // Climbs from the first hook row to the settings group around it.
                               // The list of rows must not be empty, since front() is taken
                               // unchecked; if no group is found, the pointer ends null and the
                               // pane stays unscrolled.
                               while (group && !dynamic_cast<SettingsGroup*>(group))
                                   group = group->parentWidget();
                               if (group) scrollTo(group);
                           }));
        shots.emplace_back("settings-reaper-hook",
                           shot::settingsPane(state, SettingsPane::reaper, [](SettingsWindow& w) {
                               if (auto* pane = dynamic_cast<ReaperPane*>(w.pane(SettingsPane::reaper)))
                                   scrollTo(pane->hook());
                           }));
        // A snippet opened, with its Copy button.
        shots.emplace_back("settings-reaper-snippet",
                           shot::settingsPane(state, SettingsPane::reaper, [](SettingsWindow& w) {
                               auto* pane = dynamic_cast<ReaperPane*>(w.pane(SettingsPane::reaper));
                               if (!pane) return;
                               // Sets the state rather than clicking, so the snippet ends up open
                               // even if it already was.
                               if (auto* toggle = pane->hook()->findChild<QToolButton*>("snippetToggle"))
                                   toggle->setChecked(true);
                               // The open snippet makes the pane taller. Without settling, the
                               // scroll bar would still have its old range and could stop short of
                               // the hook.
                               shot::settle();
                               scrollTo(pane->hook());
                           }));
    }

    const struct {
        const char* name;
        DiffPreviewDialog::Texts texts;
    } sheets[] = {
        {"dialog-hook-notify",
         {QStringLiteral("This change will be made to ~/.claude/settings.json"),
          QStringLiteral(
              "Havlorn keeps a backup, installs once however often you press it, and Uninstall puts "
              "the file back."),
          QString::fromStdString(previewOf(HookInstaller::Purpose::notify)),
          QStringLiteral("Install hooks for Claude Code"), DiffPreviewDialog::notifySize}},
        {"dialog-hook-reap",
         {QStringLiteral("This change will be made to your Claude Code settings"),
          {},
          QString::fromStdString(previewOf(HookInstaller::Purpose::reapOnSessionEnd)),
          QStringLiteral("Install hook"),
          DiffPreviewDialog::reapSize}},
    };
    for (const auto& sheet : sheets) {
        // Never shown; it owns the dialog and deletes it at the end of each pass, which is why the
        // dialog has no delete of its own.
        QWidget parent;
        // The accept callback does nothing, so a sheet can't install hooks from here.
        auto* dialog = new DiffPreviewDialog(
            sheet.texts, [] {}, &parent);
        dialog->setAttribute(Qt::WA_DontShowOnScreen);
        dialog->show();
        settle();
        shots.emplace_back(sheet.name, dialog->grab().toImage());
        dialog->hide();
    }

    // Replaces the settings as a whole, so a rule changed further up needs no undo step of its
    // own.
    state.updateSettings([&settings](HavlornSettings& s) { s = settings; });
    settle();
    return shots;
}

} // namespace havlorn
