#include "HavlornCore/signatures/SignatureMatchCache.h"
#include "HavlornCore/signatures/SignatureTestSupport.h"

#include <gtest/gtest.h>

using namespace havlorn;
using namespace havlorn::testing;

namespace {

MatchCache makeCache() {
    return MatchCache(engineFrom(signatureDocument(
        R"([{"id": "term", "agent": "Term", "kind": "terminal", "exeBasenames": ["term"], "exePathContains": [], "argvPatterns": [], "verified": true}])",
        R"([{"id": "jest", "label": "Jest", "patterns": ["jest"], "verified": true}])",
        R"([{"id": "vite", "framework": "Vite", "patterns": ["vite"], "ports": [5173]}])")));
}

ProcessRecord proc(std::int32_t pid, std::uint64_t start, std::vector<std::string> argv,
                   std::string name = "node") {
    return processRecord(pid, 1, std::move(name), "/usr/bin/node", std::move(argv), std::nullopt, start);
}

} // namespace

// The cache is keyed by identity: while an entry stands, the engine is not
// asked again, so a changed record of the same identity still gets the first
// answer (absent answers included). A new start time is a new process.
TEST(MatchCache, AnswersAreFixedPerIdentityUntilPruned) {
    auto cache = makeCache();
    EXPECT_FALSE(cache.ghostSignature(proc(10, 1, {"node", "server.js"})));
    EXPECT_FALSE(cache.ghostSignature(proc(10, 1, {"node", "jest"})));          // negative answer kept
    EXPECT_EQ(cache.ghostSignature(proc(10, 2, {"node", "jest"}))->id, "jest"); // reused pid

    EXPECT_EQ(cache.framework(proc(11, 1, {"node", "vite"})), "Vite");
    EXPECT_EQ(cache.framework(proc(11, 1, {"node", "other"})), "Vite");

    cache.prune({ProcessIdentity{11, 1}});
    EXPECT_EQ(cache.framework(proc(11, 1, {"node", "other"})), "Vite"); // kept: alive
    EXPECT_TRUE(cache.ghostSignature(proc(10, 1, {"node", "jest"})));   // pruned: asked afresh
}

// An exec keeps the identity but changes the name: a child caught between
// fork and exec must not keep its parent's answer for life.
TEST(MatchCache, AChangedNameIsMatchedAfresh) {
    auto cache = makeCache();
    EXPECT_FALSE(cache.agentRoot(proc(30, 1, {"sh"}, "sh")));
    EXPECT_FALSE(cache.framework(proc(30, 1, {"sh"}, "sh")));
    const auto exec = proc(30, 1, {"term", "vite"}, "term");
    EXPECT_EQ(cache.agentRoot(exec)->id, "term");
    EXPECT_EQ(cache.framework(exec), "Vite");
    EXPECT_EQ(cache.ghostSignature(proc(30, 1, {"jest"}, "jest"))->id, "jest");
}

TEST(MatchCache, TablesAreIndependentAndPruneEmptiesAll) {
    auto cache = makeCache();
    auto term = proc(20, 5, {"term"}, "term");
    EXPECT_EQ(cache.agentRoot(term)->agent, "Term");
    // Asking for the root filled nothing else: the ghost answer is computed now.
    auto changed = proc(20, 5, {"jest", "vite"}, "term");
    EXPECT_EQ(cache.ghostSignature(changed)->id, "jest");
    EXPECT_EQ(cache.framework(changed), "Vite");
    EXPECT_EQ(cache.agentRoot(changed)->id, "term");

    cache.prune({});
    auto plain = proc(20, 5, {"sleep"}, "sleep");
    EXPECT_FALSE(cache.agentRoot(plain));
    EXPECT_FALSE(cache.ghostSignature(plain));
    EXPECT_FALSE(cache.framework(plain));
}

// A young process is listed before its arguments are read: the answer given
// without them must not stand once they are known under the same name.
TEST(MatchCache, ArgumentsReadLaterAreMatchedAfresh) {
    auto cache = makeCache();
    auto young = proc(40, 1, {}, "node");
    young.argv = SharedTextList();
    EXPECT_FALSE(cache.framework(young));
    EXPECT_FALSE(cache.ghostSignature(young));
    const auto read = proc(40, 1, {"node", "vite", "jest"}, "node");
    EXPECT_EQ(cache.framework(read), "Vite");
    EXPECT_EQ(cache.ghostSignature(read)->id, "jest");
}
