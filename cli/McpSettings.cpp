/*
 * Reads the MCP switch afresh on each call and words the refusal for when it is off; a failure to
 * read becomes "off" plus a notice, never an exception.
 */
#include "cli/McpSettings.h"

#include "HavlornCore/settings/SettingsFile.h"
#include "HavlornLogic/mcp/MCPServer.h"

namespace havlorn::cli {

std::string McpSwitch::offMessage() const {
    // No notice means the settings were read and MCP is simply off.
    if (settingsNotice.empty()) return std::string(MCPServer::defaultOffMessage);
    return "Havlorn can't tell whether MCP is on: " + settingsNotice +
           ". Fix the file, or switch MCP on again in Havlorn's Settings, then try again.";
}

McpSwitch readMcpSwitch(const std::filesystem::path& appSupport) noexcept {
    try {
        // The same strict reading the application uses.
        const auto reading = SettingsFile(JSONStore(appSupport)).read();
        // Both conditions are needed: settings from an unreadable file must not turn MCP on.
        return {reading.settings.mcp.enabled && !reading.unreadable(), reading.notice()};
    } catch (const std::exception& e) {
        return {false, SettingsFile::Reading{SettingsFile::FileState::unreadable, {}, e.what()}.notice()};
    } catch (...) {
        return {
            false,
            SettingsFile::Reading{SettingsFile::FileState::unreadable, {}, "it could not be read"}.notice()};
    }
}

} // namespace havlorn::cli
