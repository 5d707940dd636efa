/*
 * Turns one agent session into the texts, badge and dot of its row. The builder gets the details
 * line and the kill key from its helpers; whatever fills the killing set must use that same key
 * form, or the spinner doesn't show.
 */
#include "Havlorn/Model/Sessions/SessionRowModel.h"

#include "Havlorn/Model/GhostRowModel.h"
#include "Havlorn/Model/KitTexts.h"
#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/widget-feed/ByteCountFormatter.h"

namespace havlorn {

std::string SessionRowModel::killKey(const AgentSession& session) {
    return "session:" + std::to_string(session.pid);
}

std::string SessionRowModel::detailsText(const AgentSession& session, Timestamp now) {
    std::string text;
    // Puts the separator before each part but the first, so absent parts leave no gap: without a
    // project or a memory reading the line is "up 5m · :3000".
    const auto add = [&](const std::string& part) {
        if (!text.empty()) text += " \u00B7 ";
        text += part;
    };
    if (session.project) add(text::terminalSafe(*session.project));
    add("up " + elapsedText(session.start, now));
    if (session.footprint != 0) add(ByteCountFormatter::memoryString(session.footprint));
    if (!session.ports.empty()) add(portsText(session.ports));
    return text;
}

ColorRef SessionRowModel::activityDot(SessionActivity activity) {
    switch (activity) {
    case SessionActivity::working:
        return Rgba{47, 168, 58};
    case SessionActivity::waiting:
        return Rgba{242, 194, 48};
    case SessionActivity::idle:
        break;
    }
    return ColorRole::tertiary;
}

SessionRowModel SessionRowModel::make(const AgentSession& session, bool selected, bool hovering,
                                      const std::set<std::string>& killing, Timestamp now) {
    SessionRowModel m;
    m.badge = Origin::exact(session.agent, {session.pid, session.startTime});
    m.activity = std::string(label(session.activity));
    m.details = detailsText(session, now);
    m.startedLine = session.startedLine();
    m.accessibleLabel = session.agent + " session, " + m.activity + ", " + m.startedLine;
    m.quitLabel = "Quit " + session.agent + " session";
    m.selected = selected;
    // A stop in progress beats hover and selection, so the quit tile isn't offered for a session
    // already being stopped.
    m.trailing = killing.contains(killKey(session)) ? Trailing::spinner
                 : (hovering || selected)           ? Trailing::quitTile
                                                    : Trailing::none;
    return m;
}

} // namespace havlorn
