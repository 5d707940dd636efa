/*
 * Fixes the stored form of an agent event: the texts of its kinds, its exact JSON line, what
 * decoding accepts or rejects, and the key that names its session. Events are built in memory,
 * turned into JSON by `toJson` and `json::write`, and read back through `json::parse` and
 * `agentEventFromJson`. The golden strings matter because the inbox file holds these same lines,
 * so a change in field order or escaping shows up here first.
 */
#include "HavlornLogic/agent-events/AgentEvent.h"

#include <gtest/gtest.h>

namespace havlorn {
namespace {

// For literals known to be valid only: the parse result is dereferenced without a check.
Timestamp at(std::string_view iso) { return *Timestamp::parseIso8601(iso); }

// Sets each optional field, so a round trip that lost one of them would break equality.
AgentEvent fullEvent() {
    return AgentEvent("E621E1F8-C36C-495A-93FC-0C247A3E6E5F", at("2026-01-05T14:03:22Z"), "Claude Code",
                      AgentEventKind::needsApproval, "Allow edits to main?", "/home/dev/api", 4711, "s-1");
}

TEST(AgentEventKind, TextsRoundTripAndUnknownTextsFail) {
    for (auto kind : {AgentEventKind::finished, AgentEventKind::needsApproval, AgentEventKind::waiting})
        EXPECT_EQ(agentEventKindFromString(toString(kind)), kind);
    EXPECT_EQ(toString(AgentEventKind::needsApproval), "needsApproval");
    // Texts match in exact case; there is no fallback kind for an unknown or empty text.
    EXPECT_FALSE(agentEventKindFromString("Finished"));
    EXPECT_FALSE(agentEventKindFromString(""));
}

TEST(AgentEvent, JsonLineGoldens) {
    EXPECT_EQ(
        json::write(toJson(fullEvent()), JsonStyle::CompactFieldOrder, true),
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","time":"2026-01-05T14:03:22Z","agent":"Claude Code",)"
        R"("kind":"needsApproval","message":"Allow edits to main?","cwd":"\/home\/dev\/api","pid":4711,"sessionID":"s-1"})");

    // The optional fields are left unset, and their keys must be missing from the line rather than
    // written as null.
    const AgentEvent bare("A", at("2026-01-05T14:03:22Z"), "Codex", AgentEventKind::finished);
    EXPECT_EQ(json::write(toJson(bare), JsonStyle::CompactFieldOrder, true),
              R"({"id":"A","time":"2026-01-05T14:03:22Z","agent":"Codex","kind":"finished"})");
    EXPECT_EQ(agentEventFromJson(toJson(bare)), bare);
    EXPECT_EQ(agentEventFromJson(toJson(fullEvent())), fullEvent());
}

// Times are written in whole seconds and the fraction is cut, not rounded: 22.75 s comes back as
// 22. An event stamped with a fraction is therefore not equal to its stored copy.
TEST(AgentEvent, FractionOfASecondDoesNotSurviveTheFile) {
    AgentEvent event = fullEvent();
    event.time = event.time + 0.75;
    const AgentEvent back =
        agentEventFromJson(*json::parse(json::write(toJson(event), JsonStyle::CompactFieldOrder, true)));
    EXPECT_EQ(back.time, at("2026-01-05T14:03:22Z"));
    EXPECT_NE(back, event);
}

// The keys are in another order than the writer's and the slashes are plain, so decoding must
// depend on neither.
TEST(AgentEvent, DecodingAcceptsEitherSlashFormAndAnyKeyOrder) {
    const auto value = *json::parse(
        R"({"cwd":"/home/dev/api","kind":"waiting","agent":"Codex","time":"2026-01-05T14:03:22Z","id":"X","pid":7})");
    const AgentEvent event = agentEventFromJson(value);
    EXPECT_EQ(event.cwd, "/home/dev/api");
    EXPECT_EQ(event.kind, AgentEventKind::waiting);
    EXPECT_EQ(event.pid, 7);
    EXPECT_FALSE(event.message);
    EXPECT_FALSE(event.sessionID);
}

TEST(AgentEvent, MalformedRecordsFailToDecode) {
    // Each text is valid JSON with one thing wrong, so it is the decoding that fails and not the
    // parse. The pid 2147483648 is one more than a signed 32-bit value holds, and the number
    // 1767621802 is the same instant as the text time, refused for its type alone. A wrong type in
    // an optional field is an error here, while the hook parser treats it as missing.
    const char* const cases[] = {
        R"({"time":"2026-01-05T14:03:22Z","agent":"Codex","kind":"finished"})",            // no id
        R"({"id":"X","agent":"Codex","kind":"finished"})",                                 // no time
        R"({"id":"X","time":"2026-01-05T14:03:22Z","kind":"finished"})",                   // no agent
        R"({"id":"X","time":"2026-01-05T14:03:22Z","agent":"Codex"})",                     // no kind
        R"({"id":"X","time":"2026-01-05T14:03:22Z","agent":"Codex","kind":"Finished"})",   // kind case
        R"({"id":"X","time":"2026-01-05T14:03:22.5Z","agent":"Codex","kind":"finished"})", // fraction
        R"({"id":"X","time":"2026-01-05T14:03:22","agent":"Codex","kind":"finished"})",    // no zone
        R"({"id":"X","time":1767621802,"agent":"Codex","kind":"finished"})",               // number time
        R"({"id":"X","time":"2026-01-05T14:03:22Z","agent":"Codex","kind":"finished","pid":"7"})",
        R"({"id":"X","time":"2026-01-05T14:03:22Z","agent":"Codex","kind":"finished","pid":2147483648})",
        R"({"id":"X","time":"2026-01-05T14:03:22Z","agent":"Codex","kind":"finished","message":3})",
        R"({"id":null,"time":"2026-01-05T14:03:22Z","agent":"Codex","kind":"finished"})",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_THROW(agentEventFromJson(*json::parse(text)), DecodeError);
    }
    // A top-level value that is not an object must throw as well, not give an empty event.
    EXPECT_THROW(agentEventFromJson(*json::parse("[]")), DecodeError);
}

TEST(AgentEvent, SessionKey) {
    struct Case {
        std::optional<std::string> sessionID;
        std::optional<std::int32_t> pid;
        std::string expected;
    };
    // A session id wins over the pid even when it is empty, which gives "Codex:" and not
    // "Codex:pid99". Without an id the pid stands in, and 0 stands in for a missing pid, so events
    // of one agent that have neither share a key.
    const Case cases[] = {
        {"t-42", 99, "Codex:t-42"},
        {"", 99, "Codex:"},
        {std::nullopt, 4711, "Codex:pid4711"},
        {std::nullopt, std::nullopt, "Codex:pid0"},
        {std::nullopt, -3, "Codex:pid-3"},
    };
    for (const auto& c : cases) {
        // The key is made from agent, session id and pid, so a default time is enough.
        const AgentEvent event("X", Timestamp(), "Codex", AgentEventKind::finished, std::nullopt,
                               std::nullopt, c.pid, c.sessionID);
        EXPECT_EQ(event.sessionKey(), c.expected);
    }
}

} // namespace
} // namespace havlorn
