/*
 * Words what stopping some processes would free, from a byte count and a port list that may each
 * be empty.
 */
#include "HavlornLogic/agent-events/StopSummary.h"

#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/widget-feed/ByteCountFormatter.h"

#include <algorithm>

namespace havlorn::StopSummary {

std::optional<std::string> line(std::uint64_t bytes, const std::vector<std::uint16_t>& ports) {
    // Sorting must come before unique, which removes only neighbouring duplicates: 5173, 3000,
    // 3000 becomes 3000, 5173.
    std::vector<std::uint16_t> distinct = ports;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());

    // Without ports this holds just "ports ", but the returns below use it only when `distinct`
    // has entries.
    std::string portText = distinct.size() == 1 ? "port " : "ports ";
    for (std::size_t i = 0; i < distinct.size(); ++i) {
        if (i > 0) portText += ", ";
        portText += text::formatUInt(distinct[i]);
    }

    if (bytes > 0 && !distinct.empty())
        return "Stopping these frees " + ByteCountFormatter::memoryString(bytes) + " and " + portText + ".";
    if (bytes > 0) return "Stopping these frees " + ByteCountFormatter::memoryString(bytes) + ".";
    if (!distinct.empty()) return "Stopping these frees " + portText + ".";
    return std::nullopt;
}

} // namespace havlorn::StopSummary
