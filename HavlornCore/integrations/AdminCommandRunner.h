// Runs one command with administrator rights after the system has asked the
// user for a password. CLIInstaller hands it argument vectors (never a shell
// line) when the link folder needs an administrator; the Linux implementation
// is PkexecRunner, tests use a fake.
// Thread-safety: run() blocks its caller until the command (and the password
// prompt) ends; implementations hold no shared state.
#pragma once

#include <string>
#include <vector>

namespace havlorn {

class AdminCommandRunner {
  public:
    virtual ~AdminCommandRunner() = default;

    // Runs argv (argv[0] an absolute program path) as the administrator and
    // waits for it. Returns its exit status; 126 and 127 mean the prompt was
    // dismissed or the authorization refused; -1 means the command could not
    // be started or ended by a signal.
    virtual int run(const std::vector<std::string>& argv) = 0;
};

} // namespace havlorn
