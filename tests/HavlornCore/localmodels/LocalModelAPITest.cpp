/*
 * Checks the parts of local model support that need no server: parsing Ollama and LM Studio
 * replies, building the unload body, judging idle time across polls, and reading and writing the
 * rules as JSON. Parsed replies give LoadedModel values; the tracker takes such a list with a time
 * and returns each model with its last activity, and its static idle and toUnload functions filter
 * that result by the rules. Times are fixed offsets from one base value, so no test waits or
 * depends on the clock.
 */
#include "HavlornCore/localmodels/LocalModelAPI.h"
#include "HavlornCore/localmodels/LocalModelRules.h"
#include "HavlornCore/localmodels/LocalModelTracker.h"

#include <gtest/gtest.h>

using namespace havlorn;

TEST(LocalModelProviderTest, RawValuesLabelsAndPorts) {
    EXPECT_EQ(toString(LocalModelProvider::lmStudio), "lmStudio");
    EXPECT_EQ(localModelProviderFromString("ollama"), LocalModelProvider::ollama);
    // Names are matched with exact case, so a spelling other than the raw value gives no provider.
    EXPECT_FALSE(localModelProviderFromString("Ollama"));
    EXPECT_FALSE(localModelProviderFromString("lmstudio"));
    EXPECT_EQ(label(LocalModelProvider::lmStudio), "LM Studio");
    EXPECT_EQ(defaultPort(LocalModelProvider::ollama), 11434);
    EXPECT_EQ(defaultPort(LocalModelProvider::lmStudio), 1234);
    EXPECT_TRUE(canUnload(LocalModelProvider::ollama));
    EXPECT_FALSE(canUnload(LocalModelProvider::lmStudio));
    EXPECT_EQ(LocalModelAPI::url(LocalModelProvider::ollama, LocalModelAPI::ollamaPS), "http://127.0.0.1:11434/api/ps");
    LoadedModel colons{LocalModelProvider::ollama, "llama3:8b:q4", std::nullopt, std::nullopt};
    // The id is the provider, a colon and the name. Names may hold colons themselves, so only the
    // first colon separates the two.
    EXPECT_EQ(colons.id(), "ollama:llama3:8b:q4");
}

TEST(LocalModelAPITest, OllamaReplies) {
    // An empty list is a valid answer, unlike the replies below, which give no value at all. One
    // element that is not an object, as in [3], rejects the whole reply.
    EXPECT_EQ(LocalModelAPI::parseOllama(R"({"models":[]})"), std::vector<LoadedModel>{});
    for (const char* bad : {R"({})", R"({"models":[3]})", R"({"models":{}})", "[]", "nope"})
        EXPECT_FALSE(LocalModelAPI::parseOllama(bad)) << bad;

    auto models = LocalModelAPI::parseOllama(R"({"models":[
        {"name":"a","size_vram":0,"size":500},
        {"model":"b","size_vram":700,"size":500},
        {"name":7,"model":"c"},
        {"name":"","model":"skipped"},
        {"name":"d","size":"500"},
        {"other":"no name"},
        {"name":"e","expires_at":"2024-06-04T14:38:31.123456789-07:00"},
        {"name":"f","expires_at":"2024-06-04T14:38:31Z"},
        {"name":"g","expires_at":"soon"}
    ]})");
    ASSERT_TRUE(models);
    std::vector<std::string> names;
    for (const auto& m : *models) names.push_back(m.name);
    // A name that is not a string falls back to `model`, so 7 gives "c". An empty name drops the
    // entry even though it has a model, and so does having neither key; "d" therefore sits at
    // index 3.
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g"}));
    // size_vram is used when it is above zero, otherwise size: 0 and 500 give 500, while 700 and
    // 500 give 700.
    EXPECT_EQ((*models)[0].sizeBytes, 500u);
    EXPECT_EQ((*models)[1].sizeBytes, 700u);
    EXPECT_EQ((*models)[2].sizeBytes, std::nullopt);
    EXPECT_EQ((*models)[3].sizeBytes, std::nullopt);
    // 14:38:31.123 at -07:00 is 21:38:31.123 UTC; the fraction is cut to milliseconds.
    EXPECT_EQ((*models)[4].expiresAt, *Timestamp::parseRfc3339("2024-06-04T21:38:31.123Z"));
    EXPECT_EQ((*models)[5].expiresAt, *Timestamp::parseRfc3339("2024-06-04T14:38:31Z"));
    // An expiry that cannot be read is left out, but the model stays in the list.
    EXPECT_EQ((*models)[6].expiresAt, std::nullopt);
    for (const auto& m : *models) EXPECT_EQ(m.provider, LocalModelProvider::ollama);
}

TEST(LocalModelAPITest, LMStudioReplies) {
    auto models = LocalModelAPI::parseLMStudio(R"({"data":[
        {"id":"qwen","state":"loaded","size":5},
        {"id":"mistral","state":"Loaded"},
        {"id":"phi","state":"not-loaded"},
        {"state":"loaded"},
        {"id":"","state":"loaded"}
    ]})");
    ASSERT_TRUE(models);
    // Only the exact state "loaded" counts, so "Loaded" and "not-loaded" are dropped. An entry
    // with an empty name is kept here, while the Ollama parser drops one.
    ASSERT_EQ(models->size(), 2u);
    EXPECT_EQ((*models)[0], (LoadedModel{LocalModelProvider::lmStudio, "qwen", std::nullopt, std::nullopt}));
    EXPECT_EQ((*models)[1].name, "");
    EXPECT_FALSE(LocalModelAPI::parseLMStudio(R"({"data":["x"]})"));
    EXPECT_FALSE(LocalModelAPI::parseLMStudio(R"({"models":[]})"));
}

TEST(LocalModelAPITest, UnloadBodyIsCompactAndSorted) {
    // The comparison is by exact text, so key order and spacing matter. A keep_alive of 0 makes
    // Ollama unload the model at once.
    EXPECT_EQ(LocalModelAPI::ollamaUnloadBody("llama3:8b"), R"({"keep_alive":0,"model":"llama3:8b"})");
    EXPECT_EQ(LocalModelAPI::ollamaUnloadBody("say \"hi\""), R"({"keep_alive":0,"model":"say \"hi\""})");
}

// --- tracking

namespace {

const Timestamp t0 = Timestamp::fromSecondsSince1970(1'700'000'000);

// The expiry is given in seconds after t0, and nullopt means the model has none.
LoadedModel ollama(const std::string& name, std::optional<double> expiresAfter) {
    std::optional<Timestamp> expires;
    if (expiresAfter) expires = t0 + *expiresAfter;
    return LoadedModel{LocalModelProvider::ollama, name, 100, expires};
}

} // namespace

TEST(LocalModelTrackerTest, UsedAgainOnlyWhenTheExpiryMovesLaterByMoreThanASecond) {
    struct Case {
        const char* name;
        std::optional<double> first, second;
        bool usedAgain;
    };
    const std::vector<Case> cases{
        {"moved 1.5 s", 300, 301.5, true},   {"moved exactly 1 s", 300, 301, false},
        {"unchanged", 300, 300, false},      {"moved earlier", 300, 200, false},
        {"expiry lost", 300, std::nullopt, false}, {"expiry appeared", std::nullopt, 300, false},
    };
    // The first poll is at t0 and the second at t0 + 60, so lastActive shows which way the tracker
    // decided. An expiry moving from 300 to 301.5 counts as use; 300 to 301 is exactly one second
    // and does not.
    for (const auto& c : cases) {
        LocalModelTracker tracker;
        auto first = tracker.update({ollama("m", c.first)}, t0);
        EXPECT_EQ(first.at(0).lastActive, t0) << c.name;
        EXPECT_EQ(first.at(0).idle(t0), 0) << c.name;
        auto second = tracker.update({ollama("m", c.second)}, t0 + 60);
        EXPECT_EQ(second.at(0).lastActive, c.usedAgain ? t0 + 60 : t0) << c.name;
    }
}

TEST(LocalModelTrackerTest, MemoryIsReplacedByEachPoll) {
    LocalModelTracker tracker;
    tracker.update({ollama("a", 10), ollama("b", 10)}, t0);
    tracker.update({ollama("a", 10)}, t0 + 10); // b missing: forgotten
    auto third = tracker.update({ollama("a", 10), ollama("b", 10)}, t0 + 20);
    EXPECT_EQ(third[0].lastActive, t0);
    // b has the same expiry as in the first poll, but it was absent from the second and so starts
    // anew at t0 + 20.
    EXPECT_EQ(third[1].lastActive, t0 + 20);
    EXPECT_TRUE(tracker.update({}, t0 + 30).empty());
    EXPECT_EQ(tracker.update({ollama("a", 10)}, t0 + 40)[0].lastActive, t0 + 40);

    // Two entries with one id: both judged against the old memory, the later one kept.
    LocalModelTracker twice;
    twice.update({ollama("x", 10)}, t0);
    // The remembered expiry is 10. The first entry moved it by 90 s and counts as used at t0 + 5;
    // the second did not move it and keeps t0.
    auto both = twice.update({ollama("x", 100), ollama("x", 10)}, t0 + 5);
    EXPECT_EQ(both[0].lastActive, t0 + 5);
    EXPECT_EQ(both[1].lastActive, t0);
    EXPECT_EQ(twice.update({ollama("x", 200)}, t0 + 6)[0].lastActive, t0 + 6); // compared with expiry 10
}

TEST(LocalModelTrackerTest, IdleAndUnloadFollowTheRules) {
    const LoadedModel studio{LocalModelProvider::lmStudio, "s", std::nullopt, std::nullopt};
    LocalModelTracker tracker;
    tracker.update({ollama("o", 5), studio}, t0);
    // Neither model shows new use, one with an unchanged expiry and one with none, so both keep
    // lastActive at t0.
    auto tracked = tracker.update({ollama("o", 5), studio}, t0 + 1800);

    LocalModelRules rules; // 1800 s, enabled, no auto unload
    EXPECT_EQ(LocalModelTracker::idle(tracked, rules, t0 + 1800).size(), 2u); // exactly idleAfter is idle
    EXPECT_EQ(LocalModelTracker::idle(tracked, rules, t0 + 1799).size(), 0u);
    EXPECT_TRUE(LocalModelTracker::toUnload(tracked, rules, t0 + 1800).empty());

    rules.autoUnload = true;
    auto unload = LocalModelTracker::toUnload(tracked, rules, t0 + 1800);
    // Both models are idle, but only Ollama can be told to unload.
    ASSERT_EQ(unload.size(), 1u);
    EXPECT_EQ(unload[0].id(), "ollama:o");
    rules.enabled = false;
    EXPECT_TRUE(LocalModelTracker::toUnload(tracked, rules, t0 + 1800).empty());

    rules.idleAfter = 0;
    // The rules are still disabled here, yet idle() lists both models: only toUnload() looks at
    // that switch. The idle time of -100 s becomes 0, which meets a limit of 0.
    EXPECT_EQ(LocalModelTracker::idle(tracked, rules, t0 - 100).size(), 2u); // negative idle counts as 0
    EXPECT_EQ(tracked[0].idle(t0 - 100), 0);
}

TEST(LocalModelRulesTest, DecodesWithDefaultsAndEncodesEveryKey) {
    EXPECT_EQ(localModelRulesFromJson(Json::object()), LocalModelRules{});
    auto rules = localModelRulesFromJson(*json::parse(R"({"autoUnload":true,"enabled":null,"extra":1})"));
    // A null counts as a missing key and takes the default, and unknown keys are ignored; a value
    // of the wrong type, as below, throws.
    EXPECT_EQ(rules, (LocalModelRules{true, true, 1800}));
    EXPECT_THROW(localModelRulesFromJson(*json::parse(R"({"idleAfter":"1800"})")), DecodeError);
    EXPECT_EQ(json::write(toJson(LocalModelRules{}), JsonStyle::CompactFieldOrder, false),
              R"({"enabled":true,"autoUnload":false,"idleAfter":1800})");
    EXPECT_EQ(LocalModelRules::idleChoices, (std::array<double, 4>{600, 1800, 3600, 7200}));
}
