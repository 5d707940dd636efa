// A plan's command steps as a bash script the user reads and runs in a
// terminal: cleanup-yyyy-MM-dd-HHmmss.sh (0700) in <app-support>/cleanup/
// (0700). Nothing runs until Return is pressed; each step prints its label
// and goes on when it fails; steps of a project run in its folder through
// /usr/bin/env -C; moves to the Trash and copy-only commands are comments.
// Texts are printed with printf '%s', never as a format.
// Callers: the storage window (write, open) and Copy Script (render).
// Thread-safe: pure functions and independent system calls.
#pragma once

#include "HavlornCore/cleanup/CleanupPlan.h"
#include "HavlornLogic/foundation/Time.h"

#include <string>
#include <vector>

namespace havlorn {

// Opens a script in the user's terminal emulator.
class TerminalService {
  public:
    virtual ~TerminalService() = default;
    // True when the terminal started and had not failed one second later.
    virtual bool open(const std::string& scriptPath) = 0;
};

// Starts `program` followed by "./<script name>", in a session of its own,
// from the script's folder; a detached waiter reaps it.
class SystemTerminal : public TerminalService {
  public:
    explicit SystemTerminal(std::vector<std::string> program = {"/usr/bin/x-terminal-emulator", "-e"})
        : program_(std::move(program)) {}
    bool open(const std::string& scriptPath) override;
    // The program alone (no arguments, never a shell), started in `folder`
    // in a session of its own and reaped by the same waiter. False when it
    // is missing or could not be started; does not wait for it.
    bool openFolder(const std::string& folder);

  private:
    std::vector<std::string> program_;
};

namespace CleanupScript {

// timeZone: an IANA zone name for the header date; empty: the system's.
std::string render(const CleanupPlan& plan, Timestamp now, const std::string& timeZone = "");
// "cleanup-" + now as yyyy-MM-dd-HHmmss in the system's zone + ".sh".
std::string fileName(Timestamp now);
// Writes the script (replacing one of the same name) and returns its path.
// Throws HavlornError when the folder or file cannot be written.
std::string write(const CleanupPlan& plan, const std::string& directory, Timestamp now);
bool openInTerminal(const std::string& scriptPath, TerminalService& terminal);

} // namespace CleanupScript
} // namespace havlorn
