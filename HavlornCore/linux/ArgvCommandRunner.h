// CommandRunning through posix_spawn: the argument vector runs as it is (no
// shell, no PATH search), with standard input from /dev/null and its output
// collected. The child gets the caller's environment.
// Thread-safe: each run() spawns and reaps its own child.
#pragma once

#include "HavlornCore/CommandRunning.h"

namespace havlorn {

class ArgvCommandRunner final : public CommandRunning {
  public:
    CommandResult run(const std::vector<std::string>& argv) override;
};

} // namespace havlorn
