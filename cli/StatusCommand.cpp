// `havlorn status`: prints the status report of the live machine as JSON on
// standard output.
#include "cli/Command.h"
#include "cli/LiveMachine.h"

#include "HavlornLogic/foundation/Folders.h"
#include "HavlornLogic/foundation/Text.h"

#include <iostream>

namespace havlorn::cli {

namespace {

constexpr std::string_view kUsage =
    "usage: havlorn status\n"
    "  Prints, as JSON, how many ghosts, dev servers of yours and agent sessions\n"
    "  run now, and what stopping the ghosts would free.";

int runStatus(const std::vector<std::string>& args) {
    // This check also guards args[0] below, which exists only when the list is not empty; for
    // `status foo bar` the message names just "foo", escaped for the terminal.
    if (!args.empty()) {
        std::cerr << "havlorn status: unexpected " << text::terminalSafe(args[0]) << "\n" << kUsage << "\n";
        return kExitUsage;
    }
    LiveMachine machine(folders::appSupportDirectory(), folders::homeDirectory().string(), "status");
    // One look feeds the whole report, so its counts are drawn from the same reading.
    std::cout << CLIReports::encode(machine.status(machine.look())) << std::endl;
    // A failed write must not pass for success: scripts would take missing JSON as a good answer.
    return std::cout ? kExitOK : kExitFailure;
}

const CommandRegistrar registrar(
    {"status", "what Havlorn sees now: ghosts, dev servers, agent sessions, what stopping frees (JSON)",
     &runStatus, kUsage});

} // namespace
} // namespace havlorn::cli
