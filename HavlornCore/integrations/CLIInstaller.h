// Puts a symbolic link named "havlorn" to the command-line tool into a folder
// of commands (by default ~/.local/bin, which Debian's login profile puts on
// PATH), tells whether it is there, and removes it. It only ever replaces a
// link that already points at a copy of the tool, never a foreign file.
// When the folder needs an administrator, it supplies the argument vectors
// that would make and remove the link.
// Called by the integration settings pane and the application state.
// Thread-safe: a plain value; every call looks at the file system afresh.
#pragma once

#include "HavlornLogic/foundation/Error.h"
#include "HavlornLogic/foundation/Folders.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn {

class CLIInstaller {
  public:
    struct State {
        enum class Kind { occupied, notInstalled, installed };
        Kind kind = Kind::notInstalled;
        std::string path; // occupied only: always linkPath

        static State occupied(std::string path) { return {Kind::occupied, std::move(path)}; }
        static State notInstalled() { return {Kind::notInstalled, {}}; }
        static State installed() { return {Kind::installed, {}}; }
        bool operator==(const State&) const = default;
    };

    class InstallError : public HavlornError {
      public:
        enum class Kind { occupied, failed, needsAdmin };
        static InstallError occupied(std::string path);
        static InstallError failed(std::string reason);
        static InstallError needsAdmin();
        Kind kind() const noexcept { return kind_; }
        const std::string& payload() const noexcept { return payload_; }
        std::string message() const { return what(); }
        bool operator==(const InstallError& other) const {
            return kind_ == other.kind_ && payload_ == other.payload_;
        }

      private:
        InstallError(Kind kind, std::string payload, const std::string& message);
        Kind kind_;
        std::string payload_;
    };

    // A link whose destination ends so points at another copy of the tool.
    static constexpr std::string_view otherCopySuffix = "/bin/havlorn";
    // What the pane shows when the administrator run fails or is cancelled.
    static constexpr std::string_view adminCancelledMessage = "Cancelled, nothing changed.";

    // binDirectory absent: ~/.local/bin.
    explicit CLIInstaller(std::string cliPath, std::optional<std::string> binDirectory = std::nullopt,
                          const folders::EnvLookup& env = folders::processEnvironment());

    // The tool that ships beside the application's executable.
    static std::string toolBesideExecutable(const std::filesystem::path& executable);

    const std::string& cliPath() const { return cliPath_; }
    const std::string& linkPath() const { return linkPath_; }

    State state() const;

    // The link's folder is not writable by the user, or is missing and cannot
    // be created by the user (its nearest existing ancestor is a folder the
    // user cannot write). A file in a folder's place is not this: install()
    // then fails with the reason.
    bool needsAdmin() const;

    // Makes linkPath a link to cliPath. A missing folder that the user may
    // create is created (0755); the returned note then says that a new login
    // may be needed before the shell finds the tool on its PATH.
    // Throws InstallError.
    std::optional<std::string> install() const;

    // Removes a link to the tool; nothing at linkPath is no error. Throws
    // InstallError.
    void remove() const;

    // For the administrator path, each an argument vector run without a
    // shell: "/usr/bin/mkdir -p -- DIR" (only while the folder is missing),
    // then "/usr/bin/ln -sfn -- CLI LINK"; and "/usr/bin/rm -f -- LINK".
    std::vector<std::vector<std::string>> adminInstallCommand() const;
    std::vector<std::vector<std::string>> adminRemoveCommand() const;

  private:
    std::string folder() const;

    std::string cliPath_;
    std::string linkPath_;
};

} // namespace havlorn
