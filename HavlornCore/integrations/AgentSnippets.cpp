#include "HavlornCore/integrations/AgentSnippets.h"

#include "HavlornCore/integrations/ShellQuote.h"
#include "HavlornCore/reaper/SessionTree.h"

namespace havlorn::AgentSnippets {

std::string snippet(std::string_view agent, std::string_view command) {
    const std::string a(agent);
    const std::string c(command);
    // The subshell that runs the tool then becomes the agent (exec keeps the
    // pid), so the tool watches the agent's own process from its start; the
    // tag marks every process the session starts. zsh's exec would run a
    // function of the same name, so the subshell drops it first.
    return "# Add to ~/.zshrc: Havlorn reaps " + a + "'s leftovers when a " + a + " session ends.\n" + //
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
    static const std::vector<Entry> entries{
        {"Codex", snippet("Codex", "codex")},
        {"Gemini CLI", snippet("Gemini CLI", "gemini")},
        {"Cursor CLI", snippet("Cursor", "cursor-agent")},
    };
    return entries;
}

} // namespace havlorn::AgentSnippets
