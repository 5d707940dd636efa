// The one-line sentence that says what stopping a set of processes frees
// (memory and listening ports), shown with a session's quit plan and embedded
// in the reports.
// Thread-safe: pure function.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace havlorn::StopSummary {

// "Stopping these frees 1.15 GB and ports 3000, 5173." — ports distinct and
// ascending ("port 8080" for one); either half left out when it has nothing;
// nullopt when both do. The memory is written as every other memory figure
// (ByteCountFormatter's memory style), so the tool, the reports and the
// application read the same text for it.
std::optional<std::string> line(std::uint64_t bytes, const std::vector<std::uint16_t>& ports);

} // namespace havlorn::StopSummary
