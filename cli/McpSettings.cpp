#include "cli/McpSettings.h"

#include "HavlornCore/settings/SettingsFile.h"

namespace havlorn::cli {

bool mcpEnabled(const std::filesystem::path& appSupport) noexcept {
    try {
        // The same strict reading the application uses: a file that does not
        // decode as settings counts as MCP off.
        const auto settings = SettingsFile(JSONStore(appSupport)).read();
        return settings && settings->mcp.enabled;
    } catch (...) {
        return false;
    }
}

} // namespace havlorn::cli
