// `havlorn status`: prints the status report of the live machine as JSON on
// standard output.
#include "cli/Command.h"
#include "cli/LiveMachine.h"

#include "HavlornLogic/foundation/Folders.h"

#include <iostream>

namespace havlorn::cli {

namespace {

int runStatus(const std::vector<std::string>& args) {
    if (!args.empty()) {
        std::cerr << "usage: havlorn status\n";
        return args[0] == "--help" || args[0] == "-h" ? kExitOK : kExitUsage;
    }
    LiveMachine machine(folders::appSupportDirectory(), folders::homeDirectory().string());
    std::cout << CLIReports::encode(machine.status(machine.look())) << std::endl;
    return std::cout ? kExitOK : kExitFailure;
}

const CommandRegistrar registrar(
    {"status", "what Havlorn sees now: ghosts, dev servers, agent sessions, what stopping frees (JSON)",
     &runStatus});

} // namespace
} // namespace havlorn::cli
