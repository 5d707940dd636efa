// The popover's keyboard and sizing rules. The arrows walk every process row
// the state lists (sessions, ghosts, servers), whichever tab shows, without
// wrapping; Space, Return and Delete act on the selected row, drawn or not.
// Escape closes the prompt on screen first (the slot's order), then the
// expanded row detail, and is otherwise passed on. The scroll area holds its
// content's height between 80 and 600 px.
// Thread-safe: pure functions.
#pragma once

#include "Havlorn/Model/PopoverTab.h"
#include "HavlornCore/devservices/DevServerList.h"
#include "HavlornCore/ghosts/Ghost.h"
#include "HavlornLogic/foundation/Time.h"
#include "HavlornLogic/sessions/AgentSession.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace havlorn::PopoverController {

inline constexpr double minScrollHeight = 80;
inline constexpr double maxScrollHeight = 600;
inline constexpr double startScrollHeight = 300;

std::string sessionKey(const AgentSession& session);
std::string ghostKey(const Ghost& ghost);
std::string serverKey(const DevServer& server);

// Process rows, each list in the state's (or a tab's drawn) order.
struct Rows {
    std::vector<AgentSession> sessions;
    std::vector<Ghost> ghosts;
    std::vector<DevServer> servers;
};

// Sessions, then ghosts, then servers.
std::vector<std::string> rowKeys(const Rows& rows);

// The selection after an arrow: delta −1 (Up) or +1 (Down). A selection no
// longer listed counts as none: Down then takes the first key, Up the last.
std::optional<std::string> moveSelection(const std::vector<std::string>& keys,
                                         const std::optional<std::string>& selection, int delta);

enum class Key { up, down, space, enter, del, escape, other };

namespace Action {
struct None {
    bool operator==(const None&) const = default;
};
struct Select {
    std::optional<std::string> key;
    bool operator==(const Select&) const = default;
};
struct ToggleDetail {
    std::string key;
    std::vector<ProcessIdentity> members;
    bool operator==(const ToggleDetail&) const = default;
};
struct OpenLocalhost {
    std::uint16_t port = 0;
    bool operator==(const OpenLocalhost&) const = default;
};
struct QuitSession {
    AgentSession session;
    bool operator==(const QuitSession&) const = default;
};
struct AskToKillGhost {
    Ghost ghost;
    bool operator==(const AskToKillGhost&) const = default;
};
struct StopServer {
    DevServer server;
    bool operator==(const StopServer&) const = default;
};
} // namespace Action

using KeyAction = std::variant<Action::None, Action::Select, Action::ToggleDetail, Action::OpenLocalhost,
                               Action::QuitSession, Action::AskToKillGhost, Action::StopServer>;

// What an arrow, Space, Return or Delete does on the rows. Escape and other
// keys give None (see escapeStep).
KeyAction keyAction(Key key, const Rows& rows, const std::optional<std::string>& selection);

// What a screen reader says for the row of `key`: its label and its line of
// facts (a ghost's age and memory). None for a key no row has.
struct SpokenRow {
    std::string name;
    std::string description;
    bool operator==(const SpokenRow&) const = default;
};
std::optional<SpokenRow> spokenRow(const Rows& rows, const std::string& key, Timestamp now);

// What is open, for Escape.
struct Open {
    bool sessionPrompt = false;
    bool mcpPrompt = false;
    bool treeQuitPrompt = false;
    bool keyboardGhost = false;
    bool killAllPlan = false;
    bool killAllRunning = false;
    bool expandedRow = false;
};

enum class EscapeStep {
    dismissSessionPrompt,
    denyMCPPrompt,
    clearTreeQuitPrompt,
    clearKeyboardGhost,
    cancelKillAll,
    // A kill-all run goes on: nothing changes, the key is still consumed.
    keepKillAllRunning,
    closeRowDetail,
    passOn,
};
EscapeStep escapeStep(const Open& open);

// The tab bar's counts: left behind, projects and agents by their lists;
// awake 1 while keep-awake holds; plans 1 when the busiest session window is
// at 90 % or more.
TabCounts tabCounts(std::size_t ghosts, std::size_t servers, std::size_t sessions, bool keepAwakeHolding,
                    std::optional<double> planSessionUsedPercent);

// The content height clamped to 80…600; a height that is not a number gives 80.
double scrollHeight(double contentHeight);

} // namespace havlorn::PopoverController
