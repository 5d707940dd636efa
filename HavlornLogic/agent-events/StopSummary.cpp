#include "HavlornLogic/agent-events/StopSummary.h"

#include "HavlornLogic/agent-events/ByteText.h"
#include "HavlornLogic/foundation/Text.h"

#include <algorithm>

namespace havlorn::StopSummary {

std::optional<std::string> line(std::uint64_t bytes, const std::vector<std::uint16_t>& ports) {
    std::vector<std::uint16_t> distinct = ports;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());

    std::string portList;
    for (const auto port : distinct) {
        if (!portList.empty()) portList += ", ";
        portList += text::formatUInt(port);
    }

    if (bytes > 0 && !distinct.empty())
        return "Stopping these frees " + ByteText::string(bytes) + " and ports " + portList + ".";
    if (bytes > 0) return "Stopping these frees " + ByteText::string(bytes) + ".";
    if (!distinct.empty()) return "Stopping these frees ports " + portList + ".";
    return std::nullopt;
}

} // namespace havlorn::StopSummary
