#include "HavlornCore/integrations/AgentSnippets.h"

#include "HavlornCore/integrations/ShellQuote.h"
#include "HavlornCore/reaper/SessionTree.h"

#include <cstdlib>

namespace havlorn::AgentSnippets {

std::string startupFile(std::string_view shell) {
    const auto slash = shell.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? shell : shell.substr(slash + 1);
    return name.starts_with("zsh") ? "~/.zshrc" : "~/.bashrc";
}

std::string snippet(std::string_view agent, std::string_view command, std::string_view file) {
    const std::string a(agent);
    const std::string c(command);
    // The subshell that runs the tool then becomes the agent (exec keeps the
    // pid), so the tool watches the agent's own process from its start; the
    // tag marks every process the session starts. zsh's exec would run a
    // function of the same name, so the subshell drops it first.
    return "# Add to " + std::string(file) + ": Havlorn reaps " + a + "'s leftovers when a " + a +     //
           " session ends.\n" +                                                                        //
           c + "() {\n" +                                                                              //
           "  (\n" +                                                                                   //
           "    unset -f " + c + "\n" +                                                                //
           "    export " + std::string(SessionTree::tagVariable) + "=\"$$.$RANDOM.$RANDOM\"\n" +       //
           "    havlorn reap --agent " + ShellQuote::singleQuoted(agent) + " --after-exit --quiet\n" + //
           "    exec " + c + " \"$@\"\n" +                                                             //
           "  )\n" +                                                                                   //
           "}";
}

const std::vector<Entry>& all() {
    static const std::vector<Entry> entries = [] {
        const char* shell = std::getenv("SHELL");
        const std::string file = startupFile(shell ? shell : "");
        return std::vector<Entry>{
            {"Codex", snippet("Codex", "codex", file)},
            {"Gemini CLI", snippet("Gemini CLI", "gemini", file)},
            {"Cursor CLI", snippet("Cursor", "cursor-agent", file)},
        };
    }();
    return entries;
}

} // namespace havlorn::AgentSnippets
