/*
 * Decides what a key press, a row or the popover's open state calls for and returns the answer as
 * a value; carrying it out is left to the caller. Rows are named by prefixed string keys.
 * rowKeys() lays them out in one sequence for the arrow keys, and the other lookups turn a key
 * back into its item by searching the same lists. A selected row may vanish between calls, so
 * every lookup allows for finding nothing.
 */
#include "Havlorn/Model/PopoverController.h"

#include "Havlorn/Model/GhostRowModel.h"
#include "Havlorn/Model/Sessions/ServerRowModel.h"
#include "Havlorn/Model/Sessions/SessionRowModel.h"

#include <algorithm>
#include <cmath>

namespace havlorn::PopoverController {

// The prefix keeps equal ids of different kinds apart. toggleDetail and the Enter key also branch
// on these words, so a change here must be made there too.
std::string sessionKey(const AgentSession& session) { return "session:" + session.id(); }
std::string ghostKey(const Ghost& ghost) { return "ghost:" + ghost.id(); }
std::string serverKey(const DevServer& server) { return "server:" + server.id; }

// Sessions, then ghosts, then servers: this is the order in which up and down step through the
// rows.
std::vector<std::string> rowKeys(const Rows& rows) {
    std::vector<std::string> keys;
    keys.reserve(rows.sessions.size() + rows.ghosts.size() + rows.servers.size());
    for (const auto& session : rows.sessions)
        keys.push_back(sessionKey(session));
    for (const auto& ghost : rows.ghosts)
        keys.push_back(ghostKey(ghost));
    for (const auto& server : rows.servers)
        keys.push_back(serverKey(server));
    return keys;
}

std::optional<std::string> moveSelection(const std::vector<std::string>& keys,
                                         const std::optional<std::string>& selection, int delta) {
    // Besides having nowhere to move, an empty list would give clamp an upper bound of -1, below
    // its lower one.
    if (keys.empty()) return selection;
    const auto count = static_cast<long>(keys.size());
    // Starts just outside the list when nothing is selected or the selected row is gone: down goes
    // from -1 to the first row, up goes from count to the last.
    long index = delta < 1 ? count : -1;
    if (selection) {
        const auto it = std::find(keys.begin(), keys.end(), *selection);
        if (it != keys.end()) index = it - keys.begin();
    }
    // Stops at the ends without wrapping: with three rows, down from index 2 stays at 2.
    const long next = std::clamp(index + delta, 0L, count - 1);
    return keys[static_cast<std::size_t>(next)];
}

namespace {

// The result points into the caller's list, so it holds only while that list is alive and
// unchanged; nullptr means no item has the key.
template <typename T, typename KeyOf>
const T* find(const std::vector<T>& list, const std::string& key, KeyOf keyOf) {
    for (const auto& item : list)
        if (keyOf(item) == key) return &item;
    return nullptr;
}

// A ghost opens with all its members, a server with its one identity. A session, a server without
// an identity or a vanished row gives no action.
KeyAction toggleDetail(const Rows& rows, const std::string& key) {
    if (key.starts_with("server:")) {
        const auto* server = find(rows.servers, key, serverKey);
        if (server && server->identity) return Action::ToggleDetail{key, {*server->identity}};
    } else if (key.starts_with("ghost:")) {
        if (const auto* ghost = find(rows.ghosts, key, ghostKey))
            return Action::ToggleDetail{key, ghost->members};
    }
    return Action::None{};
}

} // namespace

KeyAction keyAction(Key key, const Rows& rows, const std::optional<std::string>& selection) {
    switch (key) {
    case Key::up:
    case Key::down: {
        const auto keys = rowKeys(rows);
        // moveSelection would hand back the old selection here; returning early avoids a Select
        // that changes nothing.
        if (keys.empty()) return Action::None{};
        return Action::Select{moveSelection(keys, selection, key == Key::up ? -1 : 1)};
    }
    case Key::space:
        if (!selection) return Action::None{};
        return toggleDetail(rows, *selection);
    case Key::enter:
        if (!selection) return Action::None{};
        if (selection->starts_with("server:")) {
            const auto* server = find(rows.servers, *selection, serverKey);
            // The first listed port is opened. A server without ports does nothing on Enter and
            // does not fall back to toggling its detail.
            if (server && !server->ports.empty()) return Action::OpenLocalhost{server->ports.front()};
            return Action::None{};
        }
        return toggleDetail(rows, *selection);
    case Key::del:
        if (!selection) return Action::None{};
        // The lists can be tried in turn because the prefixes differ: a key matches in one kind at
        // most.
        if (const auto* session = find(rows.sessions, *selection, sessionKey))
            return Action::QuitSession{*session};
        if (const auto* ghost = find(rows.ghosts, *selection, ghostKey))
            return Action::AskToKillGhost{*ghost};
        if (const auto* server = find(rows.servers, *selection, serverKey))
            return Action::StopServer{*server};
        return Action::None{};
    // Escape has no row action; escapeStep decides it from what is open.
    case Key::escape:
    case Key::other:
        break;
    }
    return Action::None{};
}

// Builds the row models only for their texts, so speech and screen share the wording. A server
// with no uptime text gets empty details, while an unknown key gives nullopt.
std::optional<SpokenRow> spokenRow(const Rows& rows, const std::string& key, Timestamp now) {
    if (const auto* ghost = find(rows.ghosts, key, ghostKey)) {
        const auto m = GhostRowModel::make(*ghost, false, false, false, now);
        return SpokenRow{m.accessibleLabel, m.meta};
    }
    if (const auto* session = find(rows.sessions, key, sessionKey))
        return SpokenRow{SessionRowModel::make(*session, false, false, {}, now).accessibleLabel,
                         SessionRowModel::detailsText(*session, now)};
    if (const auto* server = find(rows.servers, key, serverKey))
        return SpokenRow{ServerRowModel::spokenSummary(*server),
                         ServerRowModel::uptimeText(*server, now).value_or("")};
    return std::nullopt;
}

// One press undoes one thing, and the first match wins. With a session prompt and an expanded row
// both open, the first press dismisses the prompt; the next, once that flag is cleared, closes the
// row.
EscapeStep escapeStep(const Open& open) {
    if (open.sessionPrompt) return EscapeStep::dismissSessionPrompt;
    if (open.mcpPrompt) return EscapeStep::denyMCPPrompt;
    if (open.treeQuitPrompt) return EscapeStep::clearTreeQuitPrompt;
    if (open.keyboardGhost) return EscapeStep::clearKeyboardGhost;
    // A running kill-all still answers with a step of its own, so Escape is neither passed on nor
    // taken as a cancel.
    if (open.killAllPlan)
        return open.killAllRunning ? EscapeStep::keepKillAllRunning : EscapeStep::cancelKillAll;
    if (open.expandedRow) return EscapeStep::closeRowDetail;
    return EscapeStep::passOn;
}

TabCounts tabCounts(std::size_t ghosts, std::size_t servers, std::size_t sessions, bool keepAwakeHolding,
                    std::optional<double> planSessionUsedPercent) {
    // The first three are real counts, while the last two are 0 or 1 as a mark. A plan reading of
    // 89.9 gives 0, as does a missing one.
    return {
        {PopoverTab::leftBehind, static_cast<int>(ghosts)},
        {PopoverTab::projects, static_cast<int>(servers)},
        {PopoverTab::agents, static_cast<int>(sessions)},
        {PopoverTab::awake, keepAwakeHolding ? 1 : 0},
        {PopoverTab::plans, planSessionUsedPercent && *planSessionUsedPercent >= 90.0 ? 1 : 0},
    };
}

double scrollHeight(double contentHeight) {
    // Not-a-number is answered first, so the result does not depend on the argument order of min
    // and max, whose comparisons with it are all false.
    if (std::isnan(contentHeight)) return minScrollHeight;
    return std::min(maxScrollHeight, std::max(minScrollHeight, contentHeight));
}

} // namespace havlorn::PopoverController
