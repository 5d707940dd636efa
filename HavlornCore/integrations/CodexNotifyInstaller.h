// Makes Codex run the command-line tool's `notify` when a turn finishes, by
// putting a top-level `notify` line (with a comment line above it) at the top
// of Codex's config.toml. The file is edited as text, never rewritten from
// what was parsed, so everything else keeps its bytes; toml++ reads it
// before (a top-level notify already there) and after (the result must read
// back with Havlorn's array as its notify). Like the Claude Code installer
// it previews a line diff, keeps a backup and a metadata record, and on
// removal restores the former bytes while the file is unchanged, else takes
// out only its own lines. It refuses a file that already names a notify
// program of its own, a file that is not valid UTF-8 or not valid TOML, and
// an edit whose result would not read back.
// Called by the integration settings and the application state.
// Thread-safe: a plain value; every call reads the file afresh.
#pragma once

#include "HavlornCore/integrations/HookInstaller.h"
#include "HavlornLogic/foundation/Error.h"
#include "HavlornLogic/foundation/Folders.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace havlorn {

class CodexNotifyInstaller {
  public:
    class InstallError : public HavlornError {
      public:
        enum class Kind { otherNotify, notUTF8, notTOML, wouldBreak };
        static InstallError otherNotify(std::string line);
        static InstallError notUTF8();
        static InstallError notTOML();
        static InstallError wouldBreak();
        Kind kind() const noexcept { return kind_; }
        // The blocking notify line, trimmed (otherNotify only).
        const std::string& line() const noexcept { return line_; }
        static std::string message(Kind kind);
        std::string message() const { return message(kind_); }
        bool operator==(const InstallError& other) const {
            return kind_ == other.kind_ && line_ == other.line_;
        }

      private:
        InstallError(Kind kind, std::string line);
        Kind kind_;
        std::string line_;
    };

    // The tail of the notify array: "notify", "--agent", "codex".
    static constexpr std::string_view marker = "\"notify\", \"--agent\", \"codex\"";
    static constexpr std::string_view comment = "# Added by Havlorn: tells Havlorn when a Codex turn "
                                                "finishes. Remove it in Havlorn > Settings > Alerts.";

    CodexNotifyInstaller(std::filesystem::path configURL, std::string cliPath);

    // CODEX_HOME/config.toml when that is set and not empty, else
    // ~/.codex/config.toml.
    static std::filesystem::path
    defaultConfigURL(const folders::EnvLookup& env = folders::processEnvironment());

    const std::filesystem::path& configURL() const { return configURL_; }
    const std::string& cliPath() const { return cliPath_; }

    // notify = ["<path>", "notify", "--agent", "codex"]. Codex runs the array
    // without a shell, so the path gets TOML basic-string escaping only.
    std::string line() const;

    std::filesystem::path backupURL() const;
    std::filesystem::path metadataURL() const;

    bool isInstalled() const;

    // Throws InstallError (otherNotify, notUTF8, notTOML, wouldBreak) or
    // HavlornError for a file that exists but cannot be read.
    HookInstaller::Preview preview() const;
    void install() const;
    HookInstaller::RemovalResult remove() const;

    // The trimmed line of a top-level notify key (a dotted notify.x too), if
    // any; none for a text that is not valid TOML.
    static std::optional<std::string> existingNotify(std::string_view text);
    // The text with the comment and notify lines on top; throws notTOML,
    // otherNotify or wouldBreak.
    std::string insertingNotify(std::string_view text) const;

  private:
    std::filesystem::path configURL_;
    std::string cliPath_;
};

} // namespace havlorn
