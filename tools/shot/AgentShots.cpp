/*
 * Fills a shared AppState with made-up sessions, dev servers, projects, prompts and alerts, and
 * photographs the popover and main window pages that show them. The work is done only for the
 * scenario named "agents"; any other gets an empty list. Most pictures follow the same path: set
 * the state, let the interface settle, grab the window, then clear that state again so the next
 * picture does not inherit it. Sampler results are held back meanwhile and released after the last
 * picture. The made-up data refers to itself by process id, port and list position, so a change in
 * one place often needs a matching one elsewhere.
 */
#include "tools/shot/AgentShots.h"

#include "Havlorn/Fakes/ScriptedSampler.h"
#include "Havlorn/Kit/FileChooser.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/State/Preferences.h"
#include "Havlorn/Views/Agents/SessionRows.h"
#include "Havlorn/Views/AppStatePopoverOps.h"
#include "Havlorn/Views/Main/MainWindow.h"
#include "Havlorn/Views/PopoverView.h"
#include "tools/shot/ShotScenario.h"
#include "tools/shot/ShotSupport.h"

#include <QApplication>
#include <QEnterEvent>
#include <QVBoxLayout>

#include <functional>

namespace havlorn {

namespace {

using shot::settle;
constexpr auto grabMain = [](AppState& state, PopoverOps& ops, const std::string& tab) {
    return shot::mainWindow(state, ops, tab);
};

// Counts back from the app state's clock, not the system's, so ages shown in a picture depend on
// that clock alone.
Timestamp ago(const AppState& state, double seconds) { return state.time().now() - seconds; }

SessionChild child(std::int32_t pid, std::string name, SessionChildKind kind,
                   std::vector<std::uint16_t> ports, std::uint64_t footprint) {
    SessionChild c;
    c.pid = pid;
    c.name = std::move(name);
    c.kind = kind;
    c.ports = std::move(ports);
    c.footprint = footprint;
    return c;
}

} // namespace

// The result depends only on the arguments. Session 2, for example, gets process id 41200, a start
// 600 + 2 * 1500 = 3600 seconds before now, and a footprint of 420 + 2 * 130 = 680 MiB. Agents and
// projects repeat after seven sessions, activities after three.
std::vector<AgentSession> demoSessions(Timestamp now, std::size_t count) {
    const char* agents[] = {"Claude Code", "Codex", "Cursor", "Gemini CLI", "Claude Code", "Codex", "Aider"};
    const char* projects[] = {"shop", "api", "ml-notebooks", "docs", "checkout-redesign", "infra", "blog"};
    const SessionActivity activity[] = {SessionActivity::working, SessionActivity::waiting,
                                        SessionActivity::idle};
    std::vector<AgentSession> out;
    for (std::size_t i = 0; i < count; ++i) {
        AgentSession s;
        // Steps of 100 leave room for the children, which take the ids directly after their
        // session's, such as 41001 to 41003.
        s.pid = 41000 + static_cast<std::int32_t>(i) * 100;
        s.startTime = 1;
        s.start = now - (600.0 + 1500.0 * static_cast<double>(i));
        s.agent = agents[i % 7];
        // Session 3 goes without a project, so one row shows that case. The test is on i itself: a
        // longer list would give session 10 the project "docs".
        if (i != 3) s.project = projects[i % 7];
        s.activity = activity[i % 3];
        s.footprint = (420 + 130 * i) * 1024 * 1024;
        if (i == 0) {
            // The shift turns MiB into bytes and is done in int, so these literals have to stay
            // below 2048.
            s.children = {child(s.pid + 1, "vite", SessionChildKind::devServer, {5173}, 310 << 20),
                          child(s.pid + 2, "github-mcp", SessionChildKind::mcp, {}, 48 << 20),
                          child(s.pid + 3, "vitest", SessionChildKind::testRunner, {}, 96 << 20)};
            s.ports = {5173};
        }
        if (i == 1)
            s.children = {child(s.pid + 1, "uvicorn", SessionChildKind::devServer, {8000, 8001}, 120 << 20)};
        out.push_back(std::move(s));
    }
    return out;
}

namespace {

// Leaving out the worktree describes the main checkout and leaving out the branch means none is
// known; the main path is the same "/home/dev/" folder either way.
RepoInfo repoInfo(std::string repo, std::optional<std::string> worktree, std::optional<std::string> branch) {
    RepoInfo info;
    info.repoName = repo;
    info.mainRepoPath = "/home/dev/" + repo;
    info.worktreeName = std::move(worktree);
    info.branch = std::move(branch);
    return info;
}

DevServer server(std::int32_t pid, std::vector<std::uint16_t> ports, std::string name,
                 std::optional<std::string> framework, std::string cwd, std::uint64_t footprint,
                 Timestamp now) {
    DevServer s;
    s.pid = pid;
    s.identity = ProcessIdentity{pid, 1};
    // The id is derived from the identity, so the identity has to be set first. It depends on the
    // process id and the fixed start value 1, not on the time passed in, so separate calls give a
    // server the same id.
    s.id = s.identity->description();
    s.ports = std::move(ports);
    s.name = std::move(name);
    s.framework = std::move(framework);
    s.cwd = std::move(cwd);
    // Reads s.name and s.ports because the parameters have been moved from. The first port is
    // used, giving "node --port 5173" for the ports 5173 and 5174; an empty list gives port 0
    // instead of reading front() of an empty vector.
    s.commandLine = s.name + " --port " + std::to_string(s.ports.empty() ? 0 : s.ports.front());
    s.footprint = footprint;
    // 3 * 3600 + 720 seconds, so the server has been running for 3 hours and 12 minutes.
    s.startDate = now - (3 * 3600 + 720);
    s.ownedByCurrentUser = true;
    return s;
}

} // namespace

// Each server stands for a different kind of row. The order matters: serverRowsPicture treats the
// first three as hovered, selected and stopping and reads their identities without a check, and
// agentShots expands the second one. New kinds belong at the end.
std::vector<DevServer> rowServers(Timestamp now) {
    auto hovered = server(7101, {5173, 5174}, "node", "Vite", "/home/dev/shop-feature-x", 412 << 20, now);
    hovered.repo = RepoStatus::repo(repoInfo("shop", "feature-x", "feature-x"));
    auto selected = server(7102, {3000}, "node", "Next.js", "/home/dev/shop", 250 << 20, now);
    selected.repo = RepoStatus::repo(repoInfo("shop", std::nullopt, "main"));
    auto stopping = server(7103, {8000}, "uvicorn", std::nullopt, "/home/dev/api", 96 << 20, now);
    stopping.repo = RepoStatus::noRepo("api");
    // Built without the helper so that it has no identity, command line, folder or start date, as
    // for a process about which little can be read.
    DevServer other;
    other.id = "foreign-7104";
    other.pid = 7104;
    other.ports = {8080};
    other.name = "nginx";
    auto guarded = server(7105, {5432}, "postgres", std::nullopt, "/var/lib/postgres", 180 << 20, now);
    guarded.protection = ProtectionReason::systemProcess();
    auto unseen = server(7106, {9229}, "node", std::nullopt, "/", 0, now);
    // Clears the identity after the helper has used it, so the row keeps its id but has no
    // identity to match by.
    unseen.identity.reset();
    unseen.repo = RepoStatus::noRepo("/");
    unseen.startDate.reset();
    auto denied = server(7107, {4000}, "jekyll", std::nullopt, "/srv/private-site", 64 << 20, now);
    denied.repo = RepoStatus::accessDenied("private-site");
    return {hovered, selected, stopping, other, guarded, unseen, denied};
}

namespace {

// Draws the server rows in a plain column outside any window, so that health, selection, stopping
// and hover can be set row by row. The servers come from rowServers directly, not from the state.
QImage serverRowsPicture(AppState& state, PopoverOps& ops) {
    QWidget column;
    // Lets show() run the normal layout and polish without putting a window on a screen. The rows
    // are children of this stack widget and are destroyed with it, so the picture has to be
    // grabbed before returning.
    column.setAttribute(Qt::WA_DontShowOnScreen);
    column.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&column);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(4);
    PortHealthTracker health;
    const auto servers = rowServers(state.time().now());
    // Three servers get three different outcomes, recorded under identity and port. The other four
    // have nothing recorded, which shows rows without a known health.
    health.record(PortProbe::Outcome::http, *servers[0].identity, 5173, true);
    health.record(PortProbe::Outcome::noReply, *servers[1].identity, 3000, true);
    health.record(PortProbe::Outcome::tcpOnly, *servers[2].identity, 8000, false);
    std::vector<ServerRow*> rows;
    for (std::size_t i = 0; i < servers.size(); ++i) {
        auto* row = new ServerRow(servers[i], ops, &column);
        row->set(servers[i], i == 1, ServerRowModel::healthOf(servers[i], health), i == 2,
                 state.time().now());
        layout->addWidget(row);
        rows.push_back(row);
    }
    column.resize(640, column.sizeHint().height());
    column.show();
    settle();
    // No pointer is over the widget, so the hover look of the first row is produced by sending it
    // an enter event. This comes after show() and settle(), when the row has its place.
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QApplication::sendEvent(rows[0], &enter);
    settle();
    // Hovering may change the height a row needs, so the column is fitted again. adjustSize() can
    // change the width too, hence the return to 640 before the grab.
    column.adjustSize();
    column.resize(640, column.height());
    settle();
    QImage image = column.grab().toImage();
    column.hide();
    return image;
}

// canQuit changes only the root process: when false, it is left out of the quit and carries a
// reason. The remaining members cover a process with ports, one without, one skipped with a reason
// and one skipped without.
SessionQuitPlan demoPlan(bool canQuit) {
    SessionQuitPlan plan;
    plan.rootPID = 41000;
    plan.agent = "Claude Code";
    const auto member = [](std::int32_t pid, std::string name, bool included,
                           std::vector<std::uint16_t> ports, std::optional<std::string> reason,
                           std::uint64_t bytes) {
        QuitMember m;
        m.pid = pid;
        m.name = std::move(name);
        m.included = included;
        m.ports = std::move(ports);
        m.skipReason = std::move(reason);
        m.footprint = bytes;
        return m;
    };
    plan.members = {member(41000, "claude", canQuit, {},
                           canQuit ? std::nullopt : std::optional<std::string>("The app you're using"),
                           420 << 20),
                    member(41001, "node vite --port 5173", true, {5173, 24678}, std::nullopt, 310 << 20),
                    member(41002, "github-mcp-server", true, {}, std::nullopt, 48 << 20),
                    member(41003, "sudo", false, {}, "System process", 0),
                    member(41004, "postgres", false, {}, std::nullopt, 0)};
    return plan;
}

} // namespace

std::vector<std::pair<std::string, QImage>> agentShots(AppState& state, const ShotScenario& scenario,
                                                       ScriptedSampler& sampler) {
    std::vector<std::pair<std::string, QImage>> shots;
    // Returns before the sampler is touched, so other scenarios need no release.
    if (scenario.name != "agents") return shots;
    // Keeps sampler results from replacing the made-up state between two pictures. The release is
    // at the end of the function, so a return added in between would leave the samples held.
    sampler.holdSamples = true;
    AppStatePopoverOps ops(state);
    // Read before any main window is built, because the stored tab is put back at the end.
    const auto storedTab = state.preferences().string("mainWindowTab");
    // The order is fixed: the state must be set and settled before the grab, and putBack must undo
    // all that setUp did, or the next picture shows leftovers. The callbacks run before this
    // returns, so capturing locals by reference is fine.
    const auto popover = [&](const std::string& name, PopoverTab tab, const std::function<void()>& setUp,
                             const std::function<void()>& putBack) {
        setUp();
        settle();
        shots.emplace_back(name, shot::popover(state, ops, tab));
        putBack();
        settle();
    };
    const auto nothing = [] {};

    // Agents tab and its sheets.
    const auto sessions = demoSessions(state.time().now(), 7);
    // Covers the empty page, a single session and the full list. The counts may not exceed the
    // seven sessions made above, as they are used as iterator offsets.
    for (std::size_t count : {0, 1, 7})
        popover(
            "popover-agents-" + std::to_string(count), PopoverTab::agents,
            [&] {
                state.setSessions({sessions.begin(), sessions.begin() + static_cast<std::ptrdiff_t>(count)});
            },
            [&] { state.setSessions({}); });
    // These two sessions are not cleared after the prompts: they stay in the state for the
    // pictures that follow until the main window pages set all seven.
    state.setSessions({sessions.begin(), sessions.begin() + 2});
    const auto prompt = [&](const std::string& name, SessionPrompt p) {
        popover(
            name, PopoverTab::agents, [&] { state.setSessionPrompt(p); },
            [&] { state.setSessionPrompt(std::nullopt); });
    };
    prompt("popover-sessionQuit", SessionPrompt{demoPlan(true), 1, std::nullopt, false});
    prompt("popover-sessionQuit-cannotQuit", SessionPrompt{demoPlan(false), 1, std::nullopt, false});
    // A plan without members, for the prompt's look when there is nothing to quit.
    SessionQuitPlan empty;
    empty.agent = "Codex";
    prompt("popover-sessionQuit-empty", SessionPrompt{empty, 1, std::nullopt, false});
    prompt("popover-sessionQuit-note",
           SessionPrompt{demoPlan(true), 1, "An assistant asked Havlorn to quit this session.", true});
    popover(
        "popover-mcp", PopoverTab::agents,
        [&] {
            MCPPrompt prompt;
            // Deliberately long, so the picture shows how the prompt copes with a full command
            // line.
            prompt.title = "node /home/dev/shop/node_modules/.bin/vite --port 5173 --host 127.0.0.1 "
                           "--config vite.config.ts --mode development --strictPort";
            prompt.detail = "An assistant asked to stop this process.";
            state.setMcpPrompt(prompt);
        },
        [&] { state.setMcpPrompt(std::nullopt); });
    popover(
        "popover-treeQuit", PopoverTab::agents,
        [&] {
            state.setTreeQuitPrompt(
                TreeQuitPrompt{{5120, 1},
                               "Quit rsync and what it started?",
                               "3.2 GB written in 4 min. Free space drops to 0 in about 2 h.",
                               "Disk writes"});
        },
        [&] { state.setTreeQuitPrompt(std::nullopt); });

    // Projects tab: none, then nine projects under port rows with three warnings.
    popover("popover-projects-none", PopoverTab::projects, nothing, nothing);
    std::vector<ProjectGroup> projects;
    const char* names[] = {"shop",  "api", "checkout-redesign", "docs", "ml-notebooks", "infra", "blog",
                           "admin", "cli"};
    // The bound has to match the length of names. Footprints fall from 900 MiB to 180 MiB; an
    // index above 10 would make the product negative and wrap in the unsigned cast.
    for (int i = 0; i < 9; ++i) {
        ProjectGroup p;
        p.name = names[i];
        p.root = "/home/dev/" + p.name;
        p.pids = {7101 + i, 7201 + i};
        p.footprint = static_cast<std::uint64_t>(900 - 90 * i) << 20;
        if (i == 0) p.ports = {3000, 5173, 8080, 9000};
        if (i == 1) p.ports = {8000};
        if (i == 2) p.ports = {5174};
        projects.push_back(p);
    }
    std::vector<PortWorktreeRow> portRows;
    const char* trees[] = {"shop", "feature-x", "checkout-redesign", "api", "docs"};
    const std::uint16_t ports[] = {3000, 5173, 5174, 8000, 4000};
    // trees and ports are read in step, so both need five entries. Row 1 is port 5173 in
    // "feature-x" on the branch of the same name; row 0 is on "main" and the last row has no
    // branch.
    for (int i = 0; i < 5; ++i) {
        PortWorktreeRow r;
        r.port = ports[i];
        r.pid = 41001 + i;
        r.name = i < 3 ? "Vite" : (i == 3 ? "uvicorn" : "jekyll");
        r.worktreeLabel = trees[i];
        if (i != 4) r.branch = i == 0 ? "main" : trees[i];
        portRows.push_back(r);
    }
    // The ports and the worktrees serving them repeat the rows above: 5173 is "feature-x", 3000 is
    // "shop" and 5174 is "checkout-redesign". Changing a row means changing its warning too.
    std::vector<WrongServerWarning> warnings{
        {5173, "Claude Code", 41000, "checkout-redesign", "feature-x", "feature-x"},
        {3000, "Codex", 41100, "api", "shop", "main"},
        {5174, "Cursor", 41200, "shop", "checkout-redesign", std::nullopt}};
    popover(
        "popover-projects", PopoverTab::projects,
        [&] {
            state.setProjects(projects);
            state.setServers(rowServers(state.time().now()));
            state.setPortRows(portRows);
            state.setWrongServers(warnings);
        },
        [&] {
            state.setProjects({});
            state.setServers({});
            state.setPortRows({});
            state.setWrongServers({});
        });
    shots.emplace_back("server-rows", serverRowsPicture(state, ops));

    // Left behind with a storm, then with a nearly full table.
    const ProcessTableFill table{8'300, 3'100, 10'000, 4'000};
    // Storm and table fill are set together here, while the next picture shows the table fill
    // alone.
    popover(
        "popover-leftBehind-storm", PopoverTab::leftBehind,
        [&] {
            state.setStorms({StormAlert{{5120, 1}, "node", "node spawn.js", 1204, 310, 2'100'000'000}});
            state.setProcessTable(table);
        },
        [&] {
            state.setStorms({});
            state.setProcessTable(std::nullopt);
        });
    popover(
        "popover-leftBehind-table", PopoverTab::leftBehind, [&] { state.setProcessTable(table); },
        [&] { state.setProcessTable(std::nullopt); });

    // Disk writers: banner, writers, the dry-run note.
    popover(
        "popover-disk-writers", PopoverTab::disk,
        [&] {
            // The figures agree with each other: 820 MB a minute over 240 seconds is 3.28 GB,
            // close to the 3.2 GB written. The identity is that of the first writer in the list
            // below, so the banner and that row are about the same process.
            DiskWriteAlert a;
            a.identity = {5130, 1};
            a.name = "rsync";
            a.bytesPerMinute = 820'000'000;
            a.written = 3'200'000'000;
            a.since = ago(state, 240);
            a.minutesToFull = 120;
            state.setDiskWriters({a});
            state.setTopWriters({Sample::Writer{{5130, 1}, "rsync", "rsync -a ~/data /backup", 820'000'000},
                                 Sample::Writer{{5131, 1}, "node", "vite build --watch", 140'000'000}});
            state.updateSettings([](HavlornSettings& s) { s.diskWrites.autoQuitLeftBehind = true; });
        },
        [&] {
            state.setDiskWriters({});
            state.setTopWriters({});
            state.updateSettings([](HavlornSettings& s) { s.diskWrites.autoQuitLeftBehind = false; });
        });

    // Local models: one idle Ollama model, one in use, one idle in LM Studio.
    popover(
        "popover-memory-models", PopoverTab::memory,
        [&] {
            // idle is in seconds and is turned into a time of last use: 3 * 3600 means three hours
            // ago, 20 means just now. A size of std::nullopt shows a model whose size is unknown.
            const auto tracked = [&](LocalModelProvider provider, std::string name, double idle,
                                     std::optional<std::uint64_t> size) {
                TrackedModel t;
                t.model.provider = provider;
                t.model.name = std::move(name);
                t.model.sizeBytes = size;
                t.lastActive = ago(state, idle);
                return t;
            };
            state.setLocalModels(
                {tracked(LocalModelProvider::ollama, "llama3:8b", 3 * 3600, 4'700'000'000),
                 tracked(LocalModelProvider::ollama, "qwen2.5-coder:7b", 20, 4'400'000'000),
                 tracked(LocalModelProvider::lmStudio, "mistral-7b-instruct", 2 * 3600, std::nullopt)});
            // The key is the provider and the model name joined by a colon, and has to match the
            // second model above, whose name contains a colon itself.
            state.setUnloadingModels({"ollama:qwen2.5-coder:7b"});
        },
        [&] {
            state.setLocalModels({});
            state.setUnloadingModels({});
        });

    // Main window pages.
    state.setSessions(sessions);
    state.setServers(rowServers(state.time().now()));
    shots.emplace_back("main-agents", grabMain(state, ops, "agents"));
    // Expands the row of the second server. Calling rowServers again is fine because its id does
    // not depend on the time. This is set after "main-agents" is taken, so that picture has no
    // expanded row from here.
    state.setExpandedRowID("server:" + rowServers(state.time().now())[1].id);
    // The projects the detector finds for these servers: the checkouts under home.
    state.setProjects({{"shop-feature-x", "/home/dev/shop-feature-x", {7101}, 412 << 20, {5173, 5174}},
                       {"shop", "/home/dev/shop", {7102}, 250 << 20, {3000}},
                       {"api", "/home/dev/api", {7103}, 96 << 20, {8000}}});
    shots.emplace_back("main-projects", grabMain(state, ops, "projects"));
    state.setProjects({});
    state.setExpandedRowID(std::nullopt);
    state.setSessions({});
    state.setServers({});
    // A tab that was not stored before is removed instead of written as empty, so the preference
    // is absent again as it was at the start.
    if (storedTab)
        state.preferences().setString("mainWindowTab", *storedTab);
    else
        state.preferences().remove("mainWindowTab");
    // The hold is lifted before the loop, so that samples arriving while it runs are not queued
    // behind the ones being released. By now the pictures are taken and the made-up lists are
    // cleared.
    sampler.holdSamples = false;
    while (sampler.heldSamples() > 0)
        sampler.releaseSample();
    settle();
    return shots;
}

} // namespace havlorn
