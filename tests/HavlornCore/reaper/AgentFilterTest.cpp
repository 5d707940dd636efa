// The names `reap --agent` takes, against the shipped signature file: the
// snippets' short names must reach the agents the signatures know, and a
// name that is no agent must be told apart.
#include "HavlornCore/reaper/AgentFilter.h"

#include "HavlornLogic/shared-files/LockedFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <vector>

using namespace havlorn;

namespace {

SignatureSet shipped() {
    const auto bytes = readWholeFile(std::string(HAVLORN_SOURCE_DIR) + "/Resources/signatures.json");
    if (!bytes) throw std::runtime_error("no signatures.json");
    return SignatureSet::fromData(*bytes);
}

TEST(AgentFilter, NamesMapToTheSignaturesAgents) {
    const SignatureSet set = shipped();
    struct Case {
        const char* wanted;
        std::set<std::string> agents;
    };
    const std::vector<Case> cases{
        {"Codex", {"codex"}},
        {"CODEX", {"codex"}},
        {"Gemini CLI", {"gemini cli"}},
        {"gemini", {"gemini cli"}},
        {"gemini-cli", {"gemini cli"}},
        {"claude-code", {"claude code"}},
        {"Cursor", {"cursor", "cursor agent"}}, // the snippet's name: the editor and the CLI agent
        {"cursor agent", {"cursor agent"}},
        {"aider", {"aider"}},
        {"kitty", {}}, // terminals start no sessions
        {"bogus", {}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AgentFilter::agentsNamed(set, c.wanted), c.agents) << c.wanted;

    const auto cursor = AgentFilter::agentsNamed(set, "Cursor");
    EXPECT_TRUE(AgentFilter::names(Origin::exact("Cursor Agent", {5, 6}), cursor));
    EXPECT_TRUE(AgentFilter::names(Origin::likely("Cursor", Origin::environmentReason), cursor));
    EXPECT_FALSE(AgentFilter::names(Origin::exact("Codex", {5, 6}), cursor));
    EXPECT_FALSE(AgentFilter::names(Origin::orphanedDevServer(), cursor));

    const auto all = AgentFilter::allAgents(set);
    EXPECT_EQ(std::count(all.begin(), all.end(), "Codex"), 1); // a root and hints, named once
    EXPECT_EQ(std::count(all.begin(), all.end(), "kitty"), 0);
}

} // namespace
