/*
 * Exercises the scanner that turns a process snapshot into a ghost report, together with the
 * ancestry file, signature engine and match cache it works from. Each test gives it a temporary
 * store, so ancestry.json is either absent or exactly what the test wrote. Ancestor chains reach
 * the recorder in two ways, from that file and from the scans themselves, and both must survive
 * later reloads. The remaining tests cover swapping the engine, finding the agent above a process
 * and choosing the signature file.
 */
#include "HavlornCore/ghosts/GhostScanner.h"

#include "HavlornCore/ghosts/GhostFixtures.h"
#include "HavlornLogic/shared-files/LockedFile.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace havlorn {
namespace {

using namespace havlorn::test;
namespace fs = std::filesystem;

// The uid equals the one proc gives its records, so the trees belong to the current user. Pid 4242
// occurs in none of them, so no record is taken for the scanner's own process.
ProtectionContext testContext() {
    ProtectionContext context;
    context.currentUID = kUser;
    context.ownPID = 4242;
    return context;
}

TEST(GhostScanner, DamagedAncestryGivesAnEmptyRecorder) {
    TempDir dir;
    // The closing bracket is missing, so the text is not valid JSON; construction must cope with
    // that rather than throw.
    std::ofstream(dir / "ancestry.json") << "[{\"pid\": \"300\"}";
    const GhostScanner scanner(testEngine(), JSONStore(dir.path()));
    EXPECT_EQ(scanner.recorder().size(), 0u);
    EXPECT_EQ(GhostScanner::ancestryFile, "ancestry.json");
}

TEST(GhostScanner, ScansWithRecordedChainsAndSumsFootprints) {
    TempDir dir;
    const JSONStore store(dir.path());
    ProcessRecord server = proc(300, 1, "node", std::vector<std::string>{"node", "server.js"});
    // The record carries the server's pid and start time, the pair by which a chain is looked up.
    // Its ancestor 500 started 50 seconds earlier and is absent from the snapshot below, so only
    // the file can tie the server to Claude Code.
    const AncestryRecorder::Record record{300,
                                          server.identity.startTime,
                                          Timestamp::fromMicrosSince1970(0),
                                          {entry(500, -50, "claude", claudeRoot())}};
    store.saveDocument(AncestryRecorder::recordsToJson({record}), GhostScanner::ancestryFile);

    // The three footprints lie on one line of descent, 300 to 310 to 320, and add up to 100 + 200
    // + 300 = 600. The descendants join the server's ghost instead of becoming ghosts themselves.
    server.footprint = 100;
    ProcessRecord child = proc(310, 300, "node");
    child.footprint = 200;
    ProcessRecord grandchild = proc(320, 310, "esbuild");
    grandchild.footprint = 300;
    const GhostScanner scanner(testEngine(), store);
    const auto copy = scanner; // copies share the recorder
    const auto report = copy.scan(snapshotOf({server, child, grandchild}), {}, testContext(), 60);

    ASSERT_EQ(report.ghosts.size(), 1u);
    const Ghost& ghost = report.ghosts[0];
    EXPECT_EQ(ghost.root.pid(), 300);
    EXPECT_EQ(ghost.origin, Origin::exact("Claude Code", {500, startAt(-50)}));
    EXPECT_EQ(ghost.footprint, 600u);
    EXPECT_TRUE(ghost.ports.empty());
    EXPECT_FALSE(ghost.repo);
    EXPECT_TRUE(scanner.recorder().chain(server.identity));
    // Nothing is written back.
    EXPECT_EQ(AncestryRecorder::loadRecords(store), std::vector<AncestryRecorder::Record>{record});
}

// ancestry.json is read again only when its stamp changes; what is read is
// merged, so chains this scanner recorded itself stay, and a damaged or
// removed file takes nothing away.
TEST(GhostScanner, ReadsAncestryAgainOnlyWhenTheFileChanges) {
    TempDir dir;
    const JSONStore store(dir.path());
    const auto file = dir / "ancestry.json";
    GhostScanner scanner(testEngine(), store);
    EXPECT_FALSE(scanner.reloadAncestryIfChanged()); // still missing

    // This chain exists only in memory: the scan sees 310 below a running claude and records it,
    // and nothing puts it in the file.
    const ProcessRecord own = proc(310, 200, "node");
    scanner.scan(snapshotOf({proc(200, 1, "claude"), own}), {}, testContext(), 60);
    ASSERT_TRUE(scanner.recorder().chain(own.identity));

    const ProcessIdentity written{300, startAt(0)};
    // Pid and start time stay fixed and only the ancestor's name varies, so the name at the front
    // of the chain tells which content was read last.
    const auto recordWith = [&](const std::string& name) {
        return AncestryRecorder::Record{
            300, written.startTime, Timestamp::fromMicrosSince1970(0), {entry(500, -50, name, claudeRoot())}};
    };
    store.saveDocument(AncestryRecorder::recordsToJson({recordWith("claude")}), GhostScanner::ancestryFile);
    EXPECT_TRUE(scanner.reloadAncestryIfChanged());
    EXPECT_FALSE(scanner.reloadAncestryIfChanged());
    ASSERT_TRUE(scanner.recorder().chain(written));
    EXPECT_TRUE(scanner.recorder().chain(own.identity));

    // Rewritten in place with the same size and time: not read again.
    const auto stamp = fs::last_write_time(file);
    const std::string before = readWholeFile(file).value();
    std::string after = before;
    // Six characters replace six, which keeps the size equal.
    after.replace(after.find("claude"), 6, "claudX");
    // Opening for both reading and writing does not truncate, so the same file is overwritten in
    // place. The temporary stream closes at the end of this statement, which flushes the text
    // before the old time is put back; a later flush would move the time again.
    std::fstream(file, std::ios::in | std::ios::out | std::ios::binary) << after;
    fs::last_write_time(file, stamp);
    EXPECT_FALSE(scanner.reloadAncestryIfChanged());
    EXPECT_EQ(scanner.recorder().chain(written)->front().name, "claude");
    // The content is the same as at the previous check; the changed time alone causes the reading.
    fs::last_write_time(file, stamp + std::chrono::seconds(2));
    EXPECT_TRUE(scanner.reloadAncestryIfChanged());
    EXPECT_EQ(scanner.recorder().chain(written)->front().name, "claudX");

    // True means that the stamp changed and the file was looked at, not that chains came out of
    // it. A removed file, by contrast, gives false.
    atomicWrite(file, "[{\"pid\": ");
    EXPECT_TRUE(scanner.reloadAncestryIfChanged());
    fs::remove(file);
    EXPECT_FALSE(scanner.reloadAncestryIfChanged());
    EXPECT_TRUE(scanner.recorder().chain(written));
    EXPECT_TRUE(scanner.recorder().chain(own.identity));
}

TEST(GhostScanner, AReplacedEngineForgetsTheOldAnswers) {
    TempDir dir;
    GhostScanner scanner(testEngine(), JSONStore(dir.path()));
    const ProcessRecord vite = proc(300, 1, "node", std::vector<std::string>{"node", "vite"});
    // This first question leaves the answer "Vite" in the cache. If replaceEngine kept it, the
    // last check would still get "Vite" from an engine that has no dev servers.
    EXPECT_EQ(scanner.cache().framework(vite), "Vite");
    scanner.replaceEngine(SignatureEngine::fromData(
        R"({"version": 1, "agentRoots": [], "ghosts": [], "devServers": [], "envHints": [], "pathHints": []})"));
    EXPECT_TRUE(scanner.engine().set().devServers.empty());
    // Comparing addresses shows that the cache uses the scanner's own signature set, not an equal
    // copy that could fall behind.
    EXPECT_EQ(&scanner.cache().engine().set(), &scanner.engine().set());
    EXPECT_FALSE(scanner.cache().framework(vite));
}

TEST(GhostScanner, AgentRootAtOrAbove) {
    TempDir dir;
    const GhostScanner scanner(testEngine(), JSONStore(dir.path()));
    // One branch runs code 200, kitty 210, node 220, and claude 230 stands apart. Processes 400
    // and 401 name each other as parent, so a walk upwards must notice the loop to end.
    const auto snapshot = snapshotOf({proc(200, 1, "code"), proc(210, 200, "kitty"), proc(220, 210, "node"),
                                      proc(230, 1, "claude"), proc(400, 401, "a"), proc(401, 400, "b")});
    auto pidOf = [](const std::optional<ProcessRecord>& r) { return r ? r->pid() : -1; };
    EXPECT_EQ(pidOf(scanner.agentRoot(230, snapshot)), 230); // itself
    EXPECT_EQ(pidOf(scanner.agentRoot(220, snapshot)), 200); // the terminal passed over
    // Pid 1 is the parent of 200 and 230 but has no record in the snapshot, so it is as unknown as
    // 999.
    EXPECT_EQ(pidOf(scanner.agentRoot(1, snapshot)), -1);
    EXPECT_EQ(pidOf(scanner.agentRoot(999, snapshot)), -1);
    EXPECT_EQ(pidOf(scanner.agentRoot(400, snapshot)), -1); // a loop
}

TEST(GhostScanner, LoadsTheSignatureFileNamedByTheEnvironment) {
    TempDir dir;
    const auto bad = dir / "bad.json";
    std::ofstream(bad) << "{ not json";
    const std::string executable = std::string(HAVLORN_CLI_PATH);

    ::setenv("HAVLORN_SIGNATURES", ghostSignaturesPath().c_str(), 1);
    // The variable takes precedence over the executable path, which is passed in both calls.
    const SignatureEngine engine = GhostScanner::loadEngine(executable);
    EXPECT_EQ(engine.set().agentRoots.size(), 3u);

    // A file that exists but does not decode is the answer; the copy beside
    // the tool is not tried.
    ::setenv("HAVLORN_SIGNATURES", bad.c_str(), 1);
    EXPECT_THROW(GhostScanner::loadEngine(executable), DecodeError);
    ::unsetenv("HAVLORN_SIGNATURES");
}

} // namespace
} // namespace havlorn
