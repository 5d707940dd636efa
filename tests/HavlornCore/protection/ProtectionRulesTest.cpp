/*
 * Checks which reason, if any, protects a process from being stopped, and the matching and JSON
 * reading behind it. subject() builds the description of a process, the fixture's context_ says
 * which user, own process and frontmost app to compare with, and ProtectedList::reason() gives one
 * answer even where several apply. Most tests are tables of such subjects compared by label, and a
 * ProtectionCheck passed along narrows what a single query considers. Other tests cover building a
 * subject from a process record, comparing reasons, and the strict JSON form of the rules.
 */
#include "HavlornCore/protection/ProtectionRules.h"
#include "HavlornCore/signatures/SignatureTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace havlorn;
using namespace havlorn::testing;
namespace fs = std::filesystem;

namespace {

using Kind = ProtectionReason::Kind;
using Rule = ProtectedList::UserRule;

// The defaults describe a harmless process of the current user: uid 1000 equals
// context_.currentUID, and there is no terminal, port or repository. A row therefore names only
// what should trigger a reason.
ProtectionSubject subject(std::int32_t pid, std::string name, std::optional<std::string> path = std::nullopt,
                          std::string commandLine = "", std::uint32_t uid = 1000, bool tty = false,
                          std::vector<std::uint16_t> ports = {},
                          std::optional<std::string> repo = std::nullopt) {
    // Must run before the name is moved away below. It also means an empty command line cannot be
    // asked for here, since it turns into the name, and command globs then match against that.
    if (commandLine.empty()) commandLine = name;
    return ProtectionSubject(pid, uid, std::move(name), std::move(path), std::move(commandLine), tty,
                             std::move(ports), std::move(repo));
}

// Gives a missing reason a text of its own, so a failed comparison prints something readable.
std::string describe(const std::optional<ProtectionReason>& reason) {
    return reason ? reason->label() : "(none)";
}

// Sets up a program that counts as Havlorn's own, a second name for it and an unrelated neighbour
// in the same folder, so matching by path, by inode and by folder can be told apart.
class ProtectionRulesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/havlorn-protect-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        fs::create_directories(dir_ / "bin");
        std::ofstream(dir_ / "bin/havlorn") << "tool";
        std::ofstream(dir_ / "bin/other") << "other";
        // A hard link has another path but the same inode, so comparing paths alone would miss it.
        fs::create_hard_link(dir_ / "bin/havlorn", dir_ / "alias");
        // The folder may be reached through a link, so the path is resolved to the form without
        // links before it is used as a process's executable.
        program_ = fs::canonical(dir_ / "bin/havlorn").string();
        context_.currentUID = 1000;
        // This pid and the frontmost one below are above 100. Otherwise the step for low pids
        // would answer first and hide the steps under test.
        context_.ownPID = 4242;
        // Comes after the files are made, so that there is a program with an inode to find.
        context_.ownPrograms = HavlornPrograms::fromPaths({dir_ / "bin/havlorn"});
        context_.frontmostAppPID = 777;
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
    std::string program_;
    ProtectionContext context_;
};

} // namespace

// One row per step, and rows where two steps apply: the earlier step answers.
TEST_F(ProtectionRulesTest, ReasonOrder) {
    // The pattern "*" matches whatever command a row has. With this list, a row that no earlier
    // step catches ends as "Protected by your rule", so another label proves that the earlier step
    // won.
    const ProtectedList list({}, {Rule{Rule::Kind::commandGlob, "*"}});
    // Used where the user rule would hide the result: a row that expects no reason, or one that
    // must be caught without its help.
    const ProtectedList noRules;
    struct Case {
        std::string what;
        ProtectionSubject s;
        const ProtectedList* list;
        // Empty means that no reason may be found.
        std::optional<std::string> label;
    };
    const std::string dockerLabel = "Protected by default: Docker Desktop";
    // Pairs of rows fix the order. Pid 50 of uid 0 is a "System process" although the user
    // differs, so low pids come before ownership. Pid 500 of uid 0 running /usr/sbin/sshd is
    // "Owned by another user", so ownership comes before system paths. The same path under uid
    // 1000 reaches the system step and still beats the user rule. After that come the frontmost
    // app, the terminal, the built-in defaults and last the user's rules.
    const std::vector<Case> cases = {
        {"pid below 100 of another user", subject(50, "x", std::nullopt, "", 0), &list, "System process"},
        {"pid 0", subject(0, "x"), &list, "System process"},
        {"negative pid", subject(-1, "x"), &list, "System process"},
        {"other user before own pid", subject(4242, "x", std::nullopt, "", 0), &list,
         "Owned by another user"},
        {"other user before system path", subject(500, "sshd", "/usr/sbin/sshd", "", 0), &list,
         "Owned by another user"},
        {"own pid", subject(4242, "x"), &list, "Havlorn itself"},
        {"own program", subject(900, "havlorn", program_), &list, "Havlorn itself"},
        {"own program by inode", subject(900, "alias", (dir_ / "alias").string()), &list, "Havlorn itself"},
        {"beside own program", subject(900, "other", (dir_ / "bin/other").string()), &noRules, std::nullopt},
        {"system path before user rule", subject(900, "sshd", "/usr/sbin/sshd"), &list, "System process"},
        {"system path", subject(900, "x", "/usr/lib/systemd/systemd-logind"), &noRules, "System process"},
        {"/usr/bin is not a system folder", subject(900, "git", "/usr/bin/git"), &noRules, std::nullopt},
        {"system name", subject(900, "gnome-shell", "/opt/x/gnome-shell"), &noRules, "System process"},
        {"system names are case-sensitive", subject(900, "Gnome-shell", "/opt/x/g"), &noRules, std::nullopt},
        {"frontmost app", subject(777, "firefox", "/usr/lib/firefox/firefox", "", 1000, true), &list,
         "The app you're using"},
        {"terminal before built-in", subject(900, "claude", std::nullopt, "", 1000, true), &list,
         "Your terminal shell"},
        {"built-in before user rule", subject(900, "com.docker.backend"), &list, dockerLabel},
        {"user rule", subject(900, "node", "/usr/bin/node", "node server.js"), &list,
         "Protected by your rule"},
        {"nothing applies", subject(900, "node", "/usr/bin/node", "node server.js"), &noRules, std::nullopt},
    };
    for (const auto& c : cases) {
        auto reason = c.list->reason(c.s, context_);
        EXPECT_EQ(reason ? std::optional<std::string>(reason->label()) : std::nullopt, c.label) << c.what;
    }
    // The "*" rule guarantees a reason here, so the optional can be dereferenced without a check.
    EXPECT_EQ(list.reason(subject(900, "node"), context_)->kind(), Kind::userRule);
    EXPECT_EQ(*list.reason(subject(900, "node"), context_)->rule(), (Rule{Rule::Kind::commandGlob, "*"}));
}

TEST_F(ProtectionRulesTest, TerminalShellsWithAndWithoutShellsOnly) {
    const ProtectedList list;
    ProtectionCheck shellsOnly;
    // Narrows the terminal step to shells. Without it, anything with a controlling terminal is
    // protected, including a dev server started by hand.
    shellsOnly.shellsOnlyForTTY = true;
    auto devServer = subject(900, "node", "/usr/bin/node", "node server.js", 1000, true);
    EXPECT_EQ(list.reason(devServer, context_)->kind(), Kind::loginShell);
    EXPECT_FALSE(list.reason(devServer, context_, shellsOnly));
    // A login shell conventionally carries a leading dash in its name, so both spellings have to
    // be recognised.
    for (std::string shell : {"zsh", "-zsh", "bash", "-bash", "fish"})
        EXPECT_EQ(describe(list.reason(subject(900, shell, "/usr/bin/" + shell, "", 1000, true), context_,
                                       shellsOnly)),
                  "Your terminal shell")
            << shell;
    EXPECT_FALSE(list.reason(subject(900, "zsh", "/usr/bin/zsh"), context_, shellsOnly)); // no terminal
}

TEST_F(ProtectionRulesTest, BuiltInDefaultsOnLinux) {
    const ProtectedList list;
    struct Case {
        ProtectionSubject s;
        std::optional<std::string> label;
    };
    // Names are matched whole: "claude" is an agent while "claude-code" is not. Several rows have
    // no path, so for those the name alone must be enough.
    const std::vector<Case> cases = {
        {subject(900, "com.docker.backend"), "Docker Desktop"},
        {subject(900, "Docker Desktop", "/opt/docker-desktop/Docker Desktop"), "Docker Desktop"},
        {subject(900, "conmon"), "Podman"},
        {subject(900, "podman", "/usr/bin/podman"), "Podman"},
        {subject(900, "postgres", "/usr/lib/postgresql/15/bin/postgres"), "Local databases"},
        {subject(900, "mariadbd"), "Local databases"},
        {subject(900, "redis-server", "/usr/bin/redis-server"), "Local databases"},
        {subject(900, "claude"), "AI agents"},
        {subject(900, "codex"), "AI agents"},
        {subject(900, "claude-code"), std::nullopt},
        {subject(900, "cursor", "/usr/share/cursor/cursor"), "AI agents"},
        {subject(900, "cursor", "/tmp/.mount_CursorAb12/usr/share/cursor/cursor"), "AI agents"},
        {subject(900, "node", std::nullopt), std::nullopt},
    };
    for (const auto& c : cases) {
        auto reason = list.reason(c.s, context_);
        // defaultLabel() is the bare name of the default, without the "Protected by default: "
        // that label() puts in front.
        EXPECT_EQ(reason ? std::optional<std::string>(reason->defaultLabel()) : std::nullopt, c.label)
            << c.s.name;
    }
    // Users' files store these ids under disabledDefaults, so renaming one would silently switch a
    // disabled default back on.
    ASSERT_EQ(ProtectedList::builtInDefaults().size(), 4u);
    EXPECT_EQ(ProtectedList::builtInDefaults()[0].id, "docker");
    EXPECT_EQ(ProtectedList::builtInDefaults()[3].id, "agents");
    EXPECT_TRUE(list.defaultMatches("databases", subject(900, "mongod")));
    // An unknown id matches nothing and is not an error, which fits the JSON reader, where unknown
    // ids are kept.
    EXPECT_FALSE(list.defaultMatches("nosuch", subject(900, "mongod")));
}

TEST_F(ProtectionRulesTest, SwitchedOffDefaultsLeaveUserRules) {
    auto docker = subject(900, "com.docker.backend");
    // The subject has no command line of its own, so the glob is tried on its name,
    // "com.docker.backend". With the default off, the user rule is what remains to answer.
    const ProtectedList off({"docker"}, {Rule{Rule::Kind::commandGlob, "com.docker.*"}});
    EXPECT_EQ(off.reason(docker, context_)->kind(), Kind::userRule);
    EXPECT_FALSE(off.defaultMatches("docker", docker));
    EXPECT_FALSE(ProtectedList({"docker"}, {}).reason(docker, context_));

    // Ignoring a default applies to one query and leaves the list as it is, whereas the
    // constructor argument above switches it off for every query on that list.
    ProtectionCheck ignoring;
    ignoring.ignoredDefaultIDs = {"docker"};
    EXPECT_FALSE(ProtectedList().reason(docker, context_, ignoring));
    EXPECT_TRUE(ProtectedList().defaultMatches("docker", docker)); // the check is not consulted
}

TEST_F(ProtectionRulesTest, UserRuleKinds) {
    struct Case {
        std::string what;
        Rule rule;
        ProtectionSubject s;
        bool matches;
    };
    auto withRepo = [](std::optional<std::string> repo) {
        return subject(900, "node", "/usr/bin/node", "node x", 1000, false, {}, std::move(repo));
    };
    // The port rows pick ports that a careless conversion would hit. 70000 minus 65536 is 4464, so
    // a value cut to 16 bits would match the process on 4464, and an empty pattern read as 0 would
    // match port 0. A leading plus is accepted, while a leading space or letters make the rule
    // match nothing.
    auto withPorts = [](std::vector<std::uint16_t> ports) {
        return subject(900, "node", "/usr/bin/node", "node x", 1000, false, std::move(ports));
    };
    // A glob has to cover the whole command line: "npm run dev" does not match "npm run dev2". A
    // star also crosses slashes and leading dots, unlike in shell file names. A repository rule
    // covers the folder and what lies below it, compared by whole path components, so /home/a/app
    // does not cover /home/a/app2. A subject without the path or repository a rule looks at does
    // not match, not even for "*".
    const std::vector<Case> cases = {
        {"exact glob",
         {Rule::Kind::commandGlob, "npm run dev"},
         subject(900, "n", std::nullopt, "npm run dev"),
         true},
        {"exact glob, other text",
         {Rule::Kind::commandGlob, "npm run dev"},
         subject(900, "n", std::nullopt, "npm run dev2"),
         false},
        {"star vite star",
         {Rule::Kind::commandGlob, "*vite*"},
         subject(900, "n", std::nullopt, "/a/b/node_modules/.bin/vite --host"),
         true},
        {"star crosses slashes and dots",
         {Rule::Kind::commandGlob, "*x"},
         subject(900, "n", std::nullopt, "/.a/x"),
         true},
        {"escaped star is literal",
         {Rule::Kind::commandGlob, "a\\*b"},
         subject(900, "n", std::nullopt, "axb"),
         false},
        {"bracket expression",
         {Rule::Kind::commandGlob, "node [ab].js"},
         subject(900, "n", std::nullopt, "node b.js"),
         true},
        {"executable glob",
         {Rule::Kind::executablePath, "/home/*/bin/*"},
         subject(900, "n", "/home/u/bin/tool"),
         true},
        {"executable glob without path", {Rule::Kind::executablePath, "*"}, subject(900, "n"), false},
        {"repo equal", {Rule::Kind::repoPath, "/home/a/app"}, withRepo("/home/a/app"), true},
        {"repo below", {Rule::Kind::repoPath, "/home/a/app"}, withRepo("/home/a/app/packages/web"), true},
        {"repo sibling", {Rule::Kind::repoPath, "/home/a/app"}, withRepo("/home/a/app2"), false},
        {"repo absent", {Rule::Kind::repoPath, "/home/a/app"}, withRepo(std::nullopt), false},
        {"port", {Rule::Kind::port, "5432"}, withPorts({3000, 5432}), true},
        {"port not given", {Rule::Kind::port, "5432"}, withPorts({}), false},
        {"port with plus", {Rule::Kind::port, "+5432"}, withPorts({5432}), true},
        {"port letters", {Rule::Kind::port, "pg"}, withPorts({5432}), false},
        {"port too big", {Rule::Kind::port, "70000"}, withPorts({4464}), false},
        {"port empty", {Rule::Kind::port, ""}, withPorts({0}), false},
        {"port with space", {Rule::Kind::port, " 5432"}, withPorts({5432}), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProtectedList::ruleMatches(c.rule, c.s), c.matches) << c.what;

    const ProtectedList two({}, {Rule{Rule::Kind::commandGlob, "*dev*"}, Rule{Rule::Kind::commandGlob, "*"}});
    auto reason = two.reason(subject(900, "n", std::nullopt, "npm run dev"), context_);
    EXPECT_EQ(reason->rule()->pattern, "*dev*"); // the earlier rule is reported
    // "*dev*" does not match the command "n", so this needs the second rule: the search goes on
    // after a miss.
    EXPECT_TRUE(two.userMatches(subject(900, "n")));
}

TEST(ProtectionSubject, FromRecord) {
    auto rec = processRecord(900, 1, "node", "/usr/bin/node", std::vector<std::string>{"node", "a b.js"});
    // Set before the subject is built, because the constructor reads it from the record.
    rec.hasControllingTTY = true;
    ProtectionSubject s(rec, {3000}, std::string("/repo"));
    // Arguments are joined with single spaces and no quoting, so "a b.js" can no longer be told
    // from two arguments.
    EXPECT_EQ(s.commandLine, "node a b.js");
    EXPECT_EQ(s.pid, 900);
    EXPECT_TRUE(s.hasControllingTTY);
    EXPECT_EQ(s.ports, std::vector<std::uint16_t>{3000});
    // With no argument list the name stands in for the command line. A list that is present but
    // empty, as in the next check, gives an empty command line.
    EXPECT_EQ(ProtectionSubject(processRecord(5, 1, "kworker"), {}, std::nullopt).commandLine, "kworker");
    EXPECT_EQ(ProtectionSubject(processRecord(5, 1, "z", std::nullopt, std::vector<std::string>{}), {},
                                std::nullopt)
                  .commandLine,
              "");
}

TEST(ProtectionReason, Labels) {
    EXPECT_EQ(ProtectionReason::builtInDefault("Podman").label(), "Protected by default: Podman");
    EXPECT_EQ(ProtectionReason::userRule({ProtectedUserRule::Kind::port, "1"}).label(),
              "Protected by your rule");
    EXPECT_EQ(ProtectionReason::otherUser().label(), "Owned by another user");
    EXPECT_EQ(ProtectionReason::frontmostApp().label(), "The app you're using");
    // Equality includes the rule inside the reason, so two user rule reasons with the same label
    // can still differ.
    EXPECT_NE(ProtectionReason::userRule({ProtectedUserRule::Kind::port, "1"}),
              ProtectionReason::userRule({ProtectedUserRule::Kind::port, "2"}));
}

TEST(ProtectedRules, JsonIsStrictAndSorted) {
    // The disabled ids form a set: the repeated "docker" collapses, the order becomes alphabetical
    // and the unknown "nosuch" is kept. User rules keep the order of the file, because the earlier
    // matching rule is the one reported.
    auto rules = ProtectedRules::fromJson(
        json::parse(R"({"disabledDefaults": ["orbstack", "docker", "docker", "nosuch"],
        "userRules": [{"kind": "port", "pattern": "5432"}, {"kind": "commandGlob", "pattern": "*vite*"}]})")
            .value());
    EXPECT_EQ(rules.disabledDefaults, (std::set<std::string>{"docker", "nosuch", "orbstack"}));
    ASSERT_EQ(rules.userRules.size(), 2u);
    EXPECT_EQ(rules.userRules[1], (Rule{Rule::Kind::commandGlob, "*vite*"}));
    EXPECT_EQ(
        json::write(rules.toJson(), JsonStyle::CompactSorted, false),
        R"({"disabledDefaults":["docker","nosuch","orbstack"],"userRules":[{"kind":"port","pattern":"5432"},{"kind":"commandGlob","pattern":"*vite*"}]})");
    // Writing and reading again must give equal rules, or each save could change what is
    // protected.
    EXPECT_EQ(ProtectedRules::fromJson(rules.toJson()), rules);
    EXPECT_EQ(rules.list().disabledDefaults, rules.disabledDefaults);

    // Each text is valid JSON, so the DecodeError comes from the rules decoder: a missing list, an
    // unknown kind, a missing pattern, a number in place of an id, and an array at the top.
    for (std::string bad : {R"({"userRules": []})", R"({"disabledDefaults": []})",
                            R"({"disabledDefaults": [], "userRules": [{"kind": "name", "pattern": "x"}]})",
                            R"({"disabledDefaults": [], "userRules": [{"kind": "port"}]})",
                            R"({"disabledDefaults": [1], "userRules": []})", R"([])"})
        EXPECT_THROW(ProtectedRules::fromJson(json::parse(bad).value()), DecodeError) << bad;
}
