/*
 * Lays out the quit sheet for one session: the plan's members are split into those to be stopped
 * and those left alone, and the summary is worked out only when the plan allows quitting.
 */
#include "Havlorn/Model/Sessions/SessionSheets.h"

#include "Havlorn/Model/GhostRowModel.h"
#include "HavlornLogic/agent-events/StopSummary.h"
#include "HavlornLogic/foundation/Text.h"

namespace havlorn {

SessionQuitSheetModel SessionQuitSheetModel::make(const SessionQuitPlan& plan,
                                                  const std::optional<std::string>& note) {
    SessionQuitSheetModel m;
    m.title = "Quit this " + plan.agent + " session?";
    // The assistant's note and the members' names are shown escaped.
    if (note && !note->empty()) m.note = text::terminalSafe(*note);
    // True only with no members at all; a plan whose members are all left alone is not gone.
    m.gone = plan.members.empty();
    for (const auto& member : plan.members) {
        if (member.included)
            m.stopped.push_back({text::terminalSafe(member.name), portsText(member.ports)});
        else
            m.leftAlone.push_back({text::terminalSafe(member.name), member.skipReason.value_or("Protected")});
    }
    // When the plan can't quit, the summary keeps its default.
    m.canQuit = plan.canQuit();
    if (m.canQuit)
        m.summary =
            StopSummary::line(plan.freedBytes(), plan.ports()).value_or("Nothing else is running under it.");
    return m;
}

} // namespace havlorn
