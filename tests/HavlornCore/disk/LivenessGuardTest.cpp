// The liveness guard's tests in order, as tables over one input each, and
// the input's construction from a snapshot.
#include "HavlornCore/disk/LivenessGuard.h"

#include <gtest/gtest.h>

namespace havlorn {
namespace {

using Proc = LivenessInput::Process;
using Rule = LivenessGuard::RuleLiveness;
// A fixed time is handed to the guard, so the ages in the tables are exact and don't depend on the
// clock.
const Timestamp now = Timestamp::fromSecondsSince1970(1'750'000'000);

// The default category is one that the newest-history exception for agents doesn't touch; those
// rows pass agentHistory themselves.
DiskItem at(std::string path, std::optional<std::string> project = std::nullopt,
            DiskCategory category = DiskCategory::buildOutput) {
    DiskItem item;
    item.path = std::move(path);
    item.projectPath = std::move(project);
    item.category = category;
    return item;
}

// An expected nullopt means the item is not blocked; otherwise the exact message shown to the user
// is compared. The isNewest flag is set only for the row on the newest agent history.
struct Case {
    const char* name;
    DiskItem item;
    std::optional<Rule> rule;
    LivenessInput input;
    std::optional<std::string> expected;
    bool isNewest = false;
};

void check(const std::vector<Case>& cases) {
    for (const Case& c : cases)
        EXPECT_EQ(LivenessGuard::blocked(c.item, c.rule, c.input, c.isNewest, now), c.expected) << c.name;
}

// The empty set means that the running apps are known and there are none. Passing nullopt instead
// would mean unknown, which blocks an app rule with "Can't tell if this app is running".
LivenessInput running(std::vector<Proc> processes) {
    return LivenessInput(std::move(processes), std::set<std::string>{});
}

TEST(LivenessGuard, ProcessesInTheFolder) {
    // The fields are name, executable path, working folder and argv[0], then open files and the
    // full argv where a row needs them. A nullopt stands for something that could not be read.
    const Proc node{"node", "/usr/bin/node", "/home/me/proj/web", std::nullopt};
    const Proc rg{"rg", "/home/me/.cargo/bin/rg", "/tmp", std::nullopt};
    // With a project path, the working folder is tested against the project: /home/me/proj/web
    // blocks node_modules although it lies outside it. Without one, only the item's own path
    // counts, so a process in the parent folder doesn't block. Paths are compared by whole
    // components, so proj2 is not inside proj. The last row would match both by folder and by tool
    // name, yet a relative item path is left unblocked.
    check({
        {"cwd in project", at("/home/me/proj/node_modules", "/home/me/proj"), std::nullopt, running({node}),
         "node is running in this project"},
        {"cwd above the item", at("/home/me/proj/node_modules"), std::nullopt,
         running({{"node", std::nullopt, "/home/me/proj", std::nullopt}}), std::nullopt},
        {"cwd in the folder", at("/home/me/proj"), std::nullopt, running({node}),
         "node is running in this folder"},
        {"prefix is not a component", at("/home/me/proj"), std::nullopt,
         running({{"vim", std::nullopt, "/home/me/proj2", std::nullopt}}), std::nullopt},
        {"runs from here", at("/home/me/.cargo"), std::nullopt, running({rg}), "rg runs from here"},
        {"a file open here", at("/home/me/.config/Ed"), std::nullopt,
         running({{"ed", "/usr/bin/ed", "/", std::nullopt, {"/home/me/.config/Ed/db"}}}),
         "ed has a file open here"},
        {"a file open beside it", at("/home/me/.config/Ed"), std::nullopt,
         running({{"ed", "/usr/bin/ed", "/", std::nullopt, {"/home/me/.config/Ed2/db"}}}), std::nullopt},
        {"relative path never blocked", at("home/me/proj"), Rule{{{"node"}}, {}, {}, {}},
         running({{"node", std::nullopt, "home/me/proj", std::nullopt}}), std::nullopt},
    });
}

TEST(LivenessGuard, TheFirstProcessUsingAPath) {
    // Order matters here: reader has a file open under /home/me/data and worker sits in data/sub,
    // so both use data and the earlier one is returned, while data/sub belongs to worker alone.
    // The shell's folder is above every path asked about and never matches. An open entry such as
    // "pipe:[12]" is no path under the folder and is passed over.
    const LivenessInput input = running({
        {"shell", "/bin/sh", "/home/me", std::nullopt},
        {"reader", "/usr/bin/reader", "/", std::nullopt, {"pipe:[12]", "/home/me/data/a.db"}},
        {"worker", "/usr/bin/worker", "/home/me/data/sub", std::nullopt},
        {"tool", "/home/me/tools/bin/tool", "/", std::nullopt},
    });
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"/home/me/data", "reader"},      {"/home/me/data/sub", "worker"}, {"/home/me/tools", "tool"},
        {"/home/me/data/a.db", "reader"}, {"/home/me/dat", std::nullopt},  {"/home/me/other", std::nullopt},
    };
    for (const auto& [path, name] : cases) {
        // A null pointer means that no process uses the path.
        const auto* user = LivenessGuard::user(path, input);
        EXPECT_EQ(user ? std::optional<std::string>(user->name) : std::nullopt, name) << path;
    }
}

TEST(LivenessGuard, RuleTests) {
    // The four fields are tool names, the flag that blocks during builds, agent names and the flag
    // that ties the item to its app.
    const Rule docker{std::vector<std::string>{"Docker"}, {}, {}, {}};
    const Rule build{{}, true, {}, {}};
    const Rule claude{{}, {}, std::vector<std::string>{"claude"}, {}};
    const Rule aider{{}, {}, std::vector<std::string>{"aider"}, {}};
    const Rule app{{}, {}, {}, true};
    const Rule toolAndApp{std::vector<std::string>{"Code"}, {}, {}, true};
    DiskItem recent = at("/home/me/proj/target", "/home/me/proj");
    // The build rule blocks only output changed lately: 1800 seconds ago counts and 7200 seconds
    // ago does not. A time 60 seconds in the future counts as recent, and an item without a date
    // is not blocked.
    recent.modified = now - 1800.0;
    DiskItem oldBuild = recent;
    oldBuild.modified = now - 7200.0;
    DiskItem future = recent;
    future.modified = now + 60.0;
    // Cargo's working folder is above the project and its program outside it, so the folder tests
    // stay silent and only the rule can block.
    const LivenessInput cargo = running({{"cargo",
                                          "/home/me/.cargo/bin/cargo",
                                          "/home/me",
                                          "cargo",
                                          {},
                                          std::vector<std::string>{"cargo", "build"}}});
    // The process is called node; the agent is recognised by the last part of argv[0], and the
    // message uses its display name.
    const LivenessInput claudeRuns =
        running({{"node", "/usr/bin/node", std::nullopt, "/home/me/.local/bin/claude"}});
    // App ids and plain names share one set, and both are matched against the last part of the
    // item's path.
    const LivenessInput apps({}, std::set<std::string>{"com.example.editor", "Editor"});

    // In the Docker row the process name doesn't match, but the Docker.app folder in its path
    // does. For agent history only the newest item is blocked, while other categories are blocked
    // whenever the agent runs. An app id matches a longer name only up to a dot, so
    // com.example.editor.savedState belongs to the app, but "editorial" does not belong to
    // "Editor". In the last row both the tool and the app match, and the tool's message wins.
    check({
        {"no rule", at("/home/me/x"), std::nullopt, cargo, std::nullopt},
        {"tool through .app path", at("/home/me/.docker/x"), docker,
         running({{"com.docker.backend", "/Applications/Docker.app/Contents/MacOS/com.docker.backend",
                   std::nullopt, std::nullopt}}),
         "Docker is running"},
        {"tool by name any case", at("/home/me/.docker/x"), docker,
         running({{"DOCKER", std::nullopt, std::nullopt, std::nullopt}}), "Docker is running"},
        {"tool by argv0", at("/home/me/x"), Rule{std::vector<std::string>{"pnpm"}, {}, {}, {}},
         running({{"node", "/usr/bin/node", std::nullopt, "/usr/lib/node_modules/pnpm/bin/pnpm"}}),
         "pnpm is running"},
        {"building, changed 30 min ago", recent, build, cargo, "cargo is building"},
        {"building, changed after now", future, build, cargo, "cargo is building"},
        {"building, changed 2 h ago", oldBuild, build, cargo, std::nullopt},
        {"building, no date", at("/home/me/proj/target", "/home/me/proj"), build, cargo, std::nullopt},
        {"a tool that is not building", recent, build,
         running(
             {{"npm", "/usr/bin/npm", "/home/me", "npm", {}, std::vector<std::string>{"npm", "install"}}}),
         std::nullopt},
        {"the first build decides", recent, build,
         running(
             {{"sh", "/bin/sh", "/", "sh"}, {"ninja", "/usr/bin/ninja", "/", "ninja"}, cargo.processes[0]}),
         "ninja is building"},
        {"building needs the flag", recent, docker, cargo, std::nullopt},
        {"agent, newest history", at("/home/me/.claude/projects/a", std::nullopt, DiskCategory::agentHistory),
         claude, claudeRuns, "Claude Code is running", true},
        {"agent, older history", at("/home/me/.claude/projects/a", std::nullopt, DiskCategory::agentHistory),
         claude, claudeRuns, std::nullopt, false},
        {"agent, other category", at("/home/me/.claude/x"), claude, claudeRuns, "Claude Code is running"},
        {"unknown agent keeps its name", at("/home/me/.aider/x"), aider,
         running({{"aider", std::nullopt, std::nullopt, std::nullopt}}), "aider is running"},
        {"apps unknown", at("/home/me/.cache/editor"), app, LivenessInput({}, std::nullopt),
         "Can't tell if this app is running"},
        {"nothing running", at("/home/me/.cache/editor"), app, LivenessInput::nothingRunning(), std::nullopt},
        {"app by id", at("/home/me/.cache/com.example.editor"), app, apps, "This app is running"},
        {"app by name, case", at("/home/me/.cache/Editor"), app, apps, "This app is running"},
        {"app id prefix", at("/home/me/.cache/com.example.editor.savedState"), app, apps,
         "This app is running"},
        {"not a prefix", at("/home/me/.cache/editorial"), app, apps, std::nullopt},
        {"tool before app", at("/home/me/.cache/Code"), toolAndApp,
         LivenessInput({{"code", std::nullopt, std::nullopt, std::nullopt}}, std::set<std::string>{"code"}),
         "Code is running"},
    });
    // Known agents are found in any letter case and given their display name; an unknown one such
    // as aider keeps the name in the rule.
    EXPECT_EQ(LivenessGuard::agentName("Codex"), "Codex");
    EXPECT_EQ(LivenessGuard::agentName("GEMINI"), "Gemini CLI");
}

// Build tools as Linux runs them: by name, under node, as a JVM, under a
// title that node set over its argv; some only while they build.
TEST(LivenessGuard, BuildToolsWhileTheyBuild) {
    // argv must not be empty. Braces evaluate their elements from left to right, so argv.front()
    // is copied before argv is moved away; swapping the two would read an emptied vector.
    const auto proc = [](std::string name, std::vector<std::string> argv) {
        return Proc{name, "/usr/bin/" + name, "/home/me", argv.front(), {}, std::move(argv)};
    };
    // Finding the subcommand means skipping options together with their values: in "--color always
    // t" the subcommand is t, while "--color build" leaves none. In the same way "-x test build"
    // asks Gradle for build, and "-p app --console plain" asks for no task. Under node the
    // script's file name gives the tool, even with a version as in yarn-4.1.0.cjs. Words after
    // "--" belong to the npm script and don't count. With only argv[0] known, make still counts,
    // since it needs no subcommand, but cargo does not.
    const std::pair<Proc, std::optional<std::string_view>> cases[] = {
        {proc("cargo", {"cargo", "build", "--manifest-path", "/home/me/p/Cargo.toml"}), "cargo"},
        {proc("cargo", {"cargo", "+nightly", "clippy", "--all-targets"}), "cargo"},
        {proc("cargo", {"/home/me/.cargo/bin/cargo", "--color", "always", "t"}), "cargo"},
        {proc("cargo", {"cargo", "-Z", "unstable-options", "rustc"}), "cargo"},
        {proc("cargo", {"/bin/sh", "/home/me/bin/cargo", "check"}), "cargo"}, // a script named cargo
        {proc("cargo", {"cargo", "run", "--release"}), std::nullopt},
        {proc("cargo", {"cargo", "watch", "-x", "build"}), std::nullopt}, // its cargo build counts
        {proc("cargo", {"cargo", "--color", "build"}), std::nullopt},     // "build" is the colour
        {proc("cargo", {"cargo"}), std::nullopt},
        {proc("rustc", {"/home/me/.rustup/toolchains/stable/bin/rustc", "--crate-name", "serde"}), "rustc"},
        {proc("make", {"make", "-C", "/home/me/p", "-j8"}), "make"},
        {proc("ninja", {"ninja", "-C", "build"}), "ninja"},
        {proc("cmake", {"cmake", "--build", "build", "-j", "3"}), "cmake"},
        {proc("cmake", {"cmake", "-S", ".", "-B", "build"}), std::nullopt},
        {proc("go", {"go", "build", "./..."}), "go"},
        {proc("go", {"go", "-C", "/home/me/p", "test", "./..."}), "go"},
        {proc("go", {"go", "env", "GOPATH"}), std::nullopt},
        {proc("go", {"go", "run", "./cmd/server"}), std::nullopt},
        {proc("go", {"go", "install", "golang.org/x/tools/gopls@latest"}), "go"},
        {proc("npm run build", {"npm run build"}), "npm"},
        {proc("node", {"node", "/usr/lib/node_modules/npm/bin/npm-cli.js", "run", "build:prod"}), "npm"},
        {proc("node", {"/usr/bin/node", "--max-old-space-size=4096",
                       "/home/me/p/.yarn/releases/yarn-4.1.0.cjs", "build"}),
         "yarn"},
        {proc("pnpm", {"pnpm", "--filter", "web", "build"}), "pnpm"},
        {proc("bun", {"bun", "build", "./index.ts", "--outdir", "dist"}), "bun"},
        {proc("npm", {"npm", "install"}), std::nullopt},
        {proc("npm", {"npm", "run", "dev"}), std::nullopt},
        {proc("npm", {"npm", "run", "test", "--", "build"}), std::nullopt},
        {proc("node", {"node", "server.js", "build"}), std::nullopt},
        {Proc{"node", std::nullopt, std::nullopt, std::nullopt}, std::nullopt}, // nothing read but the name
        // The daemon alone builds nothing; a client running a task does.
        {proc("java", {"java", "-cp", "/home/me/.gradle/wrapper/gradle-wrapper.jar",
                       "org.gradle.launcher.daemon.bootstrap.GradleDaemon", "8.5"}),
         std::nullopt},
        {proc("java", {"java", "-cp", "/home/me/p/gradle/wrapper/gradle-wrapper.jar",
                       "org.gradle.wrapper.GradleWrapperMain", "--offline", "assemble"}),
         "gradle"},
        {proc("java",
              {"java", "-cp", "gradle-wrapper.jar", "org.gradle.wrapper.GradleWrapperMain", "--stop"}),
         std::nullopt},
        {proc("java", {"java", "-jar", "app.jar"}), std::nullopt},
        {proc("gradlew", {"/bin/sh", "./gradlew", "assemble"}), "gradle"},
        {proc("gradlew", {"/bin/sh", "./gradlew", "-p", "app", "--console", "plain"}), std::nullopt},
        {proc("gradle", {"gradle", "-x", "test", "build"}), "gradle"},
        {Proc{"sleep", "/usr/bin/sleep", "/", "make"}, "make"},        // exec -a, argv not read
        {Proc{"sleep", "/usr/bin/sleep", "/", "cargo"}, std::nullopt}, // no subcommand read
        {proc("makeup", {"makeup"}), std::nullopt},
    };
    for (const auto& [process, tool] : cases)
        EXPECT_EQ(LivenessGuard::buildTool(process), tool) << process.name;
}

// The name follows from the pid and the working folder is the same for all, so records differ only
// in pid, uid, path and argv.
ProcessRecord record(std::int32_t pid, std::uint32_t uid, std::optional<std::string> path,
                     std::optional<std::vector<std::string>> argv = std::nullopt) {
    ProcessRecord r;
    r.identity = {pid, 1};
    r.uid = uid;
    r.name = "p" + std::to_string(pid);
    r.path = std::move(path);
    r.argv = argv;
    r.cwd = "/w";
    return r;
}

TEST(LivenessGuard, InputFromASnapshotAndHolders) {
    // The records are out of pid order on purpose: both results below are expected sorted by pid.
    // Pid 7 belongs to another user, pid 12 has no readable path, and pid 20 has an argv that was
    // read but is empty.
    const ProcessSnapshot snapshot(
        now, {record(30, 1000, "/opt/app/bin/x", std::vector<std::string>{"/opt/app/bin/x", "-v"}),
              record(7, 0, "/opt/app/helper"), record(12, 1000, std::nullopt),
              record(20, 1000, "/opt/apple", std::vector<std::string>{})});
    const LivenessInput input(snapshot, std::set<std::string>{"Firefox"}, 1000);
    const std::vector<std::string> argv30{"/opt/app/bin/x", "-v"};
    // Only processes of uid 1000 remain, so pid 7 is gone. The empty argv of p20 is kept as an
    // empty list, distinct from p12's unread one, and neither yields an argv[0].
    EXPECT_EQ(input.processes,
              (std::vector<Proc>{{"p12", std::nullopt, "/w", std::nullopt},
                                 {"p20", "/opt/apple", "/w", std::nullopt, {}, std::vector<std::string>{}},
                                 {"p30", "/opt/app/bin/x", "/w", "/opt/app/bin/x", {}, argv30}}));
    // App names are lowercased on the way in, which lets later comparisons ignore case.
    EXPECT_EQ(input.runningApps, (std::set<std::string>{"firefox"}));
    // Unknown stays nullopt and must not become an empty set, which would claim that no app is
    // running.
    EXPECT_EQ(LivenessInput(snapshot, std::nullopt, 1000).runningApps, std::nullopt);

    std::vector<std::int32_t> pids;
    // Holders come from the whole snapshot, so pid 7 of another user is included. The trailing
    // slash does no harm, and /opt/apple is not taken for something inside /opt/app.
    for (const auto& r : LivenessGuard::holders("/opt/app/", snapshot))
        pids.push_back(r.pid());
    EXPECT_EQ(pids, (std::vector<std::int32_t>{7, 30}));
}

} // namespace
} // namespace havlorn
