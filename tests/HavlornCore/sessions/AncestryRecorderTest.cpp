#include "HavlornCore/sessions/AncestryRecorder.h"
#include "HavlornCore/signatures/SignatureTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace havlorn;
using namespace havlorn::testing;
namespace fs = std::filesystem;

namespace {

SignatureEngine engine() {
    return engineFrom(signatureDocument(
        R"([{"id": "term", "agent": "Term", "kind": "terminal", "exeBasenames": ["term"], "exePathContains": [], "argvPatterns": [], "verified": true},
            {"id": "claude", "agent": "Claude Code", "kind": "agent", "exeBasenames": ["claude"], "exePathContains": [], "argvPatterns": [], "verified": true}])"));
}

ProcessRecord proc(std::int32_t pid, std::int32_t ppid, std::string name, std::uint64_t start = 100) {
    return processRecord(pid, ppid, name, "/usr/bin/" + name, std::vector<std::string>{name}, std::nullopt,
                         start);
}

ProcessSnapshot snap(std::vector<ProcessRecord> records, std::int64_t atSeconds = 1000) {
    return ProcessSnapshot(Timestamp::fromMicrosSince1970(atSeconds * 1000000), std::move(records));
}

const AgentRootMatch kTerm{"term", "Term", SignatureSet::AgentRoot::Kind::terminal};

} // namespace

TEST(AncestryRecorder, RecordsTheChainNearestFirstWithoutPidOne) {
    AncestryRecorder recorder;
    auto e = engine();
    recorder.observe(
        snap({proc(1, 0, "init"), proc(200, 1, "term"), proc(300, 200, "zsh"), proc(400, 300, "node")}), e);
    auto chain = recorder.chain({400, 100});
    ASSERT_TRUE(chain);
    ASSERT_EQ(chain->size(), 2u);
    EXPECT_EQ((*chain)[0], (AncestorEntry{300, 100, "zsh", std::nullopt}));
    EXPECT_EQ((*chain)[1], (AncestorEntry{200, 100, "term", kTerm}));
    // zsh is recorded too (its parent is the terminal); the terminal itself is not.
    EXPECT_TRUE(recorder.chain({300, 100}));
    EXPECT_FALSE(recorder.chain({200, 100}));
    EXPECT_TRUE(recorder.isDirty());
    EXPECT_EQ(recorder.allRecords().size(), 2u);
    EXPECT_EQ(recorder.allRecords()[0].recordedAt, Timestamp::fromMicrosSince1970(1000000000));
}

TEST(AncestryRecorder, UnmatchedProcessIsNotWalkedAgainWhileItLives) {
    AncestryRecorder recorder;
    auto e = engine();
    recorder.observe(snap({proc(300, 1, "bash"), proc(400, 300, "node")}), e);
    EXPECT_FALSE(recorder.isDirty());
    // Later reparented under a terminal: still no record for the same identity.
    recorder.observe(snap({proc(200, 1, "term"), proc(400, 200, "node")}), e);
    EXPECT_FALSE(recorder.chain({400, 100}));
    // A reused pid is a new process and is walked afresh.
    recorder.observe(snap({proc(200, 1, "term"), proc(400, 200, "node", 999)}), e);
    EXPECT_TRUE(recorder.chain({400, 999}));
}

TEST(AncestryRecorder, OrphansAndLoopsAndTheUserManager) {
    AncestryRecorder recorder;
    auto e = engine();
    // First seen already under pid 1: nothing to record.
    recorder.observe(snap({proc(500, 1, "node")}), e);
    EXPECT_FALSE(recorder.chain({500, 100}));

    // A parent loop ends the walk without repeating it.
    recorder.observe(snap({proc(600, 601, "a"), proc(601, 602, "term"), proc(602, 600, "b")}), e);
    auto chain = recorder.chain({600, 100});
    ASSERT_TRUE(chain);
    ASSERT_EQ(chain->size(), 2u);
    EXPECT_EQ((*chain)[0].pid, 601);
    EXPECT_EQ((*chain)[1].pid, 602);

    // The user's service manager ends a walk as pid 1 does.
    auto manager =
        processRecord(700, 1, "systemd", "/usr/lib/systemd/systemd",
                      std::vector<std::string>{"/lib/systemd/systemd", "--user"}, std::nullopt, 100);
    manager.uid = static_cast<std::uint32_t>(::geteuid());
    auto underManager = proc(710, 700, "term");
    auto child = proc(720, 710, "node");
    recorder.observe(snap({manager, underManager, child}), e);
    chain = recorder.chain({720, 100});
    ASSERT_TRUE(chain);
    ASSERT_EQ(chain->size(), 1u);
    EXPECT_EQ((*chain)[0].pid, 710);
}

TEST(AncestryRecorder, RestoredRecordsStayUntilPruned) {
    AncestryRecorder::Record old{
        400, 100, Timestamp::fromMicrosSince1970(5), {AncestorEntry{1, 1, "x", std::nullopt}}};
    AncestryRecorder::Record later{400, 100, Timestamp::fromMicrosSince1970(6), {}};
    AncestryRecorder recorder({old, later});
    EXPECT_FALSE(recorder.isDirty());
    ASSERT_EQ(recorder.size(), 1u);
    EXPECT_EQ(recorder.chain({400, 100}), std::vector<AncestorEntry>{}); // the later one won: empty chain
    recorder.observe(snap({proc(200, 1, "term"), proc(400, 200, "node")}), engine());
    EXPECT_EQ(recorder.chain({400, 100}), std::vector<AncestorEntry>{}); // not rewritten
    EXPECT_FALSE(recorder.isDirty());

    recorder.prune({ProcessIdentity{400, 100}});
    EXPECT_FALSE(recorder.isDirty()); // nothing removed
    recorder.prune({});
    EXPECT_TRUE(recorder.isDirty());
    EXPECT_EQ(recorder.size(), 0u);
    recorder.markSaved();
    EXPECT_FALSE(recorder.isDirty());
}

TEST(AncestryRecorder, CacheIsUsedForAncestors) {
    AncestryRecorder recorder;
    MatchCache cache(engine());
    auto e = engine();
    recorder.observe(snap({proc(200, 1, "term"), proc(300, 200, "zsh"), proc(400, 300, "node")}), e, &cache);
    // Filled by observe: the engine would now see claude in the path and argv.
    EXPECT_FALSE(cache.agentRoot(processRecord(300, 200, "zsh", "/usr/bin/claude",
                                               std::vector<std::string>{"claude"}, std::nullopt, 100)));
    EXPECT_TRUE(recorder.chain({400, 100}));
}

TEST(AncestryRecorder, FileRoundTripAndStrictReading) {
    char pattern[] = "/tmp/havlorn-ancestry-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    JSONStore store(dir);

    EXPECT_TRUE(AncestryRecorder::loadRecords(store).empty()); // missing
    AncestryRecorder recorder;
    recorder.observe(snap({proc(200, 1, "term"), proc(300, 200, "zsh"), proc(400, 300, "node")}), engine());
    recorder.save(store);
    auto loaded = AncestryRecorder::loadRecords(store);
    EXPECT_EQ(AncestryRecorder(loaded).chain({400, 100}), recorder.chain({400, 100}));

    const std::string text = readWholeFile(dir / "ancestry.json").value();
    // Dates as seconds since 2001 (the snapshot was taken 1000 s after 1970).
    EXPECT_NE(text.find(R"("recordedAt" : -978306200)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("root" : {)"), std::string::npos) << text;

    auto writeFile = [&](const std::string& body) { std::ofstream(dir / "ancestry.json") << body; };
    writeFile(
        R"([{"chain": [{"name": "term", "pid": 200, "startTime": 5}], "pid": 400, "recordedAt": 1.5, "startTime": 9}])");
    loaded = AncestryRecorder::loadRecords(store);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_FALSE(loaded[0].chain[0].root);
    EXPECT_EQ(loaded[0].recordedAt, Timestamp::fromSecondsSince2001(1.5));

    const std::vector<std::string> unreadable = {
        R"([{"chain": [], "pid": "400", "recordedAt": 1, "startTime": 9}])",
        R"([{"chain": [], "pid": 400, "recordedAt": 1, "startTime": -9}])",
        R"([{"chain": [], "pid": 4000000000, "recordedAt": 1, "startTime": 9}])",
        R"([{"chain": [], "pid": 400, "startTime": 9}])",
        R"([{"chain": [{"name": "x", "pid": 1, "startTime": 1, "root": {"id": "a", "agent": "A"}}], "pid": 400, "recordedAt": 1, "startTime": 9}])",
        R"({"pid": 400})",
        "not json",
    };
    for (const auto& body : unreadable) {
        writeFile(R"([{"chain": [], "pid": 1, "recordedAt": 1, "startTime": 1}, )" + body.substr(1));
        if (body.front() != '[') writeFile(body);
        EXPECT_TRUE(AncestryRecorder::loadRecords(store).empty()) << body;
    }
    fs::remove_all(dir);
}

// An agent seen before its arguments were read (young, or caught inside exec)
// matches nothing yet: its child is looked at again once they are, and its
// chain then names the agent. Other users' records never carry arguments and
// do not keep a process waiting.
TEST(AncestryRecorder, AncestorWithoutArgumentsYetIsLookedAtAgain) {
    AncestryRecorder recorder;
    auto e = engine();
    ProcessRecord young = processRecord(200, 1, "node", std::nullopt, std::nullopt, std::nullopt, 100);
    recorder.observe(snap({young, proc(300, 200, "node")}), e);
    EXPECT_FALSE(recorder.chain({300, 100}));
    recorder.observe(snap({proc(200, 1, "claude"), proc(300, 200, "node")}), e);
    auto chain = recorder.chain({300, 100});
    ASSERT_TRUE(chain);
    EXPECT_EQ((*chain)[0].name, "claude");

    ProcessRecord foreign = processRecord(500, 1, "sshd", std::nullopt, std::nullopt, std::nullopt, 100);
    foreign.uid = 0;
    recorder.observe(snap({foreign, proc(600, 500, "node")}), e);
    // Seen once: a terminal parent later does not make it walked again.
    recorder.observe(snap({proc(500, 1, "term"), proc(600, 500, "node")}), e);
    EXPECT_FALSE(recorder.chain({600, 100}));
}
