// `havlorn ports`: prints the ports report of the live machine as JSON on
// standard output.
#include "cli/Command.h"
#include "cli/LiveMachine.h"

#include "HavlornLogic/foundation/Folders.h"
#include "HavlornLogic/foundation/Text.h"

#include <iostream>

namespace havlorn::cli {

namespace {

constexpr std::string_view kUsage =
    "usage: havlorn ports\n"
    "  Prints, as JSON, every listening TCP port with its process, owner and why it\n"
    "  must not be stopped; a listener whose process cannot be seen has no pid.";

int runPorts(const std::vector<std::string>& args) {
    // Any extra argument is a usage error, settled before the machine is looked at; standard
    // output stays empty, so a caller never parses half a report.
    if (!args.empty()) {
        std::cerr << "havlorn ports: unexpected " << text::terminalSafe(args[0]) << "\n" << kUsage << "\n";
        return kExitUsage;
    }
    LiveMachine machine(folders::appSupportDirectory(), folders::homeDirectory().string(), "ports");
    // The report is encoded in full before the first byte is written, so an exception on the way
    // leaves no truncated JSON.
    std::cout << CLIReports::encode(machine.ports(machine.look())) << std::endl;
    // std::endl has flushed by now, so a full disk shows in the stream state.
    return std::cout ? kExitOK : kExitFailure;
}

const CommandRegistrar registrar({"ports", "listening ports and their processes (JSON)", &runPorts, kUsage});

} // namespace
} // namespace havlorn::cli
