#include "HavlornCore/integrations/AgentSnippets.h"

#include "HavlornCore/integrations/ShellQuote.h"

namespace havlorn::AgentSnippets {

std::string snippet(std::string_view agent, std::string_view command) {
    const std::string a(agent);
    const std::string c(command);
    return "# Add to ~/.zshrc: Havlorn reaps " + a + "'s leftovers when a " + a + " session ends.\n" + //
           c + "() {\n" +                                                                              //
           "  command " + c + " \"$@\"\n" +                                                            //
           "  local rc=$?\n" +                                                                         //
           "  havlorn reap --agent " + ShellQuote::singleQuoted(agent) + " --quiet\n" +                //
           "  return $rc\n" +                                                                          //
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
