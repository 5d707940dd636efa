/*
 * Fixes the text and JSON forms of AgentSession, SessionChild and their enums, along with the
 * derived id and the summary line of started processes. Two helpers supply a complete session and
 * a small child, and each test changes just the fields it is about. Encoding is compared with a
 * literal text, then decoded again, and finally fed damaged values that have to raise DecodeError.
 * Absent optional values must stay distinct from zero throughout.
 */
#include "HavlornLogic/sessions/AgentSession.h"
#include "HavlornLogic/sessions/ProcessRole.h"

#include <gtest/gtest.h>

#include <functional>

namespace havlorn {
namespace {

// Pid and kind are what the tests vary. Designated initializers have to follow the declaration
// order of the members, here and in session().
SessionChild child(std::int32_t pid, SessionChildKind kind) {
    return SessionChild{
        .pid = pid, .name = "node", .commandLine = "node x", .kind = kind, .ports = {}, .footprint = 0};
}

// Every optional field is filled, so a test for absence has to reset it explicitly. start lies on
// a whole second because the JSON date keeps no fraction; with one, the round trip would not
// compare equal. startTime has 123456 extra microseconds to show that it travels separately.
AgentSession session(std::vector<SessionChild> children = {}) {
    return AgentSession{
        .pid = 4242,
        .startTime = 1772357400123456,
        .start = Timestamp::fromMicrosSince1970(1772357400000000),
        .agent = "Claude Code",
        .project = "havlorn",
        .cwd = "/home/dev/havlorn",
        .activity = SessionActivity::waiting,
        .footprint = 1048576,
        .children = std::move(children),
        .ports = {3000, 5173},
        .cpuPercent = 12.5,
    };
}

// Parsing from a string answers nullopt for unknown text, while the FromJson form throws
// DecodeError, for a wrong word and for a wrong JSON type alike.
TEST(SessionEnumsTest, TextFormsRoundTripAndOthersGiveNoValue) {
    for (auto r : {ProcessRole::agent, ProcessRole::ide, ProcessRole::terminal})
        EXPECT_EQ(processRoleFromString(toString(r)), r);
    for (auto k : {SessionChildKind::mcp, SessionChildKind::devServer, SessionChildKind::testRunner,
                   SessionChildKind::browser, SessionChildKind::other})
        EXPECT_EQ(sessionChildKindFromString(toString(k)), k);
    for (auto a : {SessionActivity::working, SessionActivity::waiting, SessionActivity::idle})
        EXPECT_EQ(sessionActivityFromString(toString(a)), a);

    // The round trips above would pass with any consistent spelling, so these literals pin the
    // words themselves.
    EXPECT_EQ(toString(SessionChildKind::devServer), "devServer");
    EXPECT_EQ(toString(SessionChildKind::testRunner), "testRunner");
    // label() is wording for display. It differs from the stored text for waiting, and the parser
    // refuses it further down.
    EXPECT_EQ(label(SessionActivity::waiting), "waiting for you");
    EXPECT_EQ(label(SessionActivity::working), "working");
    EXPECT_EQ(label(SessionActivity::idle), "idle");

    // Matching is exact in case, and an empty string is no value either.
    EXPECT_EQ(processRoleFromString("Agent"), std::nullopt);
    EXPECT_EQ(processRoleFromString(""), std::nullopt);
    EXPECT_EQ(sessionChildKindFromString("dev-server"), std::nullopt);
    EXPECT_EQ(sessionActivityFromString("waiting for you"), std::nullopt);
    EXPECT_THROW(processRoleFromJson(Json("editor")), DecodeError);
    EXPECT_THROW(processRoleFromJson(Json(1)), DecodeError);
    EXPECT_EQ(processRoleFromJson(Json("terminal")), ProcessRole::terminal);
}

// The id joins pid and startTime, so a later process that reuses the pid gets a different id. A
// startTime of 0 is still written out.
TEST(AgentSessionTest, IdIsPidAtStartTime) {
    AgentSession s = session();
    s.pid = 5;
    s.startTime = 0;
    EXPECT_EQ(s.id(), "5@0");
    EXPECT_EQ(session().id(), "4242@1772357400123456");
}

TEST(AgentSessionTest, StartedLineCountsByKindInFixedOrder) {
    using K = SessionChildKind;
    struct Case {
        std::vector<K> kinds;
        std::string line;
    };
    // Kinds are printed as dev server, MCP server, test runner, browser, other, whatever order the
    // children have; kinds with no child are skipped. Each count picks its own singular or plural:
    // other, devServer, mcp, other, devServer, other gives "2 dev servers, 1 MCP server, 3 other
    // processes". No children at all gives a sentence instead of an empty line.
    const std::vector<Case> cases = {
        {{}, "Nothing else yet"},
        {{K::browser}, "1 browser"},
        {{K::browser, K::browser}, "2 browsers"},
        {{K::other, K::mcp, K::devServer}, "1 dev server, 1 MCP server, 1 other process"},
        {{K::other, K::devServer, K::mcp, K::other, K::devServer, K::other},
         "2 dev servers, 1 MCP server, 3 other processes"},
        {{K::testRunner, K::testRunner, K::testRunner, K::mcp, K::mcp}, "2 MCP servers, 3 test runners"},
        {{K::other, K::other}, "2 other processes"},
        {{K::browser, K::testRunner, K::devServer, K::mcp, K::other},
         "1 dev server, 1 MCP server, 1 test runner, 1 browser, 1 other process"},
    };
    for (const auto& c : cases) {
        std::vector<SessionChild> children;
        for (std::size_t i = 0; i < c.kinds.size(); ++i)
            children.push_back(child(200 + int(i), c.kinds[i]));
        EXPECT_EQ(session(children).startedLine(), c.line) << c.line;
    }
}

// Compares whole texts, so a renamed key, a moved field or an added one fails here even if
// decoding would still work.
TEST(AgentSessionTest, JsonGoldenInFieldOrder) {
    AgentSession s = session({SessionChild{.pid = 4300,
                                           .name = "node",
                                           .commandLine = "node vite --port 5173",
                                           .kind = SessionChildKind::devServer,
                                           .ports = {5173},
                                           .footprint = 2048}});
    EXPECT_EQ(
        json::write(s.toJson(), JsonStyle::CompactFieldOrder, false),
        R"({"pid":4242,"startTime":1772357400123456,"start":"2026-03-01T09:30:00Z","agent":"Claude Code",)"
        R"("project":"havlorn","cwd":"/home/dev/havlorn","activity":"waiting","footprint":1048576,)"
        R"("children":[{"pid":4300,"name":"node","commandLine":"node vite --port 5173","kind":"devServer",)"
        R"("ports":[5173],"footprint":2048}],"ports":[3000,5173],"cpuPercent":12.5})");

    // Absent optionals leave their keys out; empty lists stay.
    s.project.reset();
    s.cwd.reset();
    s.cpuPercent.reset();
    s.children.clear();
    s.ports.clear();
    EXPECT_EQ(
        json::write(s.toJson(), JsonStyle::CompactFieldOrder, false),
        R"({"pid":4242,"startTime":1772357400123456,"start":"2026-03-01T09:30:00Z","agent":"Claude Code",)"
        R"("activity":"waiting","footprint":1048576,"children":[],"ports":[]})");
}

// Equality after decoding covers all three child-bearing and bare shapes: filled optionals,
// children of two kinds, and optionals left out.
TEST(AgentSessionTest, JsonRoundTripKeepsAbsentApartFromZero) {
    AgentSession full = session({child(7000, SessionChildKind::mcp), child(7001, SessionChildKind::browser)});
    EXPECT_EQ(AgentSession::fromJson(full.toJson()), full);

    AgentSession bare = session();
    bare.project.reset();
    bare.cwd.reset();
    bare.cpuPercent.reset();
    // Goes through written text with sorted keys, not just the Json tree, so decoding may not
    // depend on field order.
    const AgentSession back =
        AgentSession::fromJson(*json::parse(json::write(bare.toJson(), JsonStyle::PrettySorted, true)));
    EXPECT_EQ(back, bare);
    EXPECT_FALSE(back.cpuPercent.has_value());

    // The date keeps whole seconds only; startTime keeps the microseconds.
    AgentSession fractional = session();
    // One microsecond short of the next second: the expected result below shows that the fraction
    // is cut off, not rounded up to 1772357401.
    fractional.start = Timestamp::fromMicrosSince1970(1772357400999999);
    const AgentSession read = AgentSession::fromJson(fractional.toJson());
    EXPECT_EQ(read.start, Timestamp::fromMicrosSince1970(1772357400000000));
    EXPECT_EQ(read.startTime, fractional.startTime);
}

TEST(AgentSessionTest, DecodingIsStrict) {
    // Has one child, so that the changes can reach children[0].
    const Json good = session({child(7000, SessionChildKind::other)}).toJson();
    struct Case {
        std::string what;
        // Damages one spot in a valid document, so a failure can be put down to that spot.
        std::function<void(Json&)> change;
        bool ok;
    };
    // Numbers have to fit their type instead of wrapping: 4294967296 is 2^32 and would become 0 in
    // 32 bits, and 70000 would become 4464 in 16. Required keys may be neither missing nor null,
    // whereas for the optional ones both mean absent. Unknown keys pass, so documents with
    // additional fields can still be read.
    const std::vector<Case> cases = {
        {"activity label instead of text", [](Json& j) { j["activity"] = "waiting for you"; }, false},
        {"unknown child kind", [](Json& j) { j["children"][0]["kind"] = "daemon"; }, false},
        {"child without ports", [](Json& j) { j["children"][0].erase("ports"); }, false},
        {"missing pid", [](Json& j) { j.erase("pid"); }, false},
        {"null agent", [](Json& j) { j["agent"] = nullptr; }, false},
        {"pid beyond int32", [](Json& j) { j["pid"] = 4294967296LL; }, false},
        {"negative footprint", [](Json& j) { j["footprint"] = -1; }, false},
        {"port beyond 16 bits", [](Json& j) { j["ports"] = Json::array({70000}); }, false},
        {"start as seconds", [](Json& j) { j["start"] = 1772357400; }, false},
        {"start with a fraction", [](Json& j) { j["start"] = "2026-03-01T09:30:00.5Z"; }, false},
        {"cpuPercent as text", [](Json& j) { j["cpuPercent"] = "12"; }, false},
        {"children not a list", [](Json& j) { j["children"] = Json::object(); }, false},
        {"null project is absent", [](Json& j) { j["project"] = nullptr; }, true},
        {"missing cwd is absent", [](Json& j) { j.erase("cwd"); }, true},
        {"unknown key ignored", [](Json& j) { j["extra"] = 1; }, true},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case keeps the damage of one row out of the next.
        Json j = good;
        c.change(j);
        if (c.ok)
            EXPECT_NO_THROW(AgentSession::fromJson(j)) << c.what;
        else
            EXPECT_THROW(AgentSession::fromJson(j), DecodeError) << c.what;
    }
    // The outermost value has to be an object as well, for a session and for a child.
    EXPECT_THROW(AgentSession::fromJson(Json::array()), DecodeError);
    EXPECT_THROW(SessionChild::fromJson(Json("x")), DecodeError);
}

} // namespace
} // namespace havlorn
