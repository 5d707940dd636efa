/*
 * Checks that command lines built for a shell keep their words intact, in two ways. The first two
 * tests compare quoted text with fixed expectations, for single words and for whole lines where
 * the program follows a looser rule than its arguments. The last test trusts no expected quoting:
 * it hands the built line to real shells, has them print the words they parsed, and compares those
 * with the input.
 */
#include "HavlornCore/integrations/ShellQuote.h"

#include "HavlornCore/integrations/IntegrationTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace havlorn;
using havlorn::testing::runProcess;

namespace {

struct WordCase {
    std::string in;
    std::string out;
};

TEST(ShellQuoteTest, WordQuotesOnlyWhatAShellWouldRead) {
    // An embedded quote closes the quoted run, adds an escaped quote and reopens, so it's becomes
    // 'it'\''s'. A word of two quotes therefore gives an opening quote, two such groups and a
    // closing quote. The empty word must still yield '' or the argument would vanish from the
    // line.
    const std::vector<WordCase> cases{
        {"worktree", "worktree"},
        {"-f", "-f"},
        {"package-lock.json", "package-lock.json"},
        {"user@host:%1+a=b,c_d", "user@host:%1+a=b,c_d"},
        {"a b", "'a b'"},
        {"$HOME", "'$HOME'"},
        {"*", "'*'"},
        {"café", "'café'"},
        {"~", "'~'"},
        {"/usr/bin/git", "'/usr/bin/git'"},
        {"core.hooksPath=/dev/null", "'core.hooksPath=/dev/null'"},
        {"it's", "'it'\\''s'"},
        {"''", "''\\'''\\'''"},
        {"", "''"},
        {"line\nbreak", "'line\nbreak'"},
        // zsh expands a leading "=" to a command's path.
        {"=ls", "'=ls'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShellQuote::word(c.in), c.out) << c.in;
}

TEST(ShellQuoteTest, LineWritesTheProgramBareWhenItIsASafePath) {
    EXPECT_EQ(ShellQuote::line({}), "");
    EXPECT_EQ(ShellQuote::line({"/usr/bin/git"}), "/usr/bin/git");
    EXPECT_EQ(ShellQuote::line({"/usr/bin/git", "worktree", "remove", "/home/me/my tree"}),
              "/usr/bin/git worktree remove '/home/me/my tree'");
    // The same path comes out two ways: bare as the program, quoted as an argument, because word()
    // quotes anything containing a slash.
    EXPECT_EQ(ShellQuote::line({"/usr/bin/git", "/usr/bin/git"}), "/usr/bin/git '/usr/bin/git'");
    EXPECT_EQ(ShellQuote::line({"/opt/My Tools/npm", "cache", "clean", ""}),
              "'/opt/My Tools/npm' cache clean ''");
    // An empty program leaves nothing before the space, unlike an empty argument, which becomes
    // ''.
    EXPECT_EQ(ShellQuote::line({"", "a"}), " a");
}

// The promise that matters: every shell Havlorn's lines run under reads the
// line back as exactly the words it was made from.
TEST(ShellQuoteTest, ShellsReadTheLineBackAsTheSameWords) {
    const std::vector<std::vector<std::string>> lists{
        {"/usr/bin/printf", "plain", "two words", ""},
        {"/opt/Havlorn Tools/it's", "$(touch /tmp/never)", "`id`", "a\\b", "\"dq\"", "'", "''"},
        {"tool", "line\nfeed", "tab\there", "!bang", "~", "~/x", "*.txt", "?", "[a]", "{a,b}", "#hash"},
        {"tool", "=ls", "-", "--", "café", "日本", "a;b", "a|b", "a&b", "a>b", "(x)", "%1", "x=y"},
    };
    for (const char* shell : {"/bin/sh", "/bin/bash", "/usr/bin/zsh"}) {
        for (const auto& words : lists) {
            // The -- stops set from taking words such as "-" as options. printf then repeats its
            // format for each positional parameter, ending each with a NUL. No argument can
            // contain a NUL, so even words with line breaks stay distinguishable.
            const std::string script = "set -- " + ShellQuote::line(words) + "\nprintf '%s\\0' \"$@\"";
            const auto result =
                runProcess({shell, "-c", script}, {{"PATH", "/usr/bin:/bin"}, {"HOME", "/nonexistent"}});
            ASSERT_EQ(result.exitCode, 0) << shell << ": " << result.err;
            std::string expected;
            for (const auto& w : words)
                expected += w + '\0';
            EXPECT_EQ(result.out, expected) << shell << " read back " << ShellQuote::line(words);
        }
    }
}

} // namespace
