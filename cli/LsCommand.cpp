// `havlorn ls`: the dev servers listening on this machine as the listing
// document (JSON on standard output): ghosts first, then by port, with
// framework, repository, branch and worktree, uptime, memory and protection.
#include "cli/Command.h"
#include "cli/LiveDevServers.h"

#include "HavlornCore/cli-output/CLIOutputLs.h"
#include "HavlornLogic/foundation/Folders.h"
#include "HavlornLogic/foundation/Text.h"

#include <iostream>

namespace havlorn::cli {

namespace {

constexpr std::string_view kUsage =
    "usage: havlorn ls\n  Lists the dev servers listening on this machine as JSON.";

int runLs(const std::vector<std::string>& args) {
    if (!args.empty()) {
        std::cerr << "havlorn ls: unexpected " << text::terminalSafe(args[0]) << "\n" << kUsage << "\n";
        return kExitUsage;
    }
    try {
        LiveDevServers live(folders::appSupportDirectory(), folders::homeDirectory().string(), "ls");
        const auto look = live.look();
        std::cout << CLIOutput::encode(CLIOutput::ls(look.servers, look.snapshot.takenAt)) << std::endl;
        return std::cout ? kExitOK : kExitFailure;
    } catch (const std::exception& e) {
        std::cerr << "havlorn ls: " << text::terminalSafe(e.what()) << "\n";
        return kExitFailure;
    }
}

const CommandRegistrar registrar({"ls", "list the dev servers listening on this machine (JSON)", &runLs,
                                  kUsage});

} // namespace
} // namespace havlorn::cli
