/*
 * Turns the state of the command-line link, a pending quit request and the call log into display
 * values, and wraps a link change so that its errors come back as text. Paths are compared as
 * strings after lexical normalising, so the disk is not read and symlinks are not resolved.
 * cliSection and run should get the same needsAdmin answer: one disables the button and explains
 * why, the other refuses the action even if it is called. allowQuit only chooses which
 * confirmation applies; the caller carries it out.
 */
#include "Havlorn/Model/Settings/IntegrationsModel.h"

#include "HavlornLogic/mcp/MCPCallStats.h"

#include <algorithm>
#include <filesystem>

namespace havlorn::IntegrationsModel {

namespace {

std::string normal(const std::string& path) {
    std::string out = std::filesystem::path(path).lexically_normal().string();
    // lexically_normal keeps a trailing slash, so it is cut here: "/usr/./bin/" and "/usr/bin"
    // become equal. The size test keeps the root "/" intact.
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

} // namespace

std::string tildePath(const std::string& path, const std::string& home) {
    // An empty home would match as a prefix of every absolute path and turn "/etc" into "~/etc".
    if (home.empty() || home == "/") return path;
    const std::string h = normal(home);
    if (path == h) return "~";
    // The slash test stops at a folder boundary: with home "/home/u", "/home/u2/x" stays as it is.
    if (path.size() > h.size() && path.compare(0, h.size(), h) == 0 && path[h.size()] == '/')
        return std::string("~").append(path, h.size());
    return path;
}

std::string notWritableLine(const std::string& linkPath, const std::string& home) {
    return tildePath(std::filesystem::path(linkPath).parent_path().string(), home) +
           " is not writable by you.";
}

bool folderOnPath(const std::string& toolPath, const std::string& pathVariable) {
    const std::string folder = normal(std::filesystem::path(toolPath).parent_path().string());
    std::size_t start = 0;
    while (start <= pathVariable.size()) {
        // find gives npos at the last entry, so it is clamped to the length; start then moves past
        // the end and the loop stops. "/a:/b" yields "/a", "/b" and ends at start 6.
        const std::size_t end = std::min(pathVariable.find(':', start), pathVariable.size());
        const std::string entry = pathVariable.substr(start, end - start);
        // An empty entry is the working folder, never the tool's.
        if (!entry.empty() && entry.front() == '/' && normal(entry) == folder) return true;
        start = end + 1;
    }
    return false;
}

CLISection cliSection(const std::optional<std::string>& toolPath, bool onPath, CLIInstaller::State state,
                      const std::string& linkPath, bool needsAdmin, const std::string& home) {
    CLISection out;
    // The checks go from strongest to weakest: without a tool nothing else matters, and a tool
    // already on PATH needs no link, so state and needsAdmin count only after both.
    if (!toolPath) {
        out.text = missingToolText;
        return out;
    }
    if (onPath) {
        out.kind = CLISection::Kind::onPath;
        out.text = onPathText;
        return out;
    }
    using Kind = CLIInstaller::State::Kind;
    out.kind = CLISection::Kind::link;
    out.linkPath = tildePath(linkPath, home);
    switch (state.kind) {
    case Kind::installed:
        out.text = "Installed";
        out.installed = true;
        break;
    case Kind::notInstalled:
        out.text = "Not installed";
        break;
    case Kind::occupied:
        out.text = "Another havlorn is in the way";
        break;
    }
    // An occupied path is disabled too, so no action is offered on a file that belongs to
    // something else.
    out.actionEnabled = !needsAdmin && state.kind != Kind::occupied;
    if (needsAdmin) out.adminLine = notWritableLine(linkPath, home);
    return out;
}

std::optional<std::string> run(bool needsAdmin, const std::string& linkPath, const std::string& home,
                               const std::function<std::optional<std::string>()>& action) {
    // Root must never write into the user's folder: nothing is offered instead.
    if (needsAdmin) return notWritableLine(linkPath, home);
    try {
        // Handlers are tried in order, so the installer's own message is caught ahead of the
        // general one.
        return action();
    } catch (const CLIInstaller::InstallError& error) {
        return error.message();
    } catch (const std::exception& error) {
        return std::string("Couldn't change the command line tool: ") + error.what();
    }
}

AllowQuit allowQuit(const MCPPrompt& prompt, const std::optional<SessionPrompt>& session) {
    // Checked first: while the session plan is still awaited, neither confirmation may be used.
    if (prompt.awaitingSessionPlan) return AllowQuit::disabled;
    if (prompt.request.kind == "session" && session && session->fromMCP)
        return AllowQuit::confirmSessionPrompt;
    return AllowQuit::confirmRequest;
}

std::string promptTitle(const MCPPrompt& prompt) { return "An agent wants to quit " + prompt.title; }

std::string promptDetail(const MCPPrompt& prompt) {
    return prompt.detail.empty() ? "Nothing stops until you allow it." : prompt.detail;
}

std::string toolCaption(std::string_view tool) {
    static constexpr std::pair<std::string_view, std::string_view> captions[] = {
        {"status", "CPU, memory, left behind"},
        {"ports", "What is on a port and who owns it"},
        {"agents", "Sessions and their children"},
        {"safety", "Is this process safe to quit?"},
        {"request_quit", "Asks you first, never quits on its own"},
    };
    for (const auto& [name, caption] : captions)
        if (name == tool) return std::string(caption);
    // An unknown tool gets an empty caption, so toolsBlock still gives it a row.
    return {};
}

ToolsBlock toolsBlock(const std::vector<MCPLogEntry>& entries, Timestamp now) {
    ToolsBlock out;
    const auto counts = MCPCallStats::counts(entries, now - 3600);
    // Walks the fixed tool list, not the counts, so tools without calls show 0 and the row order
    // stays stable.
    for (const auto tool : MCPCallStats::tools) {
        const std::string name(tool);
        const auto it = counts.find(name);
        out.tools.push_back({name, toolCaption(tool), it == counts.end() ? 0 : it->second});
    }
    // The minimum keeps the reverse range inside a short log. Entries are expected oldest first:
    // of 7, the last five are taken, from index 6 down to 2.
    const std::size_t shown = std::min(entries.size(), recentCalls);
    out.recent.assign(entries.rbegin(), entries.rbegin() + static_cast<std::ptrdiff_t>(shown));
    return out;
}

} // namespace havlorn::IntegrationsModel
