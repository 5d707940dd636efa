// CommandRunning on a real child process (ProcessGroupChild): the argument
// vector runs as it is, in a process group of its own, standard input
// /dev/null. Its environment is this process's with the options' variables
// over it, and PATH (the options', else this process's) gets the program's
// own folder put in front (tools find their siblings, as a version manager's
// shims expect).
// Past the time limit the group gets SIGTERM, SIGKILL a second later, and is
// reaped; a stop request on the options' token does the same at once.
// After the program exits the output is read for at most one more
// second: when a process it left behind still holds the pipe, the output is
// empty and the status still counts.
// Thread-safe: each run() owns its own child.
#pragma once

#include "HavlornCore/system/CommandRunning.h"

namespace havlorn {

class SystemCommandRunner final : public CommandRunning {
  public:
    static constexpr std::size_t outputLimit = 1 << 20;

    using CommandRunning::run;
    CommandResult run(const std::vector<std::string>& argv, const CommandOptions& options) override;
};

} // namespace havlorn
