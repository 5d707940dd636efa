/*
 * Checks how picked apps and leftover files become an uninstall plan: what is targeted, in what
 * order, and what is skipped for which reason. Most tests create files in the fixture's folders,
 * describe them through the real lister and leftover finder or by hand, and pass them to the
 * planner. They compare targets and skips as whole lists, so an extra entry or a changed order
 * fails too. The last test needs no files and checks the JSON form of a single target.
 */
#include "HavlornCore/apps/UninstallPlanner.h"

#include "HavlornCore/apps/AppLeftoverFinder.h"
#include "HavlornCore/apps/AppLister.h"
#include "HavlornCore/apps/AppsFixture.h"
#include "HavlornCore/apps/UninstallRunner.h"
#include "HavlornLogic/foundation/Uuid.h"

#include <gtest/gtest.h>

using namespace havlorn;
using namespace havlorn::test;

namespace {

using K = UninstallTarget::Kind;
// A fixed time, so that createdAt can be compared exactly.
const Timestamp kNow = Timestamp::fromMicrosSince1970(1'800'000'000LL * 1'000'000);

struct Planner : ::testing::Test, AppsFixture {
    // Takes the app as the real lister describes it. A path that isn't listed fails the test but
    // still returns an empty app, so the test runs on and later checks may fail as a result.
    InstalledApp listed(const std::string& path) {
        for (const auto& a : AppLister(env).list().apps)
            if (a.path == path) return a;
        ADD_FAILURE() << path;
        return {};
    }
    // Keeps the plan's order and drops the other fields, so expected lists can be written as plain
    // pairs.
    std::vector<std::pair<std::string, std::string>> skips(const UninstallPlan& p) {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& s : p.skipped)
            out.emplace_back(s.path, s.reason);
        return out;
    }
    std::vector<std::pair<std::string, K>> targets(const UninstallPlan& p) {
        std::vector<std::pair<std::string, K>> out;
        for (const auto& t : p.targets)
            out.emplace_back(t.path, t.kind);
        return out;
    }
};

} // namespace

TEST_F(Planner, AppsThenTheirFilesAndEverySkipWithItsReason) {
    const auto a = appImage("Applications/Alpha.AppImage");
    const auto b = appImage("Applications/Beta.AppImage");
    const auto copy = appImage("Downloads/Alpha.AppImage"); // a second copy sharing Alpha's files
    entry(root + "/usr/share", "sys.desktop", "Type=Application\nName=Sys\n");
    std::filesystem::create_directories(env.configHome + "/Alpha");
    std::filesystem::create_directories(env.configHome + "/Beta");
    std::filesystem::create_directories(env.configHome + "/Beta/deeper");

    const AppLeftoverFinder finder(env);
    auto alpha = listed(a), beta = listed(b), alphaCopy = listed(copy);
    const auto alphaFiles = finder.leftovers(alpha, false).leftovers;
    ASSERT_EQ(alphaFiles.size(), 1u);
    auto betaFiles = finder.leftovers(beta, false).leftovers;
    // A folder inside Beta's own leftover folder. It exists and has a valid identity, so its depth
    // is what gets it refused.
    AppLeftover deeper{env.configHome + "/Beta/deeper",
                       LibraryFolder::config,
                       AppLeftover::Confidence::likely,
                       *beta.bundleID,
                       FileIdentity::of(env.configHome + "/Beta/deeper"),
                       std::nullopt,
                       std::nullopt};
    // Alpha's folder marked as an orphan and offered among Beta's files. Alpha comes first in the
    // picks, so this path is already planned by then, yet the expected reason is "Not one of this
    // app's files": that check comes before the one for duplicates.
    AppLeftover wrong = alphaFiles[0];
    wrong.confidence = AppLeftover::Confidence::orphan;
    betaFiles.push_back(deeper);
    betaFiles.push_back(wrong);
    InstalledApp gone = alpha;
    gone.path = home + "/Applications/Gone.AppImage";
    // Same path as Alpha but no bundle ID. It gets "Can't be uninstalled" and not "Already in this
    // plan", so the missing ID is found before the duplicate.
    InstalledApp noID = alpha;
    noID.bundleID.reset();

    // The system app comes first with Alpha's files attached. As the app is refused, its files are
    // neither planned nor listed as skipped, and Alpha can still claim them in the next pick. The
    // later picks repeat paths on purpose, to show that the first one wins.
    const std::vector<UninstallSelection> picks{
        {listed(root + "/usr/share/applications/sys.desktop"),
         alphaFiles,
         {"/etc/xdg/autostart/x.desktop"},
         1},
        {alpha, alphaFiles, {}, 100},
        {beta, betaFiles, {"/etc/systemd/user/b.service"}, std::nullopt},
        {alphaCopy, alphaFiles, {}, 100},
        {alpha, {}, {}, 100},
        {gone, {}, {}, std::nullopt},
        {noID, {}, {}, std::nullopt},
    };
    const auto plan = UninstallPlanner(env).plan(picks, kNow);
    // Each app is followed directly by its own files. The copy in Downloads is planned as an app
    // of its own, but the folder it shares with Alpha stays with Alpha.
    EXPECT_EQ(targets(plan), (std::vector<std::pair<std::string, K>>{{a, K::app},
                                                                     {env.configHome + "/Alpha", K::leftover},
                                                                     {b, K::app},
                                                                     {env.configHome + "/Beta", K::leftover},
                                                                     {copy, K::app}}));
    const std::vector<std::pair<std::string, std::string>> wantSkips{
        {root + "/usr/share/applications/sys.desktop",
         "Installed for all users: remove it with the package manager"},
        {env.configHome + "/Beta/deeper", "Not in a folder Havlorn cleans"},
        {env.configHome + "/Alpha", "Not one of this app's files"},
        {env.configHome + "/Alpha", "Already in this plan"},
        {a, "Already in this plan"},
        {home + "/Applications/Gone.AppImage", "Already gone"},
        {a, "Can't be uninstalled"},
    };
    EXPECT_EQ(skips(plan), wantSkips);
    // The system app's autostart file is reported even though the app itself was refused.
    EXPECT_EQ(plan.notRemoved,
              (std::vector<std::string>{"/etc/xdg/autostart/x.desktop", "/etc/systemd/user/b.service"}));
    EXPECT_EQ(plan.apps.size(), 3u);
    // 100 for Alpha and 100 for its copy. Beta's unknown size adds nothing, and neither the
    // refused system app's 1 nor the 100 of the repeated Alpha pick is counted.
    EXPECT_EQ(plan.totalBytes(), 200u);
    // A leftover carries the ID and path of the app that claimed it, which ties it to that app's
    // target.
    EXPECT_EQ(plan.targets[1].bundleID, *alpha.bundleID);
    EXPECT_EQ(plan.targets[1].appPath, a);
    EXPECT_TRUE(uuid::isValid(plan.id));
    EXPECT_EQ(plan.createdAt, kNow);
    // The plan must survive a round trip through JSON with its skips, unknown sizes and time
    // intact.
    EXPECT_EQ(uninstallPlanFromJson(toJson(plan)), plan);
}

TEST_F(Planner, ReplacedAppIsChangedSinceListed) {
    const auto a = appImage("Applications/Alpha.AppImage");
    const auto alpha = listed(a);
    // The new file is made while the old one still exists, so the two can't share an inode.
    // Renaming it over the old one keeps the path and changes the identity, which is what the
    // planner compares.
    appImage("Applications/Alpha.new");
    std::filesystem::rename(home + "/Applications/Alpha.new", a);
    const auto plan = UninstallPlanner(env).plan({{alpha, {}, {}, std::nullopt}}, kNow);
    EXPECT_TRUE(plan.targets.empty());
    EXPECT_EQ(skips(plan),
              (std::vector<std::pair<std::string, std::string>>{{a, "Changed since the list was made"}}));
}

TEST_F(Planner, OrphansAndEmptyPicks) {
    std::filesystem::create_directories(env.configHome + "/org.gone.App");
    const AppLeftover orphan{env.configHome + "/org.gone.App",
                             LibraryFolder::config,
                             AppLeftover::Confidence::orphan,
                             "org.gone.App",
                             FileIdentity::of(env.configHome + "/org.gone.App"),
                             7,
                             std::nullopt};
    // Same path as the orphan but another confidence. It is refused for that, not as a duplicate,
    // although the path is already planned.
    AppLeftover exact = orphan;
    exact.confidence = AppLeftover::Confidence::exact;
    const auto plan = UninstallPlanner(env).planOrphans({orphan, exact, orphan}, kNow);
    ASSERT_EQ(plan.targets.size(), 1u);
    // With no app to name it, the target uses the leftover's ID as its name too, and has no app
    // path.
    EXPECT_EQ(plan.targets[0], (UninstallTarget{orphan.path, K::orphan, *orphan.identity, 7, std::nullopt,
                                                "org.gone.App", "org.gone.App"}));
    EXPECT_EQ(skips(plan),
              (std::vector<std::pair<std::string, std::string>>{{orphan.path, "Not an orphaned file"},
                                                                {orphan.path, "Already in this plan"}}));
    EXPECT_TRUE(plan.appTargets().empty() && plan.needsAdmin().empty() && plan.apps.empty());
    // Picking nothing is refused with an exception, while picks that are all skipped give a plan
    // without targets, as in the test above.
    EXPECT_THROW(UninstallPlanner(env).plan({}, kNow), UninstallRefusal);
    EXPECT_THROW(UninstallPlanner(env).planOrphans({}, kNow), UninstallRefusal);
}

TEST(PlanJson, TargetsWithoutOptionalKeysAndStrictKinds) {
    const UninstallTarget t{"/h/x",  K::orphan, FileIdentity{1, 2}, std::nullopt, std::nullopt,
                            "a.b.c", "a.b.c"};
    const Json j = toJson(t);
    // Unknown values are left out of the JSON instead of being written as null.
    EXPECT_FALSE(j.contains("bytes") || j.contains("appPath"));
    EXPECT_EQ(uninstallTargetFromJson(j), t);
    EXPECT_EQ(t.ruleID(), "app-orphan");
    // Each bad object starts from the valid one, so it has a single fault: first an unknown kind,
    // then a missing identity.
    Json bad = j;
    bad["kind"] = "bundle";
    EXPECT_THROW(uninstallTargetFromJson(bad), DecodeError);
    bad = j;
    bad.erase("identity");
    EXPECT_THROW(uninstallTargetFromJson(bad), DecodeError);
}
