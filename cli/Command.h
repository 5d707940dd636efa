// The command-line tool's command table. Each command lives in its own file
// and registers itself with a static CommandRegistrar, so adding a command
// touches no shared file.
// `--help` or `-h` among a command's arguments (before a lone `--`) prints
// its usage on standard output and exits 0 without running it.
// Exit codes: 0 success, 1 failure, 64 usage error. Never 2: agent hooks read
// 2 as "keep working".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace havlorn::cli {

inline constexpr int kExitOK = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 64;

struct Command {
    std::string_view name;
    std::string_view summary;                         // one line for the usage text
    int (*run)(const std::vector<std::string>& args); // args after the command name
    // What `havlorn NAME --help` prints; a line made from the name and the
    // summary when empty. The tool answers --help itself, before run.
    std::string_view usage = {};
    // Serves until its input ends, instead of answering once and exiting.
    bool servesLong = false;
};

const std::vector<Command>& commands();

struct CommandRegistrar {
    explicit CommandRegistrar(Command command);
};

} // namespace havlorn::cli
