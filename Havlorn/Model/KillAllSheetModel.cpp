/*
 * Assembles the kill-all sheet from the ghosts, the protected processes and the state of a run.
 * Rows keep the order of `ghosts` and find their mark in `progress` by ghost id, so calling make
 * again with a newer map updates the marks. Skipped processes are listed but enter neither the
 * title's count nor the freed memory.
 */
#include "Havlorn/Model/KillAllSheetModel.h"

#include "HavlornCore/ghosts/GhostClassifier.h"
#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/widget-feed/ByteCountFormatter.h"

namespace havlorn {

bool KillAllSheetModel::offersAutomation(const ReaperRules& reaper) {
    // The offer goes away only when all three conditions hold. A minimum age of 172,800 seconds,
    // two days, would leave day-old ghosts running, so the offer stays.
    return !(reaper.enabled && reaper.onSchedule && reaper.minimumAge <= 86'400);
}

KillAllSheetModel KillAllSheetModel::make(const std::vector<Ghost>& ghosts,
                                          const std::vector<ProtectedGhost>& skipped,
                                          const std::map<std::string, Progress>& progress,
                                          const ReaperRules& reaper, bool running) {
    KillAllSheetModel m;
    m.title = "Catch " + text::counted(std::int64_t(ghosts.size()), "ghost") + "?";
    for (const auto& ghost : ghosts) {
        Row row;
        row.key = ghost.id();
        // A ghost that is not in the map keeps Mark::none.
        if (const auto it = progress.find(row.key); it != progress.end()) {
            row.mark = it->second.mark;
            if (row.mark == Mark::failed) row.markTooltip = it->second.failure;
        }
        row.summary = text::terminalSafe(GhostClassifier::summary(ghost.root));
        row.origin = ghost.origin.label();
        row.footprint = ByteCountFormatter::memoryString(ghost.footprint);
        m.rows.push_back(std::move(row));
    }
    for (const auto& entry : skipped)
        m.skipped.push_back(
            {text::terminalSafe(GhostClassifier::summary(entry.record)), entry.reason.label()});
    m.frees = "Frees about " + ByteCountFormatter::memoryString(GhostTotals::of(ghosts).bytes);
    m.showAutomate = offersAutomation(reaper);
    m.buttonsEnabled = !running;
    return m;
}

} // namespace havlorn
