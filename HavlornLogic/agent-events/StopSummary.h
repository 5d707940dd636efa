// The one-line sentence that says what stopping a set of processes frees
// (memory and listening ports), shown with a session's quit plan and embedded
// in the reports.
// Thread-safe: pure function.
#pragma once

#include "HavlornLogic/agent-events/ByteText.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace havlorn::StopSummary {

// How the byte figure is written.
using BytesText = std::string (*)(std::uint64_t);

// "Stopping these frees 1.23 GB and ports 3000, 5173." — ports distinct and
// ascending ("port 8080" for one); either half left out when it has nothing;
// nullopt when both do. The reports write the bytes in decimal (ByteText);
// the application passes its memory style, so the sentence names the figure
// its rows and buttons show.
std::optional<std::string> line(std::uint64_t bytes, const std::vector<std::uint16_t>& ports,
                                BytesText bytesText = &ByteText::string);

} // namespace havlorn::StopSummary
