// `havlorn ghosts`: prints the processes on this machine that ended agent
// sessions left behind, as the ghosts JSON document. It looks as `status`
// does (LiveDevServers: arguments of every process, details and memory only
// for those it may report), protects its own processes and the rules of
// protected.json (through the loader the application uses), knows no
// frontmost app, and fills each ghost's ports from the listening sockets.
// It reads ancestry.json, which the application writes, and never writes it.
// The minimum age is the settings' unless given; settings.json that cannot
// be read is said on standard error, as every command says it.
#include "cli/Command.h"
#include "cli/LiveDevServers.h"

#include "HavlornCore/cli-output/CLIOutputGhosts.h"
#include "HavlornLogic/foundation/Folders.h"
#include "HavlornLogic/foundation/Text.h"

#include <charconv>
#include <cmath>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace havlorn::cli {

namespace {

constexpr std::string_view kUsage =
    "usage: havlorn ghosts [--min-age SECONDS]\n"
    "\n"
    "Prints, as JSON, the process trees that ended agent sessions, dev servers and\n"
    "closed terminals left running. Protected processes are never listed.\n"
    "\n"
    "  --min-age SECONDS  leave out processes younger than this (default: the app's\n"
    "                     setting, 60 unless changed)\n"
    "\n"
    "An exact origin (the agent and session that started a process) is known only\n"
    "from the ancestry the Havlorn application recorded while that agent was still\n"
    "running: its ancestry.json, saved at most every 30 seconds. This tool reads\n"
    "that file and never writes it. Without a recorded chain a ghost is reported as\n"
    "\"likely <agent>\" (from an environment or path hint), as \"Unknown agent\", or as\n"
    "an orphaned dev server.\n"
    "\n"
    "The signature file is $HAVLORN_SIGNATURES, else <prefix>/share/havlorn/signatures.json,\n"
    "else signatures.json beside the havlorn program.";

int usageError(std::string_view problem) {
    std::cerr << "havlorn ghosts: " << text::terminalSafe(problem) << "\n" << kUsage << "\n";
    return kExitUsage;
}

std::optional<double> parseSeconds(std::string_view text) {
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || !std::isfinite(value) ||
        value < 0)
        return std::nullopt;
    return value;
}

int runGhosts(const std::vector<std::string>& args) {
    std::optional<double> minimumAge;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::optional<std::string_view> value;
        if (arg == "--min-age") {
            if (i + 1 >= args.size()) return usageError("--min-age needs a number of seconds");
            value = args[++i];
        } else if (arg.starts_with("--min-age=")) {
            value = std::string_view(arg).substr(10);
        } else {
            return usageError("unknown argument '" + arg + "'");
        }
        const auto seconds = parseSeconds(*value);
        if (!seconds)
            return usageError("--min-age needs a number of seconds, not '" + std::string(*value) + "'");
        minimumAge = *seconds;
    }

    std::optional<LiveDevServers> live;
    try {
        live.emplace(folders::appSupportDirectory(), folders::homeDirectory().string(), "ghosts");
    } catch (const std::exception& error) {
        std::cerr << "havlorn ghosts: cannot load the signature file, so ghosts cannot be told apart: "
                  << text::terminalSafe(error.what())
                  << "\nSet HAVLORN_SIGNATURES to the path of a signatures.json.\n";
        return kExitFailure;
    }
    const GhostReport report = live->ghosts(minimumAge);
    // A report may go on with the built-in rules; stopping would refuse.
    if (auto notice = live->takeRulesNotice())
        std::cerr << "havlorn ghosts: " << text::terminalSafe(*notice) << "\n";
    if (report.launchJobsUnknown)
        std::cerr << "havlorn ghosts: the service manager did not list all its services in time; "
                     "processes it adopted are left out of this report\n";

    std::cout << CLIOutput::encode(CLIOutput::ghosts(report.ghosts, Timestamp::now())) << "\n";
    std::cout.flush();
    return std::cout ? kExitOK : kExitFailure;
}

const CommandRegistrar registrar({"ghosts", "print the processes ended agent sessions left behind (JSON)",
                                  &runGhosts, kUsage});

} // namespace

} // namespace havlorn::cli
