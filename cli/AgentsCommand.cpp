// `havlorn agents`: prints the agents report of the live machine as JSON on
// standard output.
#include "cli/Command.h"
#include "cli/LiveMachine.h"

#include "HavlornLogic/foundation/Folders.h"
#include "HavlornLogic/foundation/Text.h"

#include <iostream>

namespace havlorn::cli {

namespace {

// Accepts no arguments, takes one look at the machine through LiveMachine and writes the encoded
// report, with an exit code that says whether standard output took it.
constexpr std::string_view kUsage =
    "usage: havlorn agents\n"
    "  Prints, as JSON, the live agent sessions with what each started, and what\n"
    "  ended sessions left behind.";

int runAgents(const std::vector<std::string>& args) {
    if (!args.empty()) {
        std::cerr << "havlorn agents: unexpected " << text::terminalSafe(args[0]) << "\n" << kUsage << "\n";
        return kExitUsage;
    }
    LiveMachine machine(folders::appSupportDirectory(), folders::homeDirectory().string(), "agents");
    std::cout << CLIReports::encode(machine.agents(machine.look())) << std::endl;
    // std::endl has already flushed, so a write that failed, on a full disk for example, shows in
    // the stream state here and becomes exit code 1.
    return std::cout ? kExitOK : kExitFailure;
}

const CommandRegistrar registrar({"agents", "live agent sessions and what they left behind (JSON)",
                                  &runAgents, kUsage});

} // namespace
} // namespace havlorn::cli
