// `havlorn agents`: prints the agents report of the live machine as JSON on
// standard output.
#include "cli/Command.h"
#include "cli/LiveMachine.h"

#include "HavlornLogic/foundation/Folders.h"

#include <iostream>

namespace havlorn::cli {

namespace {

int runAgents(const std::vector<std::string>& args) {
    if (!args.empty()) {
        std::cerr << "usage: havlorn agents\n";
        return args[0] == "--help" || args[0] == "-h" ? kExitOK : kExitUsage;
    }
    LiveMachine machine(folders::appSupportDirectory(), folders::homeDirectory().string());
    std::cout << CLIReports::encode(machine.agents(machine.look())) << std::endl;
    return std::cout ? kExitOK : kExitFailure;
}

const CommandRegistrar registrar({"agents", "live agent sessions and what they left behind (JSON)",
                                  &runAgents});

} // namespace
} // namespace havlorn::cli
