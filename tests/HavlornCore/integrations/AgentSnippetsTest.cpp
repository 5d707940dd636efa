#include "HavlornCore/integrations/AgentSnippets.h"

#include "HavlornCore/integrations/IntegrationTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace havlorn;
using namespace havlorn::testing;
namespace fs = std::filesystem;

namespace {

TEST(AgentSnippetsTest, TheThreeRowsReadAsShown) {
    const auto& all = AgentSnippets::all();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].agent, "Codex");
    EXPECT_EQ(all[0].snippet,
              "# Add to ~/.zshrc: Havlorn reaps Codex's leftovers when a Codex session ends.\n"
              "codex() {\n"
              "  command codex \"$@\"\n"
              "  local rc=$?\n"
              "  havlorn reap --agent 'Codex' --quiet\n"
              "  return $rc\n"
              "}");
    EXPECT_EQ(all[1].agent, "Gemini CLI");
    EXPECT_NE(all[1].snippet.find("reaps Gemini CLI's leftovers when a Gemini CLI session"),
              std::string::npos);
    EXPECT_NE(all[1].snippet.find("\ngemini() {\n  command gemini \"$@\"\n"), std::string::npos);
    EXPECT_NE(all[1].snippet.find("  havlorn reap --agent 'Gemini CLI' --quiet\n"), std::string::npos);
    EXPECT_EQ(all[2].agent, "Cursor CLI");
    EXPECT_NE(all[2].snippet.find("\ncursor-agent() {\n"), std::string::npos);
    EXPECT_NE(all[2].snippet.find("--agent 'Cursor' --quiet"), std::string::npos);
    // A quote in the name cannot break out of the quoted argument.
    EXPECT_EQ(AgentSnippets::snippet("O'Hara", "oh"),
              "# Add to ~/.zshrc: Havlorn reaps O'Hara's leftovers when a O'Hara session ends.\n"
              "oh() {\n"
              "  command oh \"$@\"\n"
              "  local rc=$?\n"
              "  havlorn reap --agent 'O'\\''Hara' --quiet\n"
              "  return $rc\n"
              "}");
}

// Each snippet, pasted into bash and into zsh, runs the real agent command,
// then the tool's reap for that agent, and returns the agent's exit status.
TEST(AgentSnippetsTest, SnippetsKeepTheAgentsStatusInBashAndZsh) {
    TempDir dir;
    const fs::path bin = dir / "bin";
    const fs::path calls = dir / "calls";
    fs::create_directories(bin);
    for (const std::string agent : {"codex", "gemini", "cursor-agent"})
        writeFile(bin / agent,
                  "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + calls.string() + "." + agent + "'\nexit 3\n",
                  0755);
    writeFile(bin / "havlorn",
              "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done >> '" + calls.string() +
                  ".havlorn'\necho >> '" + calls.string() + ".havlorn'\n",
              0755);

    const std::vector<std::pair<std::string, std::string>> rows{
        {"codex", "Codex"}, {"gemini", "Gemini CLI"}, {"cursor-agent", "Cursor"}};
    for (const char* shell : {"/bin/bash", "/usr/bin/zsh"}) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const auto& [command, name] = rows[i];
            fs::remove(calls.string() + "." + command);
            fs::remove(calls.string() + ".havlorn");
            const std::string script =
                AgentSnippets::all()[i].snippet + "\n" + command + " one 'two words'\necho \"rc=$?\"\n";
            const auto result = runProcess({shell, "-c", script}, {{"PATH", bin.string() + ":/usr/bin:/bin"},
                                                                   {"HOME", dir.path().string()}});
            EXPECT_EQ(result.out, "rc=3\n") << shell << " " << command << ": " << result.err;
            EXPECT_EQ(readFile(calls.string() + "." + command).value_or(""), "one two words\n") << shell;
            EXPECT_EQ(readFile(calls.string() + ".havlorn").value_or(""),
                      "[reap][--agent][" + name + "][--quiet]\n")
                << shell << " " << command;
        }
    }
}

} // namespace
