/*
 * Checks how found ghosts, leftover process groups with an origin, turn into the JSON document the
 * command line prints. Each test builds Ghost values with makeGhost, passes them to
 * CLIOutput::ghosts with the fixed time kNow, and compares the resulting items, their JSON or the
 * encoded text. Covered are the mapping of origins, the command with its secret masked, the age
 * and the repository name, and then decoding, which must give back an equal document and refuse
 * malformed input. Because the time is passed in, ages don't depend on the clock of the machine.
 */
#include "HavlornCore/cli-output/CLIOutputGhosts.h"

#include "HavlornCore/ghosts/GhostFixtures.h"

#include <gtest/gtest.h>

namespace havlorn {
namespace {

using namespace havlorn::test;
using CLIOutput::GhostItem;

// Second 1000 on the same scale as makeGhost's startSecond, so an age is 1000 minus that value.
const Timestamp kNow = Timestamp::fromMicrosSince1970(static_cast<std::int64_t>(startAt(1000)));

// The root process is 300 and the group also holds 310; the output lists just these pids, not the
// second number of each identity. An argv of nullopt means the arguments are unknown, which is not
// the same as an empty list.
Ghost makeGhost(Origin origin, std::optional<std::vector<std::string>> argv, double startSecond = 0) {
    ProcessRecord root = proc(300, 1, "node", std::nullopt, startSecond);
    root.argv = argv;
    return Ghost(root, {root.identity, {310, 5}}, "Vite dev server", "Vite", std::move(origin), {"zsh"});
}

TEST(CLIOutputGhosts, EncodesTheFullItemWithSortedKeysAndPlainSlashes) {
    // The process starts 125.9 seconds before kNow, which gives an age of 125. The session {500,
    // 9} appears as its pid alone.
    Ghost ghost =
        makeGhost(Origin::exact("Claude Code", {500, 9}),
                  std::vector<std::string>{"/usr/bin/node", "server.js", "--token", "abc"}, 1000 - 125.9);
    ghost.footprint = 600;
    ghost.ports = {3000, 5173};
    ghost.repo = RepoStatus::repo({"app", "/src/app", "app-fix", "fix", std::nullopt, "/src/app-fix"});
    const std::string text = CLIOutput::encode(CLIOutput::ghosts({ghost}, kNow));
    EXPECT_EQ(text, R"({
  "ghosts" : [
    {
      "ageSeconds" : 125,
      "agent" : "Claude Code",
      "command" : "/usr/bin/node server.js --token •••",
      "label" : "Vite dev server",
      "members" : [
        300,
        310
      ],
      "memoryBytes" : 600,
      "origin" : "Claude Code",
      "originKind" : "exact",
      "pid" : 300,
      "ports" : [
        3000,
        5173
      ],
      "repo" : "app-fix",
      "sessionPid" : 500
    }
  ],
  "schema" : 1
})");
}

TEST(CLIOutputGhosts, EmptyListHasSchemaAndEmptyArrayOnly) {
    const auto document = CLIOutput::ghosts({}, kNow).toJson();
    // Exactly two keys, so nothing but the schema and the list is written when there are no
    // ghosts.
    ASSERT_EQ(document.size(), 2u);
    EXPECT_EQ(document["schema"], 1);
    EXPECT_TRUE(document["ghosts"].is_array());
    EXPECT_TRUE(document["ghosts"].empty());
}

// The origin is text for people, while agent holds the bare name: "likely Aider" against "Aider".
// Only an exact origin knows its session, so sessionPid is absent in the other rows.
TEST(CLIOutputGhosts, OriginsMapToKindAgentAndSession) {
    struct Row {
        Origin origin;
        std::string text;
        GhostItem::OriginKind kind;
        std::optional<std::string> agent;
        std::optional<std::int32_t> sessionPid;
    };
    const std::vector<Row> rows = {
        {Origin::exact("Codex", {77, 1}), "Codex", GhostItem::OriginKind::exact, "Codex", 77},
        {Origin::likely("Aider", "command line"), "likely Aider", GhostItem::OriginKind::likely, "Aider",
         std::nullopt},
        {Origin::unknownAgent(), "Unknown agent", GhostItem::OriginKind::unknown, std::nullopt, std::nullopt},
        {Origin::orphanedDevServer(), "Orphaned dev server (terminal closed)",
         GhostItem::OriginKind::orphanedDevServer, std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        const auto item = CLIOutput::ghosts({makeGhost(row.origin, std::nullopt)}, kNow).ghosts.at(0);
        EXPECT_EQ(item.origin, row.text);
        EXPECT_EQ(item.originKind, row.kind);
        EXPECT_EQ(item.agent, row.agent);
        EXPECT_EQ(item.sessionPid, row.sessionPid);
        const Json json = item.toJson();
        // Members without a value must be missing from the JSON, not present as null.
        EXPECT_EQ(json.contains("agent"), row.agent.has_value());
        EXPECT_EQ(json.contains("sessionPid"), row.sessionPid.has_value());
        EXPECT_FALSE(json.contains("repo"));
    }
}

TEST(CLIOutputGhosts, CommandAgeAndRepository) {
    // Unknown arguments fall back to the name; an empty list stays empty.
    EXPECT_EQ(CLIOutput::ghosts({makeGhost(Origin::unknownAgent(), std::nullopt)}, kNow).ghosts[0].command,
              "node");
    EXPECT_EQ(CLIOutput::ghosts({makeGhost(Origin::unknownAgent(), std::vector<std::string>{})}, kNow)
                  .ghosts[0]
                  .command,
              "");
    struct AgeRow {
        double startSecond;
        std::int64_t age;
    };
    // The fraction is cut toward zero, not rounded down: a start 0.5 seconds after kNow gives 0
    // and 2.5 seconds after gives -2. A start in the future therefore keeps its negative age and
    // is not clamped to 0.
    for (const auto& row :
         std::vector<AgeRow>{{1000 - 1.9, 1}, {1000 + 0.5, 0}, {1000 + 2.5, -2}, {0, 1000}}) {
        const auto item =
            CLIOutput::ghosts({makeGhost(Origin::unknownAgent(), std::nullopt, row.startSecond)}, kNow);
        EXPECT_EQ(item.ghosts[0].ageSeconds, row.age) << row.startSecond;
    }
    struct RepoRow {
        std::optional<RepoStatus> repo;
        std::optional<std::string> want;
    };
    // A worktree's own name wins over the repository's, so app-fix is shown instead of app. The
    // states without a readable repository give no name, even though they carry the text "app".
    const std::vector<RepoRow> repos = {
        {RepoStatus::repo({"app", "/src/app", std::nullopt, "main", std::nullopt, "/src/app"}), "app"},
        {RepoStatus::repo({"app", "/src/app", "app-fix", "fix", std::nullopt, "/src/app-fix"}), "app-fix"},
        {RepoStatus::noRepo("app"), std::nullopt},
        {RepoStatus::accessDenied("app"), std::nullopt},
        {RepoStatus::needsConsent("app"), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& row : repos) {
        Ghost ghost = makeGhost(Origin::unknownAgent(), std::nullopt);
        ghost.repo = row.repo;
        EXPECT_EQ(CLIOutput::ghosts({ghost}, kNow).ghosts[0].repo, row.want);
    }
}

TEST(CLIOutputGhosts, DecodesWhatItEncodesAndIsStrict) {
    Ghost ghost = makeGhost(Origin::exact("Claude Code", {500, 9}), std::vector<std::string>{"vite"});
    ghost.ports = {5173};
    const auto document =
        CLIOutput::ghosts({ghost, makeGhost(Origin::orphanedDevServer(), std::nullopt)}, kNow);
    // Going through the encoded text, and not just toJson, also proves that the printed form is
    // valid JSON.
    const auto parsed = json::parse(CLIOutput::encode(document));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(CLIOutput::Ghosts::fromJson(*parsed), document);

    // The second ghost has no agent, so setting it to null must decode to the same item. Unknown
    // keys are skipped, which lets a reader cope with members added later.
    Json item = document.ghosts[1].toJson();
    item["agent"] = nullptr; // null reads as absent
    item["extra"] = "ignored";
    EXPECT_EQ(GhostItem::fromJson(item), document.ghosts[1]);

    // One broken member per case. Kind names are compared with case, and ports must be numbers.
    // The last pid is 2 to the power of 32, which doesn't fit a 32-bit pid; cutting it down would
    // silently give 0.
    for (const auto& change : std::vector<std::function<void(Json&)>>{
             [](Json& j) { j.erase("pid"); }, [](Json& j) { j["originKind"] = "Exact"; },
             [](Json& j) { j["ports"] = Json::array({"5173"}); }, [](Json& j) { j["memoryBytes"] = -1; },
             [](Json& j) { j["pid"] = 4294967296LL; }}) {
        Json bad = document.ghosts[0].toJson();
        change(bad);
        EXPECT_THROW(GhostItem::fromJson(bad), DecodeError) << bad.dump();
    }
    // Either key missing from the outer object is an error, even when the list would be empty.
    EXPECT_THROW(CLIOutput::Ghosts::fromJson(Json::object({{"schema", 1}})), DecodeError);
    EXPECT_THROW(CLIOutput::Ghosts::fromJson(Json::object({{"ghosts", Json::array()}})), DecodeError);
    EXPECT_EQ(CLIOutput::originKindFromString("orphanedDevServer"), GhostItem::OriginKind::orphanedDevServer);
    // A name has to match in full; the start of a known one gives no kind, and no exception
    // either.
    EXPECT_FALSE(CLIOutput::originKindFromString("orphaned"));
}

} // namespace
} // namespace havlorn
