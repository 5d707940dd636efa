// The listing document: which members each dev server gives, the encoded
// text (sorted keys, plain slashes, no trailing newline) and strict decoding.
#include "HavlornCore/cli-output/CLIOutputLs.h"

#include "HavlornCore/support/JsonKeys.h"
#include "HavlornLogic/foundation/SecretMasker.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace havlorn {
namespace {

// Every uptime below is measured against this fixed moment. It falls on a whole second, so an
// offset such as 61.9 is the only source of a fraction.
const Timestamp kNow = Timestamp::fromMicrosSince1970(1'800'000'000'000'000);

// Sets only what the document needs for a server with a visible owner. The tests add optional
// members one at a time, so whatever else shows up in the output comes from the test itself.
DevServer bare() {
    DevServer d;
    d.pid = 4242;
    d.ports = {5173, 3000};
    d.name = "node";
    d.footprint = 123;
    d.ownedByCurrentUser = true;
    return d;
}

using test::keys;

TEST(CLIOutputLs, EmptyAndMinimalDocuments) {
    EXPECT_EQ(CLIOutput::encode(CLIOutput::ls({}, kNow)),
              "{\n  \"schema\" : 1,\n  \"servers\" : [\n\n  ]\n}");
    const Json item = CLIOutput::ls({bare()}, kNow).toJson()["servers"][0];
    // Optional members that are unset leave no key at all, not a null. The footprint comes out
    // under the name memoryBytes.
    EXPECT_EQ(keys(item),
              (std::vector<std::string>{"memoryBytes", "name", "ownedByCurrentUser", "pid", "ports"}));
    // Ports keep the order they were given in; sorting them would put 3000 first and fail here.
    EXPECT_EQ(item["ports"], Json::array({5173, 3000}));
}

TEST(CLIOutputLs, FullServerEncodesEveryMemberSortedWithPlainSlashes) {
    DevServer d = bare();
    d.commandLine = "node vite --token abc";
    d.framework = "Vite";
    d.cwd = "/src/app-fix/web";
    // With both a branch and a commit present, the branch is what the document shows: "fix", not
    // "abc1234".
    d.repo = RepoStatus::repo(RepoInfo{"app", "/src/app", "app-fix", "fix", "abc1234", "/src/app-fix"});
    d.startDate = kNow - 61.9;
    d.protection = ProtectionReason::loginShell();
    // The id, the ghost flag and the parent pid are set here to show that they stay out of the
    // document; the exact text below has no member for them.
    d.id = "ignored";
    d.isGhost = true;
    d.ppid = 1;
    const std::string text = CLIOutput::encode(CLIOutput::ls({d}, kNow));
    EXPECT_EQ(text, R"({
  "schema" : 1,
  "servers" : [
    {
      "branch" : "fix",
      "command" : "node vite --token )" +
                        std::string(SecretMasker::maskText) + R"(",
      "cwd" : "/src/app-fix/web",
      "framework" : "Vite",
      "memoryBytes" : 123,
      "name" : "node",
      "ownedByCurrentUser" : true,
      "pid" : 4242,
      "ports" : [
        5173,
        3000
      ],
      "protected" : "Your terminal shell",
      "repo" : "app",
      "uptimeSeconds" : 61,
      "worktree" : "app-fix"
    }
  ]
})");
    // Decoding has to give back a document equal to the one encoded, so a member added to the
    // encoder must be added to the decoder and the comparison too.
    EXPECT_EQ(CLIOutput::Ls::fromJson(Json::parse(text)), CLIOutput::ls({d}, kNow));
}

TEST(CLIOutputLs, RepositoryMembersAndUptime) {
    struct Case {
        const char* what;
        std::optional<RepoStatus> repo;
        std::optional<std::string> repoName, branch, worktree;
    };
    // Only a status that holds a repository fills these members. Without a branch the stored
    // commit takes its place, and with no worktree name the member stays empty. The other three
    // cases leave all of them out but keep the working directory.
    const Case cases[] = {
        {"detached head shows the stored commit",
         RepoStatus::repo(RepoInfo{"app", "/a", std::nullopt, std::nullopt, "0123456", "/a"}), "app",
         "0123456", std::nullopt},
        {"access denied", RepoStatus::accessDenied("a"), std::nullopt, std::nullopt, std::nullopt},
        {"no repository", RepoStatus::noRepo("a"), std::nullopt, std::nullopt, std::nullopt},
        {"no status", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        DevServer d = bare();
        d.cwd = "/a";
        d.repo = c.repo;
        const auto s = CLIOutput::ls({d}, kNow).servers[0];
        EXPECT_EQ(s.repo, c.repoName) << c.what;
        EXPECT_EQ(s.branch, c.branch) << c.what;
        EXPECT_EQ(s.worktree, c.worktree) << c.what;
        EXPECT_EQ(s.cwd, "/a") << c.what;
    }
    // Uptime is cut towards zero, not floored: -0.5 gives 0 and -2.5 gives -2, where flooring
    // would give -1 and -3. A start time after now yields a negative uptime rather than being held
    // at 0.
    for (const auto& [offset, expected] :
         std::vector<std::pair<double, std::int64_t>>{{1.9, 1}, {-0.5, 0}, {-2.5, -2}}) {
        DevServer d = bare();
        d.startDate = kNow - offset;
        EXPECT_EQ(CLIOutput::ls({d}, kNow).servers[0].uptimeSeconds, expected) << offset;
    }
}

TEST(CLIOutputLs, ListenerWithoutAVisibleOwnerHasNoPid) {
    DevServer d;
    d.ports = {5432};
    d.name = "postgres";
    d.protection = ProtectionReason::otherUser();
    const Json item = CLIOutput::ls({d}, kNow).toJson()["servers"][0];
    EXPECT_FALSE(item.contains("pid"));
    EXPECT_EQ(item["protected"], "Owned by another user");
    EXPECT_EQ(item["ownedByCurrentUser"], false);
}

TEST(CLIOutputLs, DecodingIsStrict) {
    const Json good = CLIOutput::ls({bare()}, kNow).toJson();
    // Each change breaks one rule: a required name is missing, ports is not an array, an unsigned
    // figure is negative, the schema is missing, the server list is an object.
    for (const auto& breakIt : std::vector<std::function<void(Json&)>>{
             [](Json& j) { j["servers"][0].erase("name"); },
             [](Json& j) { j["servers"][0]["ports"] = "3000"; },
             [](Json& j) { j["servers"][0]["memoryBytes"] = -1; }, [](Json& j) { j.erase("schema"); },
             [](Json& j) { j["servers"] = Json::object(); }}) {
        // A fresh copy for each change keeps the faults apart, so one that was wrongly accepted
        // can't hide behind an earlier one.
        Json bad = good;
        breakIt(bad);
        EXPECT_THROW(CLIOutput::Ls::fromJson(bad), DecodeError) << bad.dump();
    }
    // Strictness stops at unknown keys, which are ignored, and at a null optional member, which
    // reads as absent. The result therefore equals the plain document.
    Json extra = good;
    extra["servers"][0]["other"] = 1;
    extra["servers"][0]["framework"] = nullptr;
    EXPECT_EQ(CLIOutput::Ls::fromJson(extra), CLIOutput::ls({bare()}, kNow));
}

} // namespace
} // namespace havlorn
