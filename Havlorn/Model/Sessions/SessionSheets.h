// The texts of the three confirmations the prompt slot shows for sessions
// and agent tools: quitting a session (what stops, what stays and why, what
// it frees), an assistant's quit request, and quitting one process tree.
// Thread-safe: pure functions.
#pragma once

#include "HavlornLogic/sessions/SessionQuitPlan.h"

#include <optional>
#include <string>
#include <vector>

namespace havlorn {

struct SessionQuitSheetModel {
    struct Row {
        std::string name;
        // Ports (":3000 :5173") of a stopped row, the reason of a left-alone one.
        std::string trailing;
        bool operator==(const Row&) const = default;
    };

    std::string title;
    std::string subtitle = "This stops the session and everything it started.";
    std::optional<std::string> note;
    // No members: "That session already ended." in place of the lists.
    bool gone = false;
    std::vector<Row> stopped;
    std::vector<Row> leftAlone;
    std::optional<std::string> summary;
    bool canQuit = false;
    bool operator==(const SessionQuitSheetModel&) const = default;

    static SessionQuitSheetModel make(const SessionQuitPlan& plan, const std::optional<std::string>& note);
};

namespace SheetTexts {
inline constexpr const char* sessionGone = "That session already ended.";
inline constexpr const char* leftAlone = "Left alone";
inline constexpr const char* cancel = "Cancel";
inline constexpr const char* quitSession = "Quit session";
inline constexpr const char* mcpHeading = "An assistant asked to stop this";
inline constexpr const char* mcpPromise =
    "Nothing stops unless you confirm. System processes and other users stay.";
inline constexpr const char* mcpDeny = "Don't stop";
inline constexpr const char* mcpConfirm = "Stop it";
inline constexpr const char* treeNote =
    "System processes, other users, the app you're using and protected processes stay.";
inline constexpr const char* quitTree = "Quit tree";
} // namespace SheetTexts

} // namespace havlorn
