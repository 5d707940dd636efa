#include "tools/shot/SettingsIIShots.h"

#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/Settings/AlertsSections.h"
#include "Havlorn/Views/Settings/DiffPreviewDialog.h"
#include "Havlorn/Views/Settings/ReaperPane.h"
#include "Havlorn/Views/Settings/SettingsWindow.h"
#include "Havlorn/Views/Settings/SystemAlertsSection.h"

#include "HavlornCore/integrations/HookInstaller.h"
#include "tools/shot/ShotSupport.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <fstream>
#include <functional>
#include <memory>

namespace havlorn {

namespace {

using shot::settle;

// Scrolls the pane so `section` stands at its top.
void scrollTo(QWidget* section) {
    for (auto* up = section->parentWidget(); up; up = up->parentWidget())
        if (auto* area = dynamic_cast<QScrollArea*>(up)) {
            area->verticalScrollBar()->setValue(section->mapTo(area->widget(), QPoint()).y() - 16);
            return;
        }
}

DryRunReview weekOfDryRuns(Timestamp now) {
    DryRunReview review;
    const struct {
        const char* command;
        const char* label;
        const char* origin;
        std::int64_t count;
        double ago;
        std::uint64_t bytes;
    } rows[] = {
        {"node /home/dev/shop/node_modules/.bin/vite --port 5173", "Auto-reaper", "Claude Code", 4, 1800,
         412'000'000},
        {"python3 -m http.server 8000", "Session finished", "Codex", 1, 7200, 38'000'000},
        {"esbuild --service=0.19.2 --ping", "Auto-reaper", nullptr, 2, 86'400, 0},
        {"next-server (v14.2.3)", "By hand", "Claude Code", 1, 2 * 86'400.0, 690'000'000},
    };
    for (const auto& r : rows) {
        review.items.push_back({r.command, r.label,
                                r.origin ? std::optional<std::string>(r.origin) : std::nullopt, r.count,
                                now - r.ago, r.bytes});
        review.total += r.count;
        review.wouldFreeBytes += r.bytes * static_cast<std::uint64_t>(r.count);
    }
    return review;
}

// A preview as the installer makes it, of a small settings file in a folder of its own.
std::string previewOf(HookInstaller::Purpose purpose) {
    QTemporaryDir dir;
    const std::filesystem::path file = dir.path().toStdString() + "/settings.json";
    std::ofstream(file)
        << "{\n  \"model\": \"opus\",\n  \"permissions\": {\n    \"allow\": [\"Bash(npm test)\"]\n  }\n}\n";
    return HookInstaller(file, "/usr/bin/havlorn", purpose).preview().diff;
}

} // namespace

std::vector<std::pair<std::string, QImage>> settingsIIShots(AppState& state) {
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
    const auto review = [&](std::optional<DryRunReview> shown) {
        return [&state, shown](SettingsWindow& w) {
            auto* pane = dynamic_cast<ReaperPane*>(w.pane(SettingsPane::reaper));
            if (!pane) return;
            // The review read at show lands first; the picture's own goes over it.
            state.ioPool().waitForDone(10'000);
            settle();
            if (shown) pane->review()->apply(*shown);
            settle();
            scrollTo(pane->review());
        };
    };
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
        QWidget parent;
        auto* dialog = new DiffPreviewDialog(
            sheet.texts, [] {}, &parent);
        dialog->setAttribute(Qt::WA_DontShowOnScreen);
        dialog->show();
        settle();
        shots.emplace_back(sheet.name, dialog->grab().toImage());
        dialog->hide();
    }

    state.updateSettings([&settings](HavlornSettings& s) { s = settings; });
    settle();
    return shots;
}

} // namespace havlorn
