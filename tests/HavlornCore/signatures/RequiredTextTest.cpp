// The text a pattern cannot match without: read from the pattern's top level
// only, and never claimed where a match could lack it. The shipped patterns
// are checked against the regex engine over command lines that match them.
#include "HavlornCore/signatures/RequiredText.h"
#include "HavlornCore/signatures/SignatureEngine.h"
#include "HavlornLogic/foundation/Text.h"

#include <gtest/gtest.h>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

namespace havlorn {
namespace {

// Command lines of a developer's machine: builds, shells, agents, browsers,
// language servers, test runners and dev servers, a few in capitals or
// with letters outside ASCII.
std::vector<std::string> fixtureLines() {
    std::ifstream in(std::string(HAVLORN_FIXTURES_DIR) + "/signatures/command-lines.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

std::string shippedBytes() {
    std::ifstream in(std::string(HAVLORN_SOURCE_DIR) + "/Resources/signatures.json");
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::unique_ptr<icu::RegexPattern> compiled(const std::string& pattern) {
    UParseError error{};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> regex(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8(pattern), UREGEX_CASE_INSENSITIVE, error, status));
    return U_SUCCESS(status) ? std::move(regex) : nullptr;
}

bool foundIn(const icu::RegexPattern& regex, const std::string& line) {
    UErrorCode status = U_ZERO_ERROR;
    const auto text = icu::UnicodeString::fromUTF8(line);
    std::unique_ptr<icu::RegexMatcher> m(regex.matcher(text, status));
    return m && m->find(status) && U_SUCCESS(status);
}

TEST(RequiredText, LongestRunOfTheTopLevel) {
    struct Case {
        const char* pattern;
        const char* required;
    };
    const Case cases[] = {
        {R"((^|[\s/])next\s+(dev|start)(\s|$))", "next"},
        {R"(-m\s+http\.server(\s|$))", "http.server"},
        {R"(react-scripts/scripts/start\.js)", "react-scripts/scripts/start.js"},
        {R"(^(\S*/)?php[\d.]*(\s\S+)*\s-S\s+\S+)", "php"},
        {R"(Claude\.app/Contents)", "claude.app/contents"},
        // An optional or repeated-from-zero letter is not required.
        {R"(vites?\b)", "vite"},
        {R"(colou?r)", "colo"},
        {R"(ab{0,2}c)", "a"},
        {R"(x+yz)", "yz"},
        // Nothing safe to say.
        {R"(next|nuxt)", ""},
        {R"((?i)next)", ""},
        {R"(\x41BC)", ""},
        {R"(\QA.B\E)", ""},
        {"caf\u00e9 start", ""},
        {R"([a-z]+)", ""},
        {R"((unclosed)", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RequiredText::of(c.pattern), c.required) << c.pattern;

    EXPECT_EQ(RequiredText::asciiLowered("Next DEV"), "next dev");
    EXPECT_EQ(RequiredText::asciiLowered("\xe2\x84\xaa"), std::nullopt) << "the Kelvin sign folds to k";
}

TEST(RequiredText, AlternativesOfARequiredGroup) {
    using Texts = std::vector<std::string>;
    struct Case {
        const char* pattern;
        Texts anyOf;
    };
    const Case cases[] = {
        // A run when it beats every group.
        {R"((^|[\s/])next\s+(dev|start)(\s|$))", {"next"}},
        {R"(^(\S*/)?(node|nodejs|bun)(\s+-\S+)*\s+\S*@anthropic-ai/claude-code/cli\.m?js(\s|$))",
         {"@anthropic-ai/claude-code/cli."}},
        // A group when no run is told, or its shortest text is longer.
        {R"((^|[\s/])(chromedriver|geckodriver)(\s|$))", {"chromedriver", "geckodriver"}},
        {R"((^|[\s/])(py\.test|pytest)(\s|$))", {"py.test", "pytest"}},
        {R"((?:Foo|Barbaz)x)", {"foo", "barbaz"}},
        {R"(ab(cdef|ghij))", {"cdef", "ghij"}},
        // Alternation at the top, each branch with a text of its own.
        {R"(next|nuxt)", {"next", "nuxt"}},
        {R"(x(alpha|beta(gamma|delta)))", {"alpha", "gamma", "delta"}},
        // Nothing safe to say: an optional or looking-around group, a branch
        // that holds no text, inline flags, escapes with arguments.
        {R"(a(chromedriver|geckodriver)?)", {"a"}},
        {R"((chromedriver|geckodriver)*)", {}},
        {R"((?!build)serve)", {"serve"}},
        {R"((?!chromedriver|geckodriver)x)", {"x"}},
        {R"((^|[\s/])(vite|\S+)(\s|$))", {}},
        {R"(next|.*)", {}},
        {R"((foo|(?i)bar))", {}},
        {R"((\x41|b))", {}},
        {R"((unclosed)", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RequiredText::anyOf(c.pattern), c.anyOf) << c.pattern;
}

TEST(RequiredText, EveryRunAndRequiredGroupAtOnce) {
    using Sets = std::vector<std::vector<std::string>>;
    struct Case {
        const char* pattern;
        Sets allOf;
    };
    const Case cases[] = {
        // Two texts far apart: a line needs both, the longer checked first.
        {R"((^|[\s/])expo(\.js)?\s+start(\s|$))", {{"start"}, {"expo"}}},
        {R"(^(\S*/)?python[\d.]*(\s+-\S+)*\s+(\S*/)?aider(\s|$))", {{"python"}, {"aider"}}},
        {R"((^|[\s/])next\s+(dev|start)(\s|$))", {{"next"}, {"dev", "start"}}},
        {R"(ab+c)", {{"ab"}, {"c"}}},
        // Alternation at the top is one set; look-arounds and optional groups none.
        {R"(next|nuxt)", {{"next", "nuxt"}}},
        {R"((?!build)serve(rs)?)", {{"serve"}}},
        // Nothing safe to say.
        {R"((foo|(?i)bar))", {}},
        {R"(\x41bc)", {}},
        {R"((unclosed)", {}},
        {R"(next|.*)", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RequiredText::allOf(c.pattern), c.allOf) << c.pattern;
}

// For every shipped pattern: a command line the regex finds it in holds the
// required text, whatever the case. The lines are the pattern's own examples
// and variants in other cases.
TEST(RequiredText, ShippedPatternsNeverLoseAMatch) {
    std::ifstream in(std::string(HAVLORN_SOURCE_DIR) + "/Resources/signatures.json");
    std::stringstream bytes;
    bytes << in.rdbuf();
    const auto set = SignatureSet::fromData(bytes.str());
    std::vector<std::string> patterns;
    for (const auto& s : set.devServers)
        patterns.insert(patterns.end(), s.patterns.begin(), s.patterns.end());
    for (const auto& g : set.ghosts)
        patterns.insert(patterns.end(), g.patterns.begin(), g.patterns.end());
    for (const auto& r : set.agentRoots)
        patterns.insert(patterns.end(), r.argvPatterns.begin(), r.argvPatterns.end());
    std::vector<std::string> lines = {
        "next dev",
        "NEXT START -p 3000",
        "node /x/node_modules/.bin/next dev",
        "next-server (v14.1.0)",
        "python3 -m http.server 8000",
        "python -m HTTP.SERVER",
        "php -S localhost:8000",
        "PHP8.2 -S 0.0.0.0:80 x",
        "vite",
        "node /app/node_modules/vite/bin/vite.js --port 5173",
        "npm exec vite",
        "uvicorn app:app",
        "gunicorn -w 4 app:app",
        "manage.py runserver",
        "rails s",
        "jekyll serve",
        "mix phx.server",
        "/usr/bin/node /home/u/.npm/_npx/1/node_modules/.bin/mcp-server-filesystem /tmp",
        "node /usr/lib/node_modules/@anthropic-ai/claude-code/cli.js",
        "npx -y @modelcontextprotocol/server-memory",
        "esbuild app.ts --bundle --serve=8000",
        "webpack serve --mode development",
        "deno task dev",
    };
    for (auto& line : fixtureLines())
        if (RequiredText::asciiLowered(line)) lines.push_back(std::move(line));
    int matched = 0;
    for (const auto& pattern : patterns) {
        const std::string required = RequiredText::of(pattern);
        const auto texts = RequiredText::anyOf(pattern);
        UParseError error{};
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexPattern> regex(icu::RegexPattern::compile(
            icu::UnicodeString::fromUTF8(pattern), UREGEX_CASE_INSENSITIVE, error, status));
        ASSERT_TRUE(U_SUCCESS(status)) << pattern;
        for (const auto& line : lines) {
            const auto text = icu::UnicodeString::fromUTF8(line);
            std::unique_ptr<icu::RegexMatcher> m(regex->matcher(text, status));
            if (!m->find(status)) continue;
            ++matched;
            const auto lowered = RequiredText::asciiLowered(line);
            ASSERT_TRUE(lowered);
            EXPECT_NE(lowered->find(required), std::string::npos)
                << "pattern " << pattern << " matches \"" << line << "\" without \"" << required << "\"";
            EXPECT_TRUE(texts.empty() || std::any_of(texts.begin(), texts.end(),
                                                     [&](const std::string& t) {
                                                         return lowered->find(t) != std::string::npos;
                                                     }))
                << "pattern " << pattern << " matches \"" << line << "\" without any of its texts";
            for (const auto& set : RequiredText::allOf(pattern))
                EXPECT_TRUE(
                    std::any_of(set.begin(), set.end(),
                                [&](const std::string& t) { return lowered->find(t) != std::string::npos; }))
                    << "pattern " << pattern << " matches \"" << line << "\" without any of \"" << set.front()
                    << "\"'s set";
        }
    }
    EXPECT_GT(matched, 20) << "the lines should exercise the shipped patterns";
}

// The engine's answers with its literal checks are those of every pattern
// run in file order, over the fixture's command lines.
TEST(RequiredText, EngineAnswersAsWithoutTheChecks) {
    const std::string bytes = shippedBytes();
    const auto set = SignatureSet::fromData(bytes);
    const auto engine = SignatureEngine::fromData(bytes);
    const auto all = [](const std::vector<std::string>& patterns) {
        std::vector<std::unique_ptr<icu::RegexPattern>> out;
        for (const auto& p : patterns)
            out.push_back(compiled(p));
        return out;
    };
    std::vector<std::vector<std::unique_ptr<icu::RegexPattern>>> ghosts, servers, roots;
    for (const auto& g : set.ghosts)
        ghosts.push_back(all(g.patterns));
    for (const auto& d : set.devServers)
        servers.push_back(all(d.patterns));
    for (const auto& r : set.agentRoots)
        roots.push_back(all(r.argvPatterns));
    const auto anyFound = [](const auto& regexes, const std::string& line) {
        return std::any_of(regexes.begin(), regexes.end(), [&](const auto& r) { return foundIn(*r, line); });
    };

    int ghostHits = 0, serverHits = 0, rootHits = 0;
    for (const auto& line : fixtureLines()) {
        std::vector<std::string> argv;
        std::istringstream words(line);
        for (std::string w; words >> w;)
            argv.push_back(w);
        ProcessRecord record;
        record.identity = {4242, 1};
        // A name no basename rule knows, so roots come from the patterns.
        record.name = "proc";
        record.argv = SharedTextList(argv);
        std::string joined;
        for (const auto& w : argv)
            joined += (joined.empty() ? "" : " ") + w;

        std::optional<std::string> ghost; // rules that need the executable's path never match without one
        for (std::size_t i = 0; i < set.ghosts.size() && !ghost; ++i)
            if (!set.ghosts[i].exePatterns && anyFound(ghosts[i], joined)) ghost = set.ghosts[i].id;
        std::optional<std::string> server;
        for (std::size_t i = 0; i < set.devServers.size() && !server; ++i)
            if (anyFound(servers[i], joined)) server = set.devServers[i].framework;
        std::optional<std::string> root;
        const std::string base = argv.front().substr(argv.front().rfind('/') + 1);
        for (std::size_t i = 0; i < set.agentRoots.size() && !root; ++i) {
            const auto& names = set.agentRoots[i].exeBasenames;
            const bool named = std::any_of(names.begin(), names.end(), [&](const std::string& n) {
                return text::lowercased(n) == text::lowercased(base) || text::lowercased(n) == "proc";
            });
            if (named || anyFound(roots[i], joined)) root = set.agentRoots[i].id;
        }

        const auto gotGhost = engine.ghostSignature(record);
        EXPECT_EQ(gotGhost ? std::optional(gotGhost->id) : std::nullopt, ghost) << line;
        EXPECT_EQ(engine.framework(record), server) << line;
        const auto gotRoot = engine.agentRoot(record);
        EXPECT_EQ(gotRoot ? std::optional(gotRoot->id) : std::nullopt, root) << line;
        ghostHits += ghost.has_value();
        serverHits += server.has_value();
        rootHits += root.has_value();
    }
    // The lines reach most rules, or the comparison says little.
    EXPECT_GT(ghostHits, 30);
    EXPECT_GT(serverHits, 50);
    EXPECT_GT(rootHits, 10);
}

// Each shipped ghost and dev-server pattern has texts to check first: one
// without makes every new process of the machine go to the regex engine.
TEST(RequiredText, EveryShippedPatternHasTexts) {
    const auto set = SignatureSet::fromData(shippedBytes());
    for (const auto& g : set.ghosts)
        for (const auto& p : g.patterns)
            EXPECT_FALSE(RequiredText::anyOf(p).empty()) << g.id << ": " << p;
    for (const auto& d : set.devServers)
        for (const auto& p : d.patterns)
            EXPECT_FALSE(RequiredText::anyOf(p).empty()) << d.id << ": " << p;
    for (const auto& r : set.agentRoots)
        for (const auto& p : r.argvPatterns)
            EXPECT_FALSE(RequiredText::anyOf(p).empty()) << r.id << ": " << p;
}

} // namespace
} // namespace havlorn
