// What the Integrations pane shows and does: the command-line tool's section
// (a link in the user's own ~/.local/bin, never made as root), the answer of
// "Allow quit" to an agent's quit request, and the MCP tools block (counts of
// the last hour and the newest calls).
// Thread-safe: pure functions (run() calls the action it is given).
#pragma once

#include "HavlornCore/integrations/CLIInstaller.h"
#include "HavlornCore/sessions/QuitPrompts.h"
#include "HavlornLogic/mcp/MCPRequestLog.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace havlorn::IntegrationsModel {

// ---- the command-line tool

struct CLISection {
    enum class Kind { missingTool, onPath, link };
    Kind kind = Kind::missingTool;
    std::string text;       // the missing-tool or on-PATH line, or the link's status
    std::string linkPath;   // "~"-form, link only
    bool installed = false; // "Remove" instead of "Install"
    bool actionEnabled = false;
    std::optional<std::string> adminLine;
    bool operator==(const CLISection&) const = default;
};

inline constexpr const char* missingToolText =
    "The command line tool ships beside Havlorn. Run Havlorn from its package or build folder.";
inline constexpr const char* onPathText = "havlorn is on your PATH (installed with Havlorn)";

// toolPath: the bundled tool, none when missing. onPath: its folder is on PATH.
CLISection cliSection(const std::optional<std::string>& toolPath, bool onPath, CLIInstaller::State state,
                      const std::string& linkPath, bool needsAdmin, const std::string& home);

// The tool's folder is one of PATH's entries.
bool folderOnPath(const std::string& toolPath, const std::string& pathVariable);

// "/home/u/.local/bin" under home "/home/u" reads "~/.local/bin".
std::string tildePath(const std::string& path, const std::string& home);

// "~/.local/bin is not writable by you."
std::string notWritableLine(const std::string& linkPath, const std::string& home);

// One install or remove: with needsAdmin the action never runs and the
// message is the not-writable line; else the action's note (install), none,
// or the error's message.
std::optional<std::string> run(bool needsAdmin, const std::string& linkPath, const std::string& home,
                               const std::function<std::optional<std::string>()>& action);

// ---- the quit request

enum class AllowQuit { disabled, confirmSessionPrompt, confirmRequest };
// A session request answers through the session prompt only when that prompt
// is the agent's own; one the user opened is never quit in its place.
AllowQuit allowQuit(const MCPPrompt& prompt, const std::optional<SessionPrompt>& session);
std::string promptTitle(const MCPPrompt& prompt);
std::string promptDetail(const MCPPrompt& prompt);

// ---- the tools block

std::string toolCaption(std::string_view tool);
struct ToolRow {
    std::string name;
    std::string caption;
    int count = 0;
    bool operator==(const ToolRow&) const = default;
};
inline constexpr std::size_t recentCalls = 5;
struct ToolsBlock {
    std::vector<ToolRow> tools;
    std::vector<MCPLogEntry> recent; // newest first, at most recentCalls
};
ToolsBlock toolsBlock(const std::vector<MCPLogEntry>& entries, Timestamp now);

} // namespace havlorn::IntegrationsModel
