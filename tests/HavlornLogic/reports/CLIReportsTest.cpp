/*
 * Checks the documents behind the command line reports for status, ports, agents and idle
 * processes, from building them to their JSON text and back. CLIReports builds a document from
 * plain values, encode writes it with sorted keys and fixed spacing, and fromJson reads it
 * strictly. The tests compare exact text where scripts may depend on the layout, and whole
 * documents after a round trip where only the content counts. Ages pass through whole seconds,
 * which are cut and not rounded.
 */
#include "HavlornLogic/reports/CLIReports.h"

#include <gtest/gtest.h>

namespace havlorn {
namespace {

// The working directory has a telltale name so that a test can search the output for it. The
// project is left unset, and one child is added so that the started list isn't empty.
AgentSession session(std::int32_t pid, Timestamp start, std::vector<std::uint16_t> ports) {
    AgentSession s;
    s.pid = pid;
    s.start = start;
    s.agent = "Claude Code";
    s.activity = SessionActivity::waiting;
    s.footprint = 42;
    s.ports = std::move(ports);
    s.cwd = "/home/dev/secret-cwd";
    s.children.push_back(
        SessionChild{pid + 1, "vite", "vite --port 5173", SessionChildKind::devServer, {5173}, 7});
    return s;
}

TEST(CLIReports, StatusDedupesPortsAndWritesTheSummary) {
    const auto empty = CLIReports::status(0, 0, 0, 0, {});
    EXPECT_TRUE(empty.ports.empty());
    EXPECT_EQ(empty.summary, "Nothing to stop.");
    EXPECT_EQ(empty.command, "status");

    // Port 5173 comes in twice and out once, and the list is sorted. 1,500,000,000 bytes divided
    // by 1024³ is about 1.4, so the GB in the summary is a binary unit, while memoryBytes keeps
    // the exact figure.
    const auto some = CLIReports::status(2, 1, 3, 1'500'000'000, {5173, 3000, 5173});
    EXPECT_EQ(some.ports, (std::vector<std::int64_t>{3000, 5173}));
    EXPECT_EQ(some.summary, "Stopping these frees 1.4 GB and ports 3000, 5173.");
    EXPECT_EQ(CLIReports::encode(some), R"({
  "agentSessions" : 3,
  "command" : "status",
  "devServers" : 1,
  "ghosts" : 2,
  "memoryBytes" : 1500000000,
  "ports" : [
    3000,
    5173
  ],
  "schema" : 1,
  "summary" : "Stopping these frees 1.4 GB and ports 3000, 5173."
})");
}

TEST(CLIReports, PortsSortByPortThenPidAndKeepEveryRow) {
    // The rows come in nearly reversed. Port decides first, which brings 80 to the front, then
    // pid, which puts 120 before 900. Rows that share a port are kept, unlike in status.
    const auto doc = CLIReports::ports({{3000, std::nullopt, "dev", {}, true, "Its process can't be seen"},
                                        {3000, 900, "a", {}, true, {}},
                                        {3000, 120, "b", "api", false, "Owned by another user"},
                                        {80, 500, "c/d", {}, true, {}}});
    ASSERT_EQ(doc.listeners.size(), 4u);
    EXPECT_EQ(doc.listeners[0].pid, 500);
    EXPECT_EQ(doc.listeners[1].pid, 120);
    EXPECT_EQ(doc.listeners[2].pid, 900);
    // A process that cannot be seen comes last on its port, without a pid key.
    EXPECT_EQ(doc.listeners[3].pid, std::nullopt);
    EXPECT_FALSE(doc.listeners[3].toJson().contains("pid"));
    // Slash plain; no project and no protection: exactly four keys.
    const auto text = CLIReports::encode(doc.listeners[0]);
    EXPECT_NE(text.find("\"c/d\""), std::string::npos);
    EXPECT_EQ(doc.listeners[0].toJson().size(), 4u);
    EXPECT_EQ(doc.listeners[1].toJson()["protected"], "Owned by another user");
    EXPECT_EQ(PortsDocument::fromJson(json::parse(CLIReports::encode(doc)).value()), doc);
}

// A session that started 59.9 s ago has 59 whole seconds. One that seems to start 5 s in the
// future, as after a clock change, gets 0 and not -5. Ports here keep their order and duplicates.
TEST(CLIReports, AgentsKeepOrderAndClampUptime) {
    const Timestamp now = Timestamp::fromSecondsSince1970(1'800'000'000);
    const auto doc = CLIReports::agents(
        {session(10, now - 59.9, {8080, 3000, 8080}), session(20, now + 5, {})},
        {LeftBehindDocument{77, "node server.js --token •••", "Unknown agent", 9, {3000}}}, now);
    ASSERT_EQ(doc.sessions.size(), 2u);
    EXPECT_EQ(doc.sessions[0].uptimeSeconds, 59);
    EXPECT_EQ(doc.sessions[1].uptimeSeconds, 0);
    EXPECT_EQ(doc.sessions[0].ports, (std::vector<std::int64_t>{8080, 3000, 8080}));
    EXPECT_EQ(doc.sessions[0].activity, "waiting");
    ASSERT_EQ(doc.sessions[0].started.size(), 1u);
    EXPECT_EQ(doc.sessions[0].started[0].kind, "devServer");
    const std::string text = CLIReports::encode(doc);
    EXPECT_EQ(text.find("secret-cwd"), std::string::npos); // cwd is not reported
    EXPECT_EQ(text.find("project"), std::string::npos);    // absent, not null
    const auto back = AgentsDocument::fromJson(json::parse(text).value());
    EXPECT_EQ(back, doc);
    EXPECT_EQ(back.command, "agents");
    EXPECT_EQ(back.leftBehind[0].command, "node server.js --token •••");

    // Processes left behind are reported on their own, even when no session is running.
    const auto none = CLIReports::agents({}, doc.leftBehind, now);
    EXPECT_TRUE(none.sessions.empty());
    EXPECT_EQ(none.leftBehind, doc.leftBehind);
}

TEST(CLIReports, IdleDocumentFromAPlan) {
    const IdleDocument empty(IdlePlan{}, 2700.9);
    EXPECT_EQ(empty.minimumAgeSeconds, 2700);
    EXPECT_TRUE(empty.idle);
    EXPECT_EQ(empty.summary, "Nothing idle to stop.");
    const std::string text = CLIReports::encode(empty);
    EXPECT_NE(text.find("\"idle\" : true"), std::string::npos);
    // The writer prints an empty array with a blank line inside it, and this pins that layout.
    EXPECT_NE(text.find("\"skipped\" : [\n\n  ]"), std::string::npos);

    // 59.9 s becomes 59, and 2,000,000 bytes divided by 1024² is about 1.9 MB. Without ports the
    // row still writes an empty array, so a reader finds the key.
    IdleCandidate c{5, {}, "vite", "web", 59.9, 2'000'000, true, std::nullopt};
    const IdleRow row(c);
    EXPECT_EQ(row.uptimeSeconds, 59);
    EXPECT_EQ(row.toJson()["ports"], Json::array());
    const IdleDocument doc(IdlePlan{{c}, {}}, 2700);
    EXPECT_EQ(doc.summary, "Stopping these frees 1.9 MB.");
    EXPECT_EQ(IdleDocument::fromJson(json::parse(CLIReports::encode(doc)).value()), doc);
}

TEST(ReportDocuments, StrictReading) {
    auto agents =
        json::parse(R"({"schema":1,"command":"agents","leftBehind":[],"sessions":[{"pid":1,"agent":"a",
        "activity":"idle","memoryBytes":18446744073709551615,"ports":[],"started":[],"uptimeSeconds":3}]})")
            .value();
    const auto doc = AgentsDocument::fromJson(agents);
    // The largest unsigned 64-bit number fits neither a signed integer nor a double exactly, so it
    // must stay unsigned on the way in and out.
    EXPECT_EQ(doc.sessions[0].memoryBytes, UINT64_MAX);
    EXPECT_FALSE(doc.sessions[0].project);
    EXPECT_NE(CLIReports::encode(doc).find("18446744073709551615"), std::string::npos);

    // A null project reads the same as a missing one, although the writer leaves the key out.
    agents["sessions"][0]["project"] = nullptr;
    EXPECT_FALSE(AgentsDocument::fromJson(agents).sessions[0].project);

    // The copies differ from the valid document in one place, so the exception can only come from
    // that change. 4294967296 is 2 to the power 32 and would shrink to pid 0 if it were cut to 32
    // bits, and -1 would wrap to a huge memory figure.
    auto missing = agents;
    missing["sessions"][0].erase("uptimeSeconds");
    EXPECT_THROW(AgentsDocument::fromJson(missing), DecodeError);
    auto bigPid = agents;
    bigPid["sessions"][0]["pid"] = 4294967296LL;
    EXPECT_THROW(AgentsDocument::fromJson(bigPid), DecodeError);
    auto negative = agents;
    negative["sessions"][0]["memoryBytes"] = -1;
    EXPECT_THROW(AgentsDocument::fromJson(negative), DecodeError);
}

// Converting a double outside the range of the integer type is undefined in C++, so such values
// stop at the nearest limit and NaN gives 0. Fractions are cut towards zero, which makes -2.9 into
// -2.
TEST(CLIReports, WholeSecondsNeverOverflows) {
    EXPECT_EQ(CLIReports::wholeSeconds(-2.9), -2);
    EXPECT_EQ(CLIReports::wholeSeconds(1e300), INT64_MAX);
    EXPECT_EQ(CLIReports::wholeSeconds(-1e300), INT64_MIN);
    EXPECT_EQ(CLIReports::wholeSeconds(std::nan("")), 0);
}

} // namespace
} // namespace havlorn
