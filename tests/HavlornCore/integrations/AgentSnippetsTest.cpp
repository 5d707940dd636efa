/*
 * Checks the shell wrappers offered for agent command lines, first as text, then by running them.
 * The text cases pin the rows, the quoting of an agent's name and the startup file named in the
 * opening line. The last case puts stub programs on a temporary PATH, runs each row's snippet in
 * real shells and compares what the stubs logged. The cases index AgentSnippets::all() by number,
 * so the order of its rows matters here.
 */
#include "HavlornCore/integrations/AgentSnippets.h"

#include "HavlornCore/integrations/IntegrationTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

using namespace havlorn;
using namespace havlorn::testing;
namespace fs = std::filesystem;

namespace {

TEST(AgentSnippetsTest, TheThreeRowsReadAsShown) {
    const auto& all = AgentSnippets::all();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].agent, "Codex");
    // The first line of a snippet depends on the SHELL of whoever runs the tests, so the expected
    // text is built from the same variable. Unset is passed on as an empty string, which yields
    // ~/.bashrc.
    const char* shell = std::getenv("SHELL");
    EXPECT_EQ(all[0].snippet, "# Add to " + AgentSnippets::startupFile(shell ? shell : "") +
                                  ": Havlorn reaps Codex's leftovers when a Codex session ends.\n"
                                  "codex() {\n"
                                  "  (\n"
                                  "    unset -f codex\n"
                                  "    export HAVLORN_REAP_SESSION=\"$$.$RANDOM.$RANDOM\"\n"
                                  "    havlorn reap --agent 'Codex' --after-exit --quiet\n"
                                  "    exec codex \"$@\"\n"
                                  "  )\n"
                                  "}");
    EXPECT_EQ(all[1].agent, "Gemini CLI");
    EXPECT_NE(all[1].snippet.find("reaps Gemini CLI's leftovers when a Gemini CLI session"),
              std::string::npos);
    EXPECT_NE(all[1].snippet.find("\ngemini() {\n  (\n"), std::string::npos);
    EXPECT_NE(
        all[1].snippet.find("  havlorn reap --agent 'Gemini CLI' --after-exit --quiet\n    exec gemini "),
        std::string::npos);
    EXPECT_EQ(all[2].agent, "Cursor CLI");
    EXPECT_NE(all[2].snippet.find("\ncursor-agent() {\n"), std::string::npos);
    // The row is labelled "Cursor CLI", but the tool is told 'Cursor'. For the Gemini row the
    // label and the --agent value are the same.
    EXPECT_NE(all[2].snippet.find("--agent 'Cursor' --after-exit --quiet"), std::string::npos);
    // A quote in the name cannot break out of the quoted argument.
    EXPECT_NE(AgentSnippets::snippet("O'Hara", "oh", "~/.bashrc")
                  .find("    havlorn reap --agent 'O'\\''Hara' --after-exit --quiet\n"),
              std::string::npos);
}

// The file the snippet says to add it to is the login shell's own.
TEST(AgentSnippetsTest, TheStartupFileIsTheLoginShells) {
    // A bare "zsh" and a suffixed "zsh5" both count as zsh. Fish and an empty value fall back to
    // ~/.bashrc.
    const std::pair<const char*, const char*> cases[] = {
        {"/bin/bash", "~/.bashrc"}, {"/usr/bin/zsh", "~/.zshrc"},   {"/bin/zsh5", "~/.zshrc"},
        {"zsh", "~/.zshrc"},        {"/usr/bin/fish", "~/.bashrc"}, {"", "~/.bashrc"},
    };
    for (const auto& [shell, file] : cases)
        EXPECT_EQ(AgentSnippets::startupFile(shell), file) << shell;
    EXPECT_TRUE(
        AgentSnippets::snippet("Codex", "codex", "~/.zshrc").starts_with("# Add to ~/.zshrc: Havlorn"));
}

// Each snippet, pasted into bash and into zsh, runs the tool's reap first,
// as a child of the very process that then becomes the agent (so the tool
// waits on the agent itself), hands both the same session tag, and returns
// the agent's exit status.
TEST(AgentSnippetsTest, TheToolWatchesTheProcessThatBecomesTheAgent) {
    TempDir dir;
    const fs::path bin = dir / "bin";
    const fs::path calls = dir / "calls";
    fs::create_directories(bin);
    // Each stub agent logs its own pid, the tag and its arguments. It exits with 3, so that a
    // status of 0 or 1 from the wrapper itself could not pass for the agent's.
    for (const std::string agent : {"codex", "gemini", "cursor-agent"})
        writeFile(bin / agent,
                  "#!/bin/sh\nprintf '%s %s %s\\n' \"$$\" \"$HAVLORN_REAP_SESSION\" \"$*\" >> '" +
                      calls.string() + "." + agent + "'\nexit 3\n",
                  0755);
    // The stub tool logs its parent's pid and puts each argument in brackets, so a name split at
    // its space would show as [Gemini][CLI] instead of [Gemini CLI].
    writeFile(bin / "havlorn",
              "#!/bin/sh\nprintf '%s %s ' \"$PPID\" \"$HAVLORN_REAP_SESSION\" >> '" + calls.string() +
                  ".havlorn'\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done >> '" + calls.string() +
                  ".havlorn'\necho >> '" + calls.string() + ".havlorn'\n",
              0755);

    const std::vector<std::pair<std::string, std::string>> rows{
        {"codex", "Codex"}, {"gemini", "Gemini CLI"}, {"cursor-agent", "Cursor"}};
    for (const char* shell : {"/bin/bash", "/usr/bin/zsh"}) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const auto& [command, name] = rows[i];
            // The stubs append to their logs, so what an earlier shell or row left must go before
            // the next run.
            fs::remove(calls.string() + "." + command);
            fs::remove(calls.string() + ".havlorn");
            // The trailing echo runs only because the wrapper's exec happens in a subshell. An
            // exec in the calling shell would replace it, and no rc line would appear.
            const std::string script =
                AgentSnippets::all()[i].snippet + "\n" + command + " one 'two words'\necho \"rc=$?\"\n";
            const auto result = runProcess({shell, "-c", script}, {{"PATH", bin.string() + ":/usr/bin:/bin"},
                                                                   {"HOME", dir.path().string()}});
            EXPECT_EQ(result.out, "rc=3\n") << shell << " " << command << ": " << result.err;

            // "<pid> <tag> <args>" from the agent, "<parent pid> <tag> [args]" from the tool.
            const std::string agent = readFile(calls.string() + "." + command).value_or("");
            const std::string tool = readFile(calls.string() + ".havlorn").value_or("");
            // With "412 9.8.7 one two words", the pid is "412" and the tag runs from index 4 to
            // the next space, giving "9.8.7".
            const auto agentPid = agent.substr(0, agent.find(' '));
            const auto agentTag =
                agent.substr(agentPid.size() + 1, agent.find(' ', agentPid.size() + 1) - agentPid.size() - 1);
            EXPECT_FALSE(agentPid.empty());
            EXPECT_FALSE(agentTag.empty()) << shell << " " << command;
            EXPECT_EQ(agent, agentPid + " " + agentTag + " one two words\n") << shell;
            // The parent pid the tool saw must equal the agent's own pid: exec keeps the pid of
            // the subshell that started the tool.
            EXPECT_EQ(tool,
                      agentPid + " " + agentTag + " [reap][--agent][" + name + "][--after-exit][--quiet]\n")
                << shell << " " << command;
        }
    }
}

} // namespace
