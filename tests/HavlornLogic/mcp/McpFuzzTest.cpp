// A short replay-and-mutate run of the MCP fuzz entry point: the seed
// inputs, then a few thousand deterministic mutations of them. Longer runs
// go through libFuzzer (scripts/fuzz-mcp).
#include "McpFuzzEntry.h"

#include "HavlornLogic/shared-files/LockedFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace havlorn {
namespace {

// Directory iteration comes in no specified order, so the list is sorted. Without that, the same
// random index could pick a different seed on another machine. A file that can't be read becomes
// an empty string and stays in the list.
std::vector<std::string> seeds() {
    std::vector<std::string> out;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(HAVLORN_FIXTURES_DIR) + "/mcp/fuzz-seeds"))
        out.push_back(readWholeFile(entry.path()).value_or(""));
    std::sort(out.begin(), out.end());
    return out;
}

int run(const std::string& input) {
    return fuzz::mcpFuzzOne(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

TEST(McpFuzz, SeedsReplay) {
    const auto corpus = seeds();
    // The loop below would pass without checking anything if the corpus were empty.
    ASSERT_GE(corpus.size(), 4u);
    for (const auto& s : corpus) {
        // Adding a char to a string puts one byte in front of the seed. A zero byte survives this,
        // because run() passes on the string's size and doesn't look for a terminator.
        for (char first : {'\x00', '\x07', '\x3f', '\x40', '\xff'})
            EXPECT_EQ(run(first + s), 0);
    }
}

TEST(McpFuzz, MutationsNeverBreakTheInvariants) {
    const auto corpus = seeds();
    // The fixed seed makes the sequence repeat, so a failure at some i comes back on the next run.
    std::mt19937 rng(20261213);
    const std::string tokens[] = {"{",
                                  "}",
                                  "[",
                                  "\n",
                                  "\r\n\r\n",
                                  "Content-Length: ",
                                  "\"id\":",
                                  "null",
                                  "1e999",
                                  "\xEF\xBB\xBF",
                                  "\"method\":\"tools/call\"",
                                  "\"arguments\":{\"pid\":",
                                  "\xff"};
    for (int i = 0; i < 1500; ++i) {
        std::string s = corpus[rng() % corpus.size()];
        const int edits = 1 + static_cast<int>(rng() % 6);
        // One to six edits. An erase can empty the string, and the next rng() % s.size() would
        // then divide by zero, hence the second condition.
        for (int e = 0; e < edits && !s.empty(); ++e) {
            const std::size_t at = rng() % s.size();
            switch (rng() % 5) {
            case 0:
                s[at] = static_cast<char>(s[at] ^ (1 << (rng() % 8)));
                break;
            case 1:
                // at is below the size, and erase stops at the end of the string, so a count of up
                // to 8 needs no check.
                s.erase(at, 1 + rng() % 8);
                break;
            case 2:
                s.insert(at, tokens[rng() % std::size(tokens)]);
                break;
            case 3:
                s.insert(at, corpus[rng() % corpus.size()].substr(0, rng() % 64));
                break;
            case 4:
                s.insert(at, std::string(1 + rng() % 4, static_cast<char>(rng())));
                break;
            }
        }
        ASSERT_EQ(run(s), 0);
    }
}

} // namespace
} // namespace havlorn
