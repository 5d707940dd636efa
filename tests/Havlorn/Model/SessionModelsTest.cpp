/*
 * Pins the wording, ordering and counts that the session and project view models derive from plain
 * data. Small builders make sessions, children and quit members from fixed values, and each test
 * hands such data to a model's static functions and compares the resulting strings, rows and
 * flags. Passing kFixtureNow in as the current time keeps expected ages constant. The last test
 * goes further: it creates real folders, lets ProjectDetector group the servers in them, and feeds
 * the result to both the popover tab and the page model.
 */
#include "Havlorn/Model/Sessions/SessionPages.h"
#include "Havlorn/Model/Sessions/SessionRowModel.h"
#include "Havlorn/Model/Sessions/SessionSheets.h"

#include "Havlorn/Model/support/PopoverFixtures.h"
#include "HavlornCore/devservices/ProjectDetector.h"
#include "HavlornLogic/support/TempDir.h"
#include "HavlornLogic/widget-feed/ByteCountFormatter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unordered_map>

using namespace havlorn;
using test::kFixtureNow;

namespace {

// The fixed values reappear as literals in the tests: startTime 77 becomes the "@77" in
// "session:101@77" and the second half of the exact origin, and a start 12 minutes before
// kFixtureNow gives "up 12m". Change one here and those expectations must follow.
AgentSession session(std::int32_t pid, std::string agent, std::optional<std::string> project = std::nullopt,
                     SessionActivity activity = SessionActivity::working, std::uint64_t footprint = 0) {
    AgentSession s;
    s.pid = pid;
    s.startTime = 77;
    s.start = kFixtureNow - 12 * 60;
    s.agent = std::move(agent);
    s.project = std::move(project);
    s.activity = activity;
    s.footprint = footprint;
    return s;
}

SessionChild child(std::int32_t pid, SessionChildKind kind, std::vector<std::uint16_t> ports = {}) {
    SessionChild c;
    c.pid = pid;
    c.name = "node";
    c.kind = kind;
    c.ports = std::move(ports);
    return c;
}

// "codex" is the plan's root (pid 10).
QuitMember member(std::string name, bool included, std::vector<std::uint16_t> ports = {},
                  std::optional<std::string> reason = std::nullopt, std::uint64_t footprint = 0) {
    QuitMember m;
    // Every name but codex gets pid 11, so vite, launchd and mystery share it in one plan. The
    // expectations identify members by name and order, not by pid.
    m.pid = name == "codex" ? 10 : 11;
    m.name = std::move(name);
    m.included = included;
    m.ports = std::move(ports);
    m.skipReason = std::move(reason);
    m.footprint = footprint;
    return m;
}

// Expected sizes come from the formatter itself, so the tests that use it pin which byte total is
// shown and where, not how a size is spelled.
std::string mem(std::uint64_t bytes) { return ByteCountFormatter::memoryString(bytes); }

} // namespace

TEST(SessionRowModel, detailsLineCollectsOnlyWhatIsKnown) {
    // No project, no ports and a footprint of 0: each of these parts drops out together with its
    // separator, and only the age is left.
    auto bare = session(4211, "Codex");
    EXPECT_EQ(SessionRowModel::detailsText(bare, kFixtureNow), "up 12m");
    auto full = session(4211, "Codex", "shop", SessionActivity::waiting, 300 << 20);
    // The ports are deliberately not in ascending order, because the details line must keep the
    // stored order.
    full.ports = {5173, 3000};
    EXPECT_EQ(SessionRowModel::detailsText(full, kFixtureNow),
              "shop \u00B7 up 12m \u00B7 " + mem(300 << 20) + " \u00B7 :5173 :3000");
}

TEST(SessionRowModel, trailingSlotKeysAndLabels) {
    const auto s = session(4211, "Codex", std::nullopt, SessionActivity::waiting);
    struct Case {
        std::set<std::string> killing;
        bool hovering, selected;
        SessionRowModel::Trailing trailing;
    };
    // A running quit wins over hover and selection, so the spinner stays even when both are true.
    // The killing set is looked up by "session:" plus the pid, without the start time.
    const Case cases[] = {
        {{}, false, false, SessionRowModel::Trailing::none},
        {{}, true, false, SessionRowModel::Trailing::quitTile},
        {{}, false, true, SessionRowModel::Trailing::quitTile},
        {{"session:4211"}, false, false, SessionRowModel::Trailing::spinner},
        {{"session:4211"}, true, true, SessionRowModel::Trailing::spinner},
        // The popover's selection key is not the killing key.
        {{"session:4211@77"}, false, false, SessionRowModel::Trailing::none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SessionRowModel::make(s, c.selected, c.hovering, c.killing, kFixtureNow).trailing,
                  c.trailing);
    const auto m = SessionRowModel::make(s, false, false, {}, kFixtureNow);
    // The badge origin needs pid and start time together, which tells a session from a later
    // process that got the same pid.
    EXPECT_EQ(m.badge, Origin::exact("Codex", {4211, 77}));
    EXPECT_EQ(m.activity, "waiting for you");
    EXPECT_EQ(m.accessibleLabel, "Codex session, waiting for you, " + s.startedLine());
    EXPECT_EQ(m.quitLabel, "Quit Codex session");
}

TEST(SessionQuitSheetModel, plansOfEveryShape) {
    SessionQuitPlan plan;
    plan.rootPID = 10;
    plan.agent = "Codex";
    // The four members cover the row shapes: stopped without ports, stopped with two ports, left
    // alone with a reason, and left alone without one, which falls back to "Protected".
    plan.members = {member("codex", true, {}, std::nullopt, 100 << 20), member("vite", true, {5173, 5174}),
                    member("launchd", false, {}, "System process"), member("mystery", false)};
    auto m =
        SessionQuitSheetModel::make(plan, std::string("An assistant asked Havlorn to quit this session."));
    EXPECT_EQ(m.title, "Quit this Codex session?");
    EXPECT_EQ(m.note, "An assistant asked Havlorn to quit this session.");
    EXPECT_FALSE(m.gone);
    EXPECT_EQ(m.stopped, (std::vector<SessionQuitSheetModel::Row>{{"codex", ""}, {"vite", ":5173 :5174"}}));
    EXPECT_EQ(m.leftAlone, (std::vector<SessionQuitSheetModel::Row>{{"launchd", "System process"},
                                                                    {"mystery", "Protected"}}));
    EXPECT_TRUE(m.canQuit);
    // The summary is optional, so this has to stop the test before the next line dereferences it.
    // Only the presence of a port is checked, not the whole sentence.
    ASSERT_TRUE(m.summary);
    EXPECT_NE(m.summary->find("5173"), std::string::npos);

    plan.members = {member("codex", true)};
    m = SessionQuitSheetModel::make(plan, std::string());
    EXPECT_FALSE(m.note) << "an empty note shows no line";
    EXPECT_EQ(m.summary, "Nothing else is running under it.");

    // With the root itself excluded nothing can be quit and there is no summary, yet vite still
    // appears in the stopped rows. A caller must therefore look at canQuit and not at whether that
    // list is empty.
    plan.members = {member("codex", false, {}, "The app you're using"), member("vite", true, {3000})};
    m = SessionQuitSheetModel::make(plan, std::nullopt);
    EXPECT_FALSE(m.canQuit);
    EXPECT_FALSE(m.summary);
    EXPECT_EQ(m.stopped.size(), 1u);

    // The agent and root pid are still set here, so it is the empty member list that marks the
    // session as gone.
    plan.members.clear();
    m = SessionQuitSheetModel::make(plan, std::nullopt);
    EXPECT_TRUE(m.gone);
    EXPECT_FALSE(m.canQuit);
    EXPECT_FALSE(m.summary);
}

TEST(AgentsTabModel, headlineRowsCapAndPlanBadge) {
    std::vector<AgentSession> sessions;
    // Session 0 has no project and session 1 is the one waiting; the rest are idle. Each holds 1
    // MiB, so the caption's 7 MiB shows that the session hidden by the six-row cap is still in the
    // total.
    for (int i = 0; i < 7; ++i)
        sessions.push_back(session(100 + i, "Codex",
                                   i == 0 ? std::optional<std::string>() : "p" + std::to_string(i),
                                   i == 1 ? SessionActivity::waiting : SessionActivity::idle, 1 << 20));
    const auto m = AgentsTabModel::make(sessions, AgentsTabModel::waitingCount(sessions), {}, kFixtureNow);
    EXPECT_EQ(m.value, "7");
    EXPECT_EQ(m.unit, "sessions");
    EXPECT_EQ(m.caption, mem(7 << 20) + " \u00B7 1 waiting for you");
    ASSERT_EQ(m.rows.size(), 6u);
    EXPECT_EQ(m.more, 1);
    // Without a project the agent's name serves as the title, and the subtitle names the agent
    // again.
    EXPECT_EQ(m.rows[0].title, "Codex");
    EXPECT_EQ(m.rows[0].subtitle, "Codex \u00B7 idle \u00B7 12m");
    EXPECT_EQ(m.rows[1].dot, ColorRef(Rgba{242, 194, 48}));
    // This key carries the start time as well as the pid, unlike the key that marks a session as
    // being quit.
    EXPECT_EQ(m.rows[1].key, "session:101@77");
    EXPECT_FALSE(m.rings);

    struct Unit {
        std::size_t count;
        const char* unit;
        std::int64_t more;
    };
    // Six is the largest count that fits without a "more" line; the seven sessions above are the
    // first to overflow, by 1.
    for (const auto& u :
         {Unit{0, "sessions", 0}, Unit{1, "session", 0}, Unit{2, "sessions", 0}, Unit{6, "sessions", 0}}) {
        const std::vector<AgentSession> some(sessions.begin(), sessions.begin() + u.count);
        // The waiting count is printed as passed and not recounted: the slices of 2 and 6 contain
        // the waiting session, yet passing 0 gives "0 waiting for you". Callers have to compute it
        // with waitingCount first.
        const auto mm = AgentsTabModel::make(some, 0, {}, kFixtureNow);
        EXPECT_EQ(mm.unit, u.unit);
        EXPECT_EQ(mm.more, u.more);
        // "0 waiting for you" is 17 characters long, so this compares just the end of the caption
        // and leaves the size before it open.
        EXPECT_EQ(mm.caption.substr(mm.caption.size() - 17), "0 waiting for you");
    }

    struct Plan {
        PlanBadgeInput in;
        bool rings;
    };
    // A true flag with only the last number is enough for rings. Without either number, or with
    // the flag off, there are none. The session list is empty throughout, so rings do not depend
    // on running sessions.
    for (const auto& p :
         {Plan{{true, std::nullopt, 40.0}, true}, Plan{{true, 10.0, 40.0}, true},
          Plan{{true, std::nullopt, std::nullopt}, false}, Plan{{false, 10.0, 40.0}, false}}) {
        const auto mm = AgentsTabModel::make({}, 0, p.in, kFixtureNow);
        EXPECT_EQ(mm.rings, p.rings);
        if (p.rings) {
            EXPECT_EQ(mm.sessionUsed, p.in.sessionUsed);
        }
    }
}

TEST(ProjectsTabModel, headlineRowsButtonsAndStoppableServers) {
    EXPECT_TRUE(ProjectsTabModel::make({}, {}).empty);
    EXPECT_EQ(ProjectsTabModel::make({}, {}).value, "No projects");

    std::vector<ProjectGroup> projects;
    // Footprints fall from 9,000,000 to 1,000,000 bytes, so the input is already in descending
    // order and row i is project i.
    for (int i = 0; i < 9; ++i)
        projects.push_back({"p" + std::to_string(i),
                            "/src/p" + std::to_string(i),
                            {i + 1},
                            static_cast<std::uint64_t>((9 - i) * 1000000),
                            {}});
    projects[0].pids = {1, 2, 3, 4, 5};
    projects[0].ports = {3000, 5173, 8080, 9000};
    // Port 3000 is now in two projects. The caption counts distinct ports, so 3000, 5173, 8080 and
    // 9000 make 4, not 5.
    projects[1].ports = {3000};
    projects[1].pids = {20, 21, 22};

    // Pids 20, 21 and 22 belong to projects[1] and 99 to no project. Of the three, 21 is protected
    // and 22 is built with a false last argument, so 20 is the only one the row may offer to stop.
    auto own = test::server(20, {3000});
    auto guarded = test::server(21, {3001});
    guarded.protection = ProtectionReason::systemProcess();
    auto other = test::server(22, {3002}, 0, false);
    auto stranger = test::server(99, {3003});
    const auto m = ProjectsTabModel::make(projects, {stranger, own, guarded, other});

    EXPECT_EQ(m.unit, "projects");
    EXPECT_EQ(m.caption.substr(m.caption.find(" \u00B7 ")), " \u00B7 4 ports open")
        << "port 3000 counts once";
    ASSERT_EQ(m.rows.size(), 8u);
    EXPECT_EQ(m.more, 1);
    // Of the four ports only the first three are listed, while the process count covers all five
    // pids.
    EXPECT_EQ(m.rows[0].subtitle, ":3000 :5173 :8080 \u00B7 5 processes");
    // The bar is relative to the largest project shown. That is why the single project further
    // down also gets 1.0, although its 8,000,000 bytes are less than this row's.
    EXPECT_EQ(m.rows[0].fraction, 1.0);
    EXPECT_EQ(m.rows[0].webTooltip, "Open localhost:3000");
    EXPECT_EQ(m.rows[2].subtitle, "1 process");
    EXPECT_FALSE(m.rows[2].webPort);
    ASSERT_EQ(m.rows[1].stoppable.size(), 1u);
    EXPECT_EQ(m.rows[1].stoppable[0].pid, 20);
    EXPECT_TRUE(m.rows[0].stoppable.empty());
    // serversOf matches by pid alone: 22 and 20 are in the project and 99 is not. It does not
    // filter out servers that can't be stopped; that happens separately for the stoppable list.
    EXPECT_EQ(ProjectsTabModel::serversOf(projects[1], {stranger, other, own}).size(), 2u);

    const auto single = ProjectsTabModel::make({projects[1]}, {});
    EXPECT_EQ(single.unit, "project");
    EXPECT_EQ(single.caption.substr(single.caption.find(" \u00B7 ")), " \u00B7 1 port open");
    EXPECT_EQ(single.rows[0].fraction, 1.0);
}

TEST(AgentsPageModel, headingCountsSessionsAndChildrenReadTheirKind) {
    EXPECT_EQ(AgentsPageModel::make({}).heading, "0 sessions \u00B7 " + mem(0));
    EXPECT_TRUE(AgentsPageModel::make({}).empty);
    auto s = session(1, "Codex", std::nullopt, SessionActivity::working, 2 << 20);
    s.children = {child(2, SessionChildKind::devServer, {3000, 5173}), child(3, SessionChildKind::mcp)};
    auto lone = session(4, "Cursor");
    const auto m = AgentsPageModel::make({s, lone});
    EXPECT_EQ(AgentsPageModel::make({s}).heading, "1 session \u00B7 " + mem(2 << 20));
    // The number after "Started" is the count of children, which is 0 and still shown for a
    // session that has none.
    EXPECT_EQ(m.cards[0].started, "Started \u00B7 2");
    EXPECT_EQ(m.cards[0].children[0].kind, "server \u00B7 port 3000, 5173");
    EXPECT_EQ(m.cards[0].children[1].kind, "tool server");
    EXPECT_EQ(m.cards[1].started, "Started \u00B7 0");
    EXPECT_TRUE(m.cards[1].children.empty());
    // These three kinds do not occur on the cards above, so their words are checked on kindText
    // directly.
    for (auto [kind, text] :
         {std::pair{SessionChildKind::testRunner, "tests"}, std::pair{SessionChildKind::browser, "browser"},
          std::pair{SessionChildKind::other, "command"}})
        EXPECT_EQ(AgentsPageModel::kindText(kind), text);
}

TEST(ProjectsPageModel, groupsByTheProjectHoldingEachServerAndSortsBySummedMemory) {
    auto webA = test::server(1, {3000}, 10);
    auto webB = test::server(2, {3000}, 10);
    auto api = test::server(3, {8080}, 15);
    auto loose = test::server(4, {9000}, 3);
    // The false last argument is what sends this server to the "Other users" card instead of one
    // under its own name.
    auto foreign = test::server(5, {9001}, 1, false);
    auto lookalike = test::server(6, {9002}, 1);
    // A server that merely has this name lands on the same card as the foreign one, which is why
    // that card is expected to hold two.
    lookalike.name = "Other users";
    auto scratch = test::server(7, {5000}, 4);
    // The trailing slash must not leave an empty folder name; the card is still called "scratch".
    scratch.cwd = "/home/dev/scratch/";
    auto atRoot = test::server(8, {5001}, 2);
    atRoot.name = "python3";
    // The root directory has no folder name to show, so naming falls through to the server's own
    // name, python3.
    atRoot.cwd = "/";
    // Two projects named web in two places are one card; an agent's own
    // project without a server has none.
    const std::vector<ProjectGroup> projects{{"api", "/home/dev/api", {3, 40}, 15, {8080}},
                                             {"web", "/home/dev/a/web", {1}, 10, {3000}},
                                             {"web", "/home/dev/b/web", {2}, 10, {3000}},
                                             {"notes", "/home/dev/notes", {41}, 5, {}}};
    const auto m =
        ProjectsPageModel::make({api, webA, loose, foreign, webB, lookalike, scratch, atRoot}, projects);
    std::vector<std::pair<std::string, std::size_t>> groups;
    for (const auto& g : m.groups)
        groups.emplace_back(g.name, g.servers.size());
    // Summed footprints give the order: web 10 + 10 = 20, api 15, scratch 4, vite 3, then 2 each
    // for "Other users" (1 + 1) and python3.
    const std::vector<std::pair<std::string, std::size_t>> expected{
        {"web", 2}, {"api", 1}, {"scratch", 1}, {"vite", 1}, {"Other users", 2}, {"python3", 1}};
    EXPECT_EQ(groups, expected) << "a project's name, else the folder's, else the server's own";
    EXPECT_EQ(m.groups[0].footprint, 20u);
    // The servers add up to 46 bytes; the 5 of notes is left out because it has no card. Eight
    // servers make 7 ports since both web servers use 3000.
    EXPECT_EQ(m.heading, "6 projects \u00B7 " + mem(46) + " \u00B7 7 ports open")
        << "the heading counts the cards below it";
    EXPECT_EQ(ProjectsPageModel::make({}, {}).heading,
              "0 projects \u00B7 " + mem(0) + " \u00B7 0 ports open");
}

// Two of the user's servers in a folder without a project marker, then in a
// git checkout: the popover counts the projects the detector found, the main
// window's page counts the cards it shows, named by the project or the folder.
TEST(ProjectsPageModel, aFolderWithoutAProjectMarkerIsACardThePageCounts) {
    test::TempDir home;
    const auto scratch = home / "scratch";
    const auto shop = home / "shop";
    // The folders have to exist on disk for the marker lookup passed to the detector below. Only
    // shop gets a .git directory, and that is the single difference between the two rounds.
    std::filesystem::create_directories(scratch);
    std::filesystem::create_directories(shop / ".git");
    for (const auto& folder : {scratch, shop}) {
        auto web = test::server(1, {3000}, 1 << 20);
        auto api = test::server(2, {8080}, 1 << 20);
        web.cwd = api.cwd = folder.string();
        const std::vector<DevServer> servers{web, api};
        std::vector<ProjectDetector::Input> inputs;
        std::unordered_map<std::int32_t, std::vector<std::uint16_t>> ports;
        for (const auto& s : servers) {
            // The pid is optional on a server and is dereferenced here, so each server in this
            // list must have one. Ports travel in a separate map under the same pid.
            inputs.push_back({*s.pid, s.name, s.cwd, s.footprint, true});
            ports[*s.pid] = s.ports;
        }
        const auto projects =
            ProjectDetector::groups(inputs, ports, home.path().string(), &ProjectDetector::hasMarker);
        const auto popover = ProjectsTabModel::make(projects, servers);
        const auto page = ProjectsPageModel::make(servers, projects);
        const bool project = folder == shop;
        SCOPED_TRACE(folder.filename().string());
        EXPECT_EQ(projects.size(), project ? 1u : 0u);
        // The popover sees only what the detector found, so for scratch it says "No projects"
        // while the page built from the same servers still shows one card.
        EXPECT_EQ(popover.value, project ? "1" : "No projects");
        ASSERT_EQ(page.groups.size(), 1u) << "both servers on one card";
        EXPECT_EQ(page.groups.front().name, folder.filename().string());
        EXPECT_EQ(page.heading.substr(0, page.heading.find(" \u00B7")), "1 project");
    }
}
