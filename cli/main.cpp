// havlorn: the command-line tool. Dispatches to the registered commands.
#include "cli/Command.h"

#include "HavlornLogic/foundation/Version.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iostream>

namespace havlorn::cli {

namespace {
std::vector<Command>& table() {
    static std::vector<Command> commands;
    return commands;
}

void printUsage(std::ostream& out) {
    out << "usage: havlorn <command> [options]\n\ncommands:\n";
    auto sorted = table();
    std::sort(sorted.begin(), sorted.end(), [](const Command& a, const Command& b) { return a.name < b.name; });
    for (const auto& c : sorted) {
        std::string name(c.name);
        name.resize(std::max<std::size_t>(name.size(), 10), ' ');
        out << "  " << name << "  " << c.summary << "\n";
    }
}
} // namespace

const std::vector<Command>& commands() { return table(); }

CommandRegistrar::CommandRegistrar(Command command) { table().push_back(command); }

} // namespace havlorn::cli

int main(int argc, char** argv) {
    using namespace havlorn::cli;
    // Writes to a closed pipe must fail with EPIPE, not kill the tool.
    std::signal(SIGPIPE, SIG_IGN);

    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        printUsage(std::cout);
        return args.empty() ? kExitUsage : kExitOK;
    }
    if (args[0] == "--version") {
        std::cout << "havlorn " << havlorn::version << "\n";
        return kExitOK;
    }
    if (args[0] == "--list-commands") {
        for (const auto& c : commands()) std::cout << c.name << "\n";
        return kExitOK;
    }
    for (const auto& c : commands()) {
        if (c.name == args[0]) {
            std::vector<std::string> rest(args.begin() + 1, args.end());
            try {
                return c.run(rest);
            } catch (const std::exception& e) {
                std::cerr << "havlorn " << c.name << ": " << e.what() << "\n";
                return kExitFailure;
            }
        }
    }
    std::cerr << "havlorn: unknown command '" << args[0] << "'\n";
    printUsage(std::cerr);
    return kExitUsage;
}
