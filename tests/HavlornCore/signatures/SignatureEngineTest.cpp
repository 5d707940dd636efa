/*
 * Pins down how the engine answers for small signature documents written inside each test, so the
 * results do not depend on the shipped list. signatureDocument assembles the lists, engineFrom
 * decodes and compiles them, and the queries then run on hand-made process records or loose
 * fields. The cases settle which part of a process each rule looks at, where letter case matters,
 * which entry wins when several match, and how absent input differs from empty input. The last
 * test covers the JSON form of a root match.
 */
#include "HavlornCore/signatures/SignatureTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace havlorn;
using namespace havlorn::testing;

namespace {

// Builds one agent root entry as JSON text. bases, paths and argv are pasted in unquoted, so they
// must be whole JSON arrays such as ["tool"], and a backslash in a pattern must be doubled for
// JSON. The agent name is derived from the id: "tool" gives "Agent tool".
std::string root(const std::string& id, const std::string& bases, const std::string& paths,
                 const std::string& argv, const std::string& kind = "agent") {
    return R"({"id": ")" + id + R"(", "agent": "Agent )" + id + R"(", "kind": ")" + kind +
           R"(", "exeBasenames": )" + bases + R"(, "exePathContains": )" + paths + R"(, "argvPatterns": )" +
           argv + R"(, "verified": true})";
}

using Args = std::optional<std::vector<std::string>>;

} // namespace

TEST(SignatureEngine, EmptySetAnswersNothing) {
    auto engine = engineFrom(signatureDocument());
    auto rec = processRecord(10, 1, "node", "/usr/bin/node", std::vector<std::string>{"node", "x.js"},
                             std::vector<std::string>{"A=1"});
    // Every kind of input the queries use is filled in, so each empty answer comes from the empty
    // set and not from a missing field.
    rec.cwd = "/tmp";
    EXPECT_FALSE(engine.agentRoot(rec));
    EXPECT_FALSE(engine.ghostSignature(rec));
    EXPECT_FALSE(engine.framework(rec));
    EXPECT_FALSE(engine.environmentHint(rec.environment));
    EXPECT_FALSE(engine.pathHint(rec.argv, rec.cwd));
    EXPECT_TRUE(engine.typicalDevPorts().empty());
}

TEST(SignatureEngine, ABadPatternAnywhereFailsConstruction) {
    // The pattern list holds a single "(", a group that never closes.
    EXPECT_THROW(engineFrom(signatureDocument("[" + root("a", "[]", "[]", R"(["("])") + "]")),
                 SignatureCompileError);
    // Everything before the path hint compiled; the construction still fails.
    EXPECT_THROW(engineFrom(signatureDocument("[" + root("a", "[]", "[]", R"(["ok"])") + "]", "[]", "[]",
                                              "[]", R"([{"agent": "A", "patterns": ["[unclosed"]}])")),
                 SignatureCompileError);
    // Text that is not JSON fails in decoding, with a different exception from a pattern that does
    // not compile.
    EXPECT_THROW(engineFrom("{"), DecodeError);
}

// Patterns compile on their first search: threads that search one engine
// for the first time at once all get its answers.
TEST(SignatureEngine, FirstSearchesOnSeveralThreadsAgree) {
    // The raw string needs the delimiter j because the pattern itself contains )" and would end a
    // plain one early.
    const auto engine = engineFrom(signatureDocument(
        "[]", "[]", R"j([{"id": "v", "framework": "Vite", "patterns": ["(^|[\\s/])vite(\\s|$)"], "ports": []}])j"));
    const auto hit = processRecord(10, 1, "node", "/usr/bin/node", std::vector<std::string>{"node", "/x/VITE"});
    // The pattern wants a space or the end after vite, so vitest misses, while /x/VITE hits
    // through the slash and the ignored case.
    const auto miss = processRecord(11, 1, "node", "/usr/bin/node", std::vector<std::string>{"node", "vitest"});
    std::atomic<int> wrong{0};
    {
        // jthread joins when destroyed, so leaving this block waits for all eight threads and the
        // count is final before it is compared.
        std::vector<std::jthread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                // Odd threads search the record that misses and even ones the record that hits,
                // four of each.
                const auto& record = t % 2 ? miss : hit;
                const auto want = t % 2 ? std::nullopt : std::optional<std::string>("Vite");
                if (engine.framework(record) != want) ++wrong;
            });
    }
    EXPECT_EQ(wrong, 0);
}

TEST(SignatureEngine, AgentRootTestsBasenamePathAndCommandLine) {
    auto engine =
        engineFrom(signatureDocument("[" + root("tool", R"(["tool"])", R"(["/Tool.app/"])", "[]") + "," +
                                     root("cli", "[]", "[]", R"(["^node .*cli\\.js"])") + "]"));
    struct Case {
        std::string what, name;
        std::optional<std::string> path;
        Args argv;
        std::optional<std::string> id;
    };
    // Each row that should match leaves a single route open. With the name x and the path
    // /opt/bin/TOOL, for instance, only the path's basename can lead to tool. The CLI.js row also
    // shows that the arguments are joined with spaces before the pattern is searched.
    const std::vector<Case> cases = {
        {"name, any case", "Tool", std::nullopt, std::nullopt, "tool"},
        {"path basename", "x", "/opt/bin/TOOL", std::nullopt, "tool"},
        {"first argument's basename", "x", std::nullopt, Args{{"/usr/local/bin/Tool", "-v"}}, "tool"},
        {"trailing slash disregarded", "x", "/opt/tool/", std::nullopt, "tool"},
        {"path fragment is case-sensitive", "y", "/Applications/tool.app/Contents/MacOS/y", std::nullopt,
         std::nullopt},
        {"path fragment", "y", "/Applications/Tool.app/Contents/MacOS/y", std::nullopt, "tool"},
        {"command line, case-insensitive", "node", "/usr/bin/node", Args{{"NODE", "/a/CLI.js"}}, "cli"},
        {"a second argument's basename is not a name", "node", "/usr/bin/node", Args{{"node", "tool"}},
         std::nullopt},
        {"no argv, no command line", "node", "/usr/bin/node", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto match = engine.agentRoot(c.name, c.path, c.argv);
        EXPECT_EQ(match ? std::optional<std::string>(match->id) : std::nullopt, c.id) << c.what;
    }
    // The table compares ids only; this checks the agent name and kind that come with them.
    auto match = engine.agentRoot("tool", std::nullopt, std::nullopt);
    ASSERT_TRUE(match);
    EXPECT_EQ(*match, (AgentRootMatch{"tool", "Agent tool", SignatureSet::AgentRoot::Kind::agent}));
}

TEST(SignatureEngine, RootOrderDecidesNotTestOrder) {
    // The first root matches only by its pattern, the second by basename: the first wins.
    auto engine = engineFrom(signatureDocument("[" + root("first", "[]", "[]", R"(["serve"])") + "," +
                                               root("second", R"(["tool"])", "[]", "[]") + "]"));
    EXPECT_EQ(engine.agentRoot("tool", std::nullopt, Args{{"tool", "serve"}})->id, "first");
}

TEST(SignatureEngine, PatternsThatMatchEmptyText) {
    // (x)? finds an empty match in any text, so the answers reveal whether a search ran at all.
    // Root patterns are skipped when argv is absent or empty, while the ghost search still runs on
    // an empty argv and the framework search on an absent one.
    auto engine = engineFrom(
        signatureDocument("[" + root("opt", "[]", "[]", R"(["(x)?"])") + "]",
                          R"([{"id": "g", "label": "G", "patterns": ["(x)?"], "verified": true}])",
                          R"([{"id": "s", "framework": "F", "patterns": ["(x)?"], "ports": []}])"));
    auto noArgs = processRecord(5, 1, "p");
    auto emptyArgs = processRecord(6, 1, "p", std::nullopt, std::vector<std::string>{});
    EXPECT_FALSE(engine.agentRoot(noArgs));
    EXPECT_FALSE(engine.agentRoot(emptyArgs));
    EXPECT_TRUE(engine.ghostSignature(emptyArgs));
    EXPECT_EQ(engine.framework(noArgs), "F");
}

TEST(SignatureEngine, GhostSignatureWithExePatterns) {
    // Both entries accept --headless, and the first also wants a path ending in chrome. Without a
    // path it cannot match, so the second answers. An empty exePatterns list sets no condition,
    // and a requiresGhostAncestor left out reads as false.
    auto engine = engineFrom(signatureDocument(
        "[]",
        R"([{"id": "chrome", "label": "Chrome", "patterns": ["--headless"], "exePatterns": ["chrome$"], "requiresGhostAncestor": true, "verified": true},
            {"id": "any", "label": "Headless", "patterns": ["--headless"], "exePatterns": [], "verified": true}])"));
    auto withPath = processRecord(5, 1, "chrome", "/opt/google/chrome/chrome",
                                  std::vector<std::string>{"chrome", "--headless"});
    auto noPath =
        processRecord(6, 1, "chrome", std::nullopt, std::vector<std::string>{"chrome", "--headless"});
    EXPECT_EQ(engine.ghostSignature(withPath), (GhostSignatureMatch{"chrome", "Chrome", true}));
    EXPECT_EQ(engine.ghostSignature(noPath), (GhostSignatureMatch{"any", "Headless", false}));
    // The command text of a record without argv is its name.
    auto named = processRecord(7, 1, "x --headless");
    EXPECT_EQ(engine.ghostSignature(named)->id, "any");
}

TEST(SignatureEngine, EnvironmentHints) {
    // Makes an engine with one environment hint; body supplies the fields that differ from case to
    // case.
    auto hint = [](const std::string& body) {
        return engineFrom(
            signatureDocument("[]", "[]", "[]", R"([{"agent": "A", )" + body + R"(, "verified": true}])"));
    };
    using Env = std::optional<std::vector<std::string>>;
    const Env foo{{"FOO=1"}};
    // A bare name matches the variable whatever its value.
    EXPECT_EQ(hint(R"("variables": ["FOO"], "prefixes": [])").environmentHint(foo), "A");
    EXPECT_EQ(hint(R"("variables": ["FOO=1"], "prefixes": [])").environmentHint(foo), "A");
    // With an equals sign the whole entry is compared, so FOO=1 does not count as the beginning of
    // FOO=10.
    EXPECT_FALSE(hint(R"("variables": ["FOO=10"], "prefixes": [])").environmentHint(foo));
    // A bare name that satisfies variables does not satisfy requireAll against FOO=1.
    EXPECT_FALSE(hint(R"("variables": ["FOO"], "prefixes": [], "requireAll": ["FOO"])").environmentHint(foo));
    EXPECT_EQ(hint(R"("variables": ["FOO"], "prefixes": [], "requireAll": [])").environmentHint(foo), "A");
    EXPECT_EQ(hint(R"("variables": [], "prefixes": ["FO"])").environmentHint(foo), "A");
    EXPECT_FALSE(hint(R"("variables": [], "prefixes": ["fo"])").environmentHint(foo));
    // The required entry is present, yet requireAll only narrows a hint: something else has to
    // match as well.
    EXPECT_FALSE(hint(R"("variables": [], "prefixes": [], "requireAll": ["FOO=1"])").environmentHint(foo));

    const Env kind{{"EDITOR_KIND=alpha"}};
    auto contains = [&](const std::string& text) {
        return hint(
                   R"("variables": [], "prefixes": [], "anyValueContains": {"namePrefix": "EDITOR_KIND", "text": ")" +
                   text + R"("})")
            .environmentHint(kind);
    };
    EXPECT_EQ(contains("alpha"), "A");
    EXPECT_FALSE(contains("ALPHA"));
    // KIND occurs only in the variable's name, so the text is looked for in the whole entry
    // EDITOR_KIND=alpha and not just in its value.
    EXPECT_EQ(contains("KIND"), "A");

    auto anyEngine = hint(R"("variables": ["FOO"], "prefixes": [])");
    EXPECT_FALSE(anyEngine.environmentHint(std::nullopt));
    EXPECT_FALSE(anyEngine.environmentHint(std::vector<std::string>{}));
    // A name without "=" is the whole entry.
    EXPECT_EQ(anyEngine.environmentHint(std::vector<std::string>{"FOO"}), "A");
}

TEST(SignatureEngine, PathHintsInHintOrderThenTextOrder) {
    auto engine = engineFrom(signatureDocument("[]", "[]", "[]", "[]",
                                               R"([{"agent": "First", "patterns": ["/first/"]},
                                                   {"agent": "Second", "patterns": ["/second/"]}])"));
    using Cwd = std::optional<std::string>;
    EXPECT_FALSE(engine.pathHint(std::nullopt, std::nullopt));
    // Nothing in argv fits, so the answer comes from the working folder.
    EXPECT_EQ(engine.pathHint(std::vector<std::string>{"node", "x.js"}, Cwd("/home/u/second/app")), "Second");
    // The earlier hint wins even when it matches only the folder.
    EXPECT_EQ(engine.pathHint(std::vector<std::string>{"cat", "/second/x"}, Cwd("/first/app")), "First");
    EXPECT_EQ(engine.pathHint(std::nullopt, Cwd("/FIRST/app")), "First"); // case-insensitive
}

TEST(SignatureEngine, TypicalDevPortsAndFrameworkOrder) {
    auto engine = engineFrom(
        signatureDocument("[]", "[]",
                          R"([{"id": "a", "framework": "A", "patterns": ["serve"], "ports": [3000, 5173]},
                                                   {"id": "b", "framework": "B", "patterns": ["serve|dev"], "ports": [5173, 8080]}])"));
    // Ports of all entries are merged into one set, so 5173, listed by both, appears once.
    EXPECT_EQ(engine.typicalDevPorts(), (std::set<std::uint16_t>{3000, 5173, 8080}));
    // serve fits both entries and the earlier one wins; dev fits only the second.
    EXPECT_EQ(
        engine.framework(processRecord(5, 1, "n", std::nullopt, std::vector<std::string>{"x", "serve"})),
        "A");
    EXPECT_EQ(engine.framework(processRecord(5, 1, "n", std::nullopt, std::vector<std::string>{"x", "dev"})),
              "B");
}

TEST(SignatureEngine, InvalidUtf8IsSearchedNotRefused) {
    auto engine = engineFrom(signatureDocument("[" + root("a", "[]", "[]", R"(["serve"])") + "]"));
    // The bytes ff and fe never occur in valid UTF-8. They must not stop the search from finding
    // serve in the next argument.
    EXPECT_TRUE(engine.agentRoot("p", std::nullopt, std::vector<std::string>{"\xff\xfe", "serve"}));
}

TEST(AgentRootMatch, JsonIsStrict) {
    AgentRootMatch match{"vscode", "VS Code", SignatureSet::AgentRoot::Kind::ide};
    // The fields come out as id, agent, kind, which is not alphabetical order.
    EXPECT_EQ(json::write(match.toJson(), JsonStyle::CompactFieldOrder, false),
              R"({"id":"vscode","agent":"VS Code","kind":"ide"})");
    EXPECT_EQ(AgentRootMatch::fromJson(match.toJson()), match);
    // Refused in turn: a missing kind, a kind outside the known ones, and a null agent.
    EXPECT_THROW(AgentRootMatch::fromJson(json::parse(R"({"id": "a", "agent": "A"})").value()), DecodeError);
    EXPECT_THROW(
        AgentRootMatch::fromJson(json::parse(R"({"id": "a", "agent": "A", "kind": "shell"})").value()),
        DecodeError);
    EXPECT_THROW(
        AgentRootMatch::fromJson(json::parse(R"({"id": "a", "agent": null, "kind": "ide"})").value()),
        DecodeError);
}
