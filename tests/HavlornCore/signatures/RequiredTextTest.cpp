// The text a pattern cannot match without: read from the pattern's top level
// only, and never claimed where a match could lack it. The shipped patterns
// are checked against the regex engine over command lines that match them.
#include "HavlornCore/signatures/RequiredText.h"
#include "HavlornCore/signatures/SignatureEngine.h"

#include <gtest/gtest.h>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <fstream>
#include <memory>
#include <sstream>

namespace havlorn {
namespace {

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
    const std::vector<std::string> lines = {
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
    int matched = 0;
    for (const auto& pattern : patterns) {
        const std::string required = RequiredText::of(pattern);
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
        }
    }
    EXPECT_GT(matched, 20) << "the lines should exercise the shipped patterns";
}

} // namespace
} // namespace havlorn
