/*
 * Checks how hook payloads from Claude Code and Codex become agent events, and which payloads give
 * none. A test hands `claudeCode` or `codex` a JSON text, an optional process id and the time to
 * stamp, then reads the fields of the returned optional. Whole payloads come from fixture files,
 * while tables of short literals cover the choice of kind and the fallbacks. `cutMessage` is
 * tested on its own and again through the parser, since the parser has to apply it.
 */
#include "HavlornLogic/agent-events/AgentEventParser.h"

#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/foundation/Uuid.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace havlorn {
namespace {

const Timestamp kNow = *Timestamp::parseIso8601("2026-01-05T14:03:22Z");

// Binary mode hands the parser the file's exact bytes. A file that cannot be opened is reported by
// name, and the test goes on with an empty payload.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(HAVLORN_FIXTURES_DIR) + "/hooks/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

TEST(AgentEventParser, ClaudeCodeFixturesCarryTheirFields) {
    const auto stop = AgentEventParser::claudeCode(fixture("claude-code-stop.json"), 4711, kNow);
    ASSERT_TRUE(stop);
    EXPECT_TRUE(uuid::isValid(stop->id));
    // The id has to be in upper case already: upper-casing it again must change nothing.
    EXPECT_EQ(stop->id, text::uppercased(stop->id));
    EXPECT_EQ(stop->time, kNow);
    EXPECT_EQ(stop->agent, "Claude Code");
    EXPECT_EQ(stop->kind, AgentEventKind::finished);
    EXPECT_FALSE(stop->message);
    EXPECT_EQ(stop->cwd, "/home/dev/api");
    EXPECT_EQ(stop->pid, 4711);
    EXPECT_EQ(stop->sessionID, "0b6e3d4a-51c2-4a8e-9a53-5f0c6c2b7e11");

    const auto again = AgentEventParser::claudeCode(fixture("claude-code-stop.json"), 4711, kNow);
    EXPECT_NE(again->id, stop->id); // every event draws a fresh id

    const auto permission =
        AgentEventParser::claudeCode(fixture("claude-code-permission.json"), std::nullopt, kNow);
    ASSERT_TRUE(permission);
    EXPECT_EQ(permission->kind, AgentEventKind::needsApproval);
    EXPECT_EQ(permission->message, "Claude needs your permission to use Bash");
    EXPECT_FALSE(permission->pid);

    const auto idle = AgentEventParser::claudeCode(fixture("claude-code-idle.json"), 1, kNow);
    ASSERT_TRUE(idle);
    EXPECT_EQ(idle->kind, AgentEventKind::waiting);

    // A well-formed hook payload that is neither a stop nor a notification gives no event, which
    // is a normal result and not an error.
    EXPECT_FALSE(AgentEventParser::claudeCode(fixture("claude-code-pre-tool-use.json"), 1, kNow));
}

TEST(AgentEventParser, ClaudeCodeKinds) {
    // An empty `kind` means that the payload must give no event at all.
    struct Case {
        const char* payload;
        std::optional<AgentEventKind> kind;
    };
    using K = AgentEventKind;
    // The order of the decisions matters: a known notification type settles the kind even against
    // the message, an unknown type ends it, and only a type that is missing or not a string, such
    // as 7, lets the message decide. Event names must match in case, so "stop" is nothing.
    const Case cases[] = {
        {R"({"hook_event_name":"Stop"})", K::finished},
        {R"({"hook_event_name":"Notification","notification_type":"permission_prompt"})", K::needsApproval},
        {R"({"hook_event_name":"Notification","notification_type":"elicitation_dialog"})", K::needsApproval},
        {R"({"hook_event_name":"Notification","notification_type":"idle_prompt","message":"permission"})",
         K::waiting},
        // An unknown type is no event even when the message mentions permission.
        {R"({"hook_event_name":"Notification","notification_type":"auth_success","message":"permission"})",
         std::nullopt},
        // Without a type: the message decides, in any mix of cases.
        {R"({"hook_event_name":"Notification","message":"Claude needs your PerMission to use Bash"})",
         K::needsApproval},
        {R"({"hook_event_name":"Notification","notification_type":7,"message":"needs permission"})",
         K::needsApproval},
        {R"({"hook_event_name":"Notification","message":"Claude is waiting for your input"})", K::waiting},
        {R"({"hook_event_name":"Notification"})", K::waiting},
        // Only the first line counts.
        {R"({"hook_event_name":"Notification","message":"Waiting\nfor permission"})", K::waiting},
        {R"({"hook_event_name":"stop"})", std::nullopt},
        {R"({"hook_event_name":"SubagentStop"})", std::nullopt},
        {R"({"hook_event_name":3})", std::nullopt},
        {R"({"event":"Stop"})", std::nullopt},
        {R"(["Stop"])", std::nullopt},
        {R"("Stop")", std::nullopt},
        {R"({"hook_event_name":"Stop")", std::nullopt},
        {"", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        const auto event = AgentEventParser::claudeCode(c.payload, std::nullopt, kNow);
        // ASSERT leaves the test when only one side has a value, so the kinds are compared below
        // only if both exist.
        ASSERT_EQ(event.has_value(), c.kind.has_value());
        if (event) {
            EXPECT_EQ(event->kind, *c.kind);
        }
    }
}

// Only the event name decides whether there is an event. A number, null or object in an optional
// field makes that field absent and does not reject the payload.
TEST(AgentEventParser, ClaudeCodeOptionalFieldsOfTheWrongTypeAreMissing) {
    const auto event = AgentEventParser::claudeCode(
        R"({"hook_event_name":"Stop","cwd":5,"session_id":null,"message":{"a":1}})", std::nullopt, kNow);
    ASSERT_TRUE(event);
    EXPECT_FALSE(event->cwd);
    EXPECT_FALSE(event->sessionID);
    EXPECT_FALSE(event->message);
}

TEST(AgentEventParser, StopWithAMessageKeepsIt) {
    const auto event =
        AgentEventParser::claudeCode(R"({"hook_event_name":"Stop","message":"\n\nAll done\nbye"})", 1, kNow);
    ASSERT_TRUE(event);
    // Leading empty lines are skipped, so the message is the first line that has text, and "bye"
    // after it is dropped.
    EXPECT_EQ(event->message, "All done");
}

// The byte E9 opens a three-byte UTF-8 sequence, but a space follows. Only that byte becomes
// U+FFFD, written EF BF BD below, and the space and "ok" survive.
TEST(AgentEventParser, InvalidUtf8InAPayloadCostsOnlyTheBadBytes) {
    const auto event =
        AgentEventParser::claudeCode("{\"hook_event_name\":\"Stop\",\"message\":\"caf\xE9 ok\"}", 1, kNow);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->message, "caf\xEF\xBF\xBD ok");
}

TEST(AgentEventParser, MessageCutting) {
    // Five scalars take 18 bytes in UTF-8, so a limit that counted bytes or scalars would cut far
    // too early: 160 of these are 800 scalars and must pass whole.
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467"; // one character, five scalars
    struct Case {
        std::string message;
        std::string expected;
    };
    // The limit is 160 characters with the dots included: 160 stay as they are, while 161 become
    // 157 plus "...", again 160. Line breaks include vertical tab, form feed, U+0085, U+2028 and
    // U+2029 but not the tab, and spaces around the first line are kept.
    const Case cases[] = {
        {"one\ntwo", "one"},
        {"\n\r\n\x0B\x0C first \n second", " first "},
        {"a\r\nb", "a"},
        {"a\u0085b", "a"},
        {"a\u2028b", "a"},
        {"a\u2029b", "a"},
        {"a\tb", "a\tb"},
        {"\n\n\r\n", ""},
        {"", ""},
        {repeat("x", 160), repeat("x", 160)},
        {repeat("x", 161), repeat("x", 157) + "..."},
        {repeat("\u00E9", 161), repeat("\u00E9", 157) + "..."},
        {repeat(family, 160), repeat(family, 160)},
        {repeat(family, 200) + "\nrest", repeat(family, 157) + "..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(AgentEventParser::cutMessage(c.message), c.expected);
    }
    // The parser applies the cut and keeps an empty result as present.
    const auto event = AgentEventParser::claudeCode(
        R"({"hook_event_name":"Notification","message":"\n\r\n"})", std::nullopt, kNow);
    ASSERT_TRUE(event);
    // Present but empty, unlike the missing message of a payload that has none. As it does not
    // mention permission, the kind is waiting.
    EXPECT_EQ(event->message, "");
    EXPECT_EQ(event->kind, AgentEventKind::waiting);
    const auto longOne = AgentEventParser::claudeCode(
        R"({"hook_event_name":"Stop","message":")" + repeat("y", 400) + R"("})", std::nullopt, kNow);
    // 400 letters end as 157 plus three dots. Graphemes are counted because that is the unit of
    // the limit.
    EXPECT_EQ(text::graphemeCount(*longOne->message), 160u);
}

TEST(AgentEventParser, CodexFixtures) {
    const auto done = AgentEventParser::codex(fixture("codex-agent-turn-complete.json"), 99, kNow);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->agent, "Codex");
    EXPECT_EQ(done->kind, AgentEventKind::finished);
    EXPECT_EQ(done->sessionID, "019a2c4e-7f3b-7d21-9c1e-2b8f0d3a4e55");
    EXPECT_EQ(done->cwd, "/home/dev/api");
    EXPECT_EQ(done->pid, 99);
    EXPECT_EQ(done->time, kNow);
    EXPECT_FALSE(done->message); // Codex events never carry one

    const auto approval =
        AgentEventParser::codex(fixture("codex-approval-requested.json"), std::nullopt, kNow);
    ASSERT_TRUE(approval);
    EXPECT_EQ(approval->kind, AgentEventKind::needsApproval);
    // This fixture's id has the short form used for "conversation-id" in the table below, and it
    // lands in the same field as a thread's id.
    EXPECT_EQ(approval->sessionID, "c-77");
    EXPECT_FALSE(approval->message);
    EXPECT_FALSE(approval->pid);
}

TEST(AgentEventParser, CodexPayloads) {
    struct Case {
        const char* payload;
        std::optional<AgentEventKind> kind;
        std::optional<std::string> sessionID;
    };
    using K = AgentEventKind;
    // "thread-id" wins over "conversation-id", which is used when the first is not a string, as
    // with 42. An empty thread id is still a string and is kept as "", not treated as missing. The
    // type must match in case and sit in a top-level object, so an array around it gives nothing.
    const Case cases[] = {
        {R"({"type":"agent-turn-complete","thread-id":"t-42","conversation-id":"c-1"})", K::finished, "t-42"},
        {R"({"type":"agent-turn-complete","thread-id":42,"conversation-id":"c-1"})", K::finished, "c-1"},
        {R"({"type":"approval-requested"})", K::needsApproval, std::nullopt},
        {R"({"type":"agent-turn-complete","thread-id":""})", K::finished, ""},
        {R"({"type":"Agent-Turn-Complete"})", std::nullopt, std::nullopt},
        {R"({"type":"session-start"})", std::nullopt, std::nullopt},
        {R"({"type":1})", std::nullopt, std::nullopt},
        {R"({})", std::nullopt, std::nullopt},
        {R"([{"type":"agent-turn-complete"}])", std::nullopt, std::nullopt},
        {"agent-turn-complete", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        const auto event = AgentEventParser::codex(c.payload, std::nullopt, kNow);
        ASSERT_EQ(event.has_value(), c.kind.has_value());
        // Both sides are empty here, so there is no event to look into.
        if (!event) continue;
        EXPECT_EQ(event->kind, *c.kind);
        EXPECT_EQ(event->sessionID, c.sessionID);
    }
}

} // namespace
} // namespace havlorn
