// havlorn: the command-line tool. Dispatches to the registered commands.
#include "cli/Command.h"

#include "HavlornCore/process/ParallelIndex.h"
#include "HavlornCore/system/MallocArenas.h"
#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/foundation/Version.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iostream>

namespace havlorn::cli {

namespace {
// In bytes: 32 × 1,048,576 = 33,554,432.
constexpr std::size_t kOneShotHeap = std::size_t{32} << 20;

// The list is built on the first call, so a CommandRegistrar that runs during static
// initialization finds it ready, whatever the order of the translation units.
std::vector<Command>& table() {
    static std::vector<Command> commands;
    return commands;
}

void printUsage(std::ostream& out) {
    out << "usage: havlorn <command> [options]\n"
           "Havlorn from the command line: ghosts, dev servers, ports, agents and disk.\n"
           "\ncommands:\n";
    // Sorts a copy: the table keeps its registration order, which --list-commands prints.
    auto sorted = table();
    std::sort(sorted.begin(), sorted.end(),
              [](const Command& a, const Command& b) { return a.name < b.name; });
    for (const auto& c : sorted) {
        std::string name(c.name);
        // Pads to ten columns; std::max keeps resize from cutting a longer name. A name of 5
        // characters gets 5 spaces, one of 12 stays whole.
        name.resize(std::max<std::size_t>(name.size(), 10), ' ');
        out << "  " << name << "  " << c.summary << "\n";
    }
    out << "\nRun 'havlorn COMMAND --help' for one command's options.\n";
}

// The scan stops at "--", so in "-- --help" the word reaches the command as a plain argument.
bool asksForHelp(const std::vector<std::string>& args) {
    for (const auto& arg : args) {
        if (arg == "--") return false;
        if (arg == "--help" || arg == "-h") return true;
    }
    return false;
}

void printCommandUsage(const Command& command, std::ostream& out) {
    if (!command.usage.empty()) {
        out << command.usage << (command.usage.ends_with('\n') ? "" : "\n");
        return;
    }
    out << "usage: havlorn " << command.name << "\n  " << command.summary << "\n";
}

// The pointer leads into the table's own storage, so a later registration may invalidate it. Of
// two commands with the same name, the one registered first is found.
const Command* find(std::string_view name) {
    for (const auto& c : table())
        if (c.name == name) return &c;
    return nullptr;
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
    // Has to come before the general help test below, which also matches "help" and would print
    // the overall usage for "help NAME" too.
    if (args.size() == 2 && args[0] == "help") {
        if (const Command* c = find(args[1])) {
            printCommandUsage(*c, std::cout);
            return kExitOK;
        }
        std::cerr << "havlorn: unknown command '" << havlorn::text::terminalSafe(args[1]) << "'\n";
        printUsage(std::cerr);
        return kExitUsage;
    }
    // Keeps the args[0] tests below in range. A missing command counts as a usage error, so the
    // text goes to standard error.
    if (args.empty()) {
        printUsage(std::cerr);
        return kExitUsage;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        printUsage(std::cout);
        // With SIGPIPE ignored, a closed pipe shows up only as a failed stream; flushing before
        // the test turns it into kExitFailure.
        return std::cout.flush() ? kExitOK : kExitFailure;
    }
    if (args[0] == "--version") {
        std::cout << "havlorn " << havlorn::version << "\n";
        return kExitOK;
    }
    if (args[0] == "--list-commands") {
        for (const auto& c : commands())
            std::cout << c.name << "\n";
        return kExitOK;
    }
    // The words handled above win over a registered command of the same name.
    if (const Command* c = find(args[0])) {
        std::vector<std::string> rest(args.begin() + 1, args.end());
        // Help is answered before run is called, so asking for it starts nothing of the command.
        if (asksForHelp(rest)) {
            printCommandUsage(*c, std::cout);
            return std::cout.flush() ? kExitOK : kExitFailure;
        }
        // A command that answers once reads on one thread and keeps its heap
        // on huge pages: a look at a large process table builds thousands of
        // records. What it costs the machine counts more than a wait of a
        // few tenths of a second.
        if (!c->servesLong) {
            havlorn::limitReaders(1);
            havlorn::heapOnHugePages(kOneShotHeap);
        }
        try {
            return c->run(rest);
        } catch (const std::exception& e) {
            std::cerr << "havlorn " << c->name << ": " << havlorn::text::terminalSafe(e.what()) << "\n";
            return kExitFailure;
        }
    }
    std::cerr << "havlorn: unknown command '" << havlorn::text::terminalSafe(args[0]) << "'\n";
    printUsage(std::cerr);
    return kExitUsage;
}
