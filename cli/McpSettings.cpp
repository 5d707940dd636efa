#include "cli/McpSettings.h"

#include "HavlornLogic/foundation/Json.h"
#include "HavlornLogic/shared-files/LockedFile.h"

namespace havlorn::cli {

bool mcpEnabled(const std::filesystem::path& appSupport) noexcept {
    try {
        const auto bytes = readWholeFile(appSupport / "settings.json");
        if (!bytes) return false;
        const auto settings = json::parseObject(*bytes);
        if (!settings) return false;
        const auto mcp = settings->find("mcp");
        if (mcp == settings->end() || !mcp->is_object()) return false;
        const auto enabled = mcp->find("enabled");
        return enabled != mcp->end() && enabled->is_boolean() && enabled->get<bool>();
    } catch (...) {
        return false;
    }
}

} // namespace havlorn::cli
