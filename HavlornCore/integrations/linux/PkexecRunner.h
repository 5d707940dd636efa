// AdminCommandRunner through polkit's pkexec: `pkexec ARGV...`, which asks
// for the administrator password through the desktop's polkit agent (or on
// the terminal) and then runs the argument vector as root, no shell between.
// Created by the integration settings for CLIInstaller's administrator path.
// Thread-safe: run() spawns and waits for its own child.
#pragma once

#include "HavlornCore/integrations/AdminCommandRunner.h"

#include <string>

namespace havlorn {

class PkexecRunner : public AdminCommandRunner {
  public:
    // The program path is a parameter so tests can stand in for pkexec.
    explicit PkexecRunner(std::string pkexecPath = "/usr/bin/pkexec");

    int run(const std::vector<std::string>& argv) override;

  private:
    std::string pkexecPath_;
};

} // namespace havlorn
