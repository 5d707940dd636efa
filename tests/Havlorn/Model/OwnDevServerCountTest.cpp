// One listener set, built into the dev-server list as the sampler and the
// tool build it, read by the overview's headline, the projects page and the
// figure `havlorn status` reports: all three count the user's own dev
// servers only, never other users' listeners nor those whose process can't
// be seen.
#include "Havlorn/Model/LeftBehindHeadline.h"
#include "Havlorn/Model/Sessions/SessionPages.h"
#include "HavlornCore/devservices/DevServerList.h"
#include "HavlornLogic/widget-feed/ByteCountFormatter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace havlorn {
namespace {

constexpr std::uint32_t kCountUser = 1000;
const Timestamp kCountNow = Timestamp::fromSecondsSince1970(1'900'000'000);

ProcessRecord ownListener(std::int32_t pid, std::string cwd) {
    ProcessRecord r;
    r.identity = {pid, static_cast<std::uint64_t>((kCountNow - 600).microsSince1970())};
    r.ppid = 1;
    r.uid = kCountUser;
    r.name = "node";
    r.cwd = std::move(cwd);
    r.footprint = 1'000'000;
    return r;
}

TEST(OwnDevServerCount, headlineProjectsAndStatusAgree) {
    const std::vector<ProcessRecord> records{ownListener(300, "/src/web"), ownListener(301, "/src/api")};
    const std::vector<ListeningProcess> listening{{records[0].identity, kCountUser, {3000}},
                                                  {records[1].identity, kCountUser, {8080}}};
    const std::vector<ForeignListener> foreign{
        {5432, 77, "postgres", 2000, "postgres"},         // another user's, owner seen
        {6379, std::nullopt, "", 2001, "redis"},          // another user's, owner unseen
        {9000, std::nullopt, "", kCountUser, "developer"} // on the user's uid, process unseen
    };
    ProtectionContext context;
    context.currentUID = kCountUser;
    const auto servers = DevServerList::build(
        ProcessSnapshot(kCountNow, records), listening, foreign,
        [](const std::string&) { return std::nullopt; }, ProtectedList{}, context,
        [](const ProcessRecord&) { return std::nullopt; }, {});
    ASSERT_EQ(servers.size(), 5u) << "every listener is listed";

    EXPECT_EQ(DevServerList::ownCount(servers), 2u) << "the figure `status` reports";
    EXPECT_EQ(LeftBehindHeadline::make(LeftBehindHeadline::Tab::overview, {}, servers).caption,
              "Nothing left behind by any AI agent you run. 2 dev servers are running.");
    // The detector found the two folders projects (only the user's own processes join one).
    const std::vector<ProjectGroup> found{{"web", "/src/web", {300}, 1'000'000, {3000}},
                                          {"api", "/src/api", {301}, 1'000'000, {8080}}};
    const auto projects = ProjectsPageModel::make(servers, found);
    EXPECT_EQ(projects.groups.size(), 3u) << "web, api and the other users' group are shown";
    EXPECT_EQ(projects.heading,
              "2 projects \u00B7 " + ByteCountFormatter::memoryString(2'000'000) + " \u00B7 5 ports open");

    // Only other users' listeners: no project, no dev server of the user's.
    std::vector<DevServer> strangers;
    std::copy_if(servers.begin(), servers.end(), std::back_inserter(strangers),
                 [](const DevServer& s) { return s.pid != 300 && s.pid != 301; });
    ASSERT_EQ(strangers.size(), 3u);
    EXPECT_EQ(LeftBehindHeadline::make(LeftBehindHeadline::Tab::overview, {}, strangers).caption,
              "Nothing left behind by any AI agent you run.");
    EXPECT_EQ(ProjectsPageModel::make(strangers, {}).heading.substr(0, 10), "0 projects");
}

} // namespace
} // namespace havlorn
