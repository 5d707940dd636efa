// Runs one program from an argument vector and waits for it: the project's one
// command-runner interface. Engines that start system programs (the helper
// client's systemctl through pkexec, among others) take it as a parameter;
// ArgvCommandRunner (linux/) is the system implementation, tests use a fake.
// Never a shell: argv[0] is an absolute program path, every other element one
// argument.
// Thread-safety: run() blocks its caller; implementations hold no shared state.
#pragma once

#include <string>
#include <vector>

namespace havlorn {

struct CommandResult {
    // The exit status; -1 when the program could not be started or was ended
    // by a signal.
    int status = -1;
    // Standard output and standard error together, cut at 64 KiB.
    std::string output;
};

class CommandRunning {
  public:
    virtual ~CommandRunning() = default;
    virtual CommandResult run(const std::vector<std::string>& argv) = 0;
};

} // namespace havlorn
