// Runs one program from an argument vector and waits for it: the project's one
// command-runner interface. Engines that start system programs (the helper
// client's systemctl through pkexec, the tool locator's login shell and the
// tools it asks, the GPU and audio readers' tools, the cleanup dry run) take
// it as a parameter; SystemCommandRunner (beside this file) is the system
// implementation, tests use a fake.
// Never a shell of its own: argv[0] is an absolute program path, every other
// element one argument. Standard input is /dev/null.
// Thread-safety: run() blocks its caller; implementations hold no shared state.
#pragma once

#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace havlorn {

struct CommandOptions {
    // Seconds; past it the program's process group gets SIGTERM, SIGKILL a
    // second later, and the run counts as failed. None: wait for the end.
    std::optional<double> timeout;
    // Where the program starts; none: this process's working folder.
    std::optional<std::string> workingDirectory;
    // Standard error joins the output; otherwise it goes to /dev/null.
    bool mergeStandardError = true;
    // Variables set for the program over this process's environment.
    std::map<std::string, std::string> environment;
    // When stop is requested the program's group is ended as at its time
    // limit and the run counts as failed (the application's quit).
    std::stop_token stop;
};

struct CommandResult {
    // The exit status; -1 when the program could not be started, was ended by
    // a signal, ran past its time limit, or its status could not be known.
    int status = -1;
    // What the program wrote (standard error too when merged), cut at 1 MiB.
    std::string output;
};

class CommandRunning {
  public:
    virtual ~CommandRunning() = default;
    virtual CommandResult run(const std::vector<std::string>& argv, const CommandOptions& options) = 0;
    CommandResult run(const std::vector<std::string>& argv) { return run(argv, CommandOptions{}); }
};

} // namespace havlorn
