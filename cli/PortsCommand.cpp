// `havlorn ports`: prints the ports report of the live machine as JSON on
// standard output.
#include "cli/Command.h"
#include "cli/LiveMachine.h"

#include "HavlornLogic/foundation/Folders.h"

#include <iostream>

namespace havlorn::cli {

namespace {

int runPorts(const std::vector<std::string>& args) {
    if (!args.empty()) {
        std::cerr << "usage: havlorn ports\n";
        return args[0] == "--help" || args[0] == "-h" ? kExitOK : kExitUsage;
    }
    LiveMachine machine(folders::appSupportDirectory(), folders::homeDirectory().string());
    std::cout << CLIReports::encode(machine.ports(machine.look())) << std::endl;
    return std::cout ? kExitOK : kExitFailure;
}

const CommandRegistrar registrar({"ports", "listening ports and their processes (JSON)", &runPorts});

} // namespace
} // namespace havlorn::cli
