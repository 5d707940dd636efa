/*
 * Checks the sentence that tells what stopping processes would free, from a byte count and a list
 * of ports.
 */
#include "HavlornLogic/agent-events/StopSummary.h"

#include <gtest/gtest.h>

namespace havlorn {
namespace {

TEST(StopSummary, Goldens) {
    // Ports are sorted and duplicates dropped before singular or plural is chosen, so {8080, 8080}
    // reads "port 8080". Zero bytes are left out; with no ports either, there is no line.
    struct Case {
        std::uint64_t bytes;
        std::vector<std::uint16_t> ports;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        // Memory in the one memory style of every surface (units of 1,024).
        {1'234'567'890, {5173, 3000, 3000}, "Stopping these frees 1.15 GB and ports 3000, 5173."},
        {52'000'000, {}, "Stopping these frees 49.6 MB."},
        {0, {8080, 8080}, "Stopping these frees port 8080."},
        {0, {65535, 1, 80, 1}, "Stopping these frees ports 1, 80, 65535."},
        {1, {22}, "Stopping these frees 1 byte and port 22."},
        {0, {}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StopSummary::line(c.bytes, c.ports), c.expected);
}

} // namespace
} // namespace havlorn
