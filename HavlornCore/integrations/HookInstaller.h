// Adds to Claude Code's settings file the hooks that make the agent run the
// command-line tool (`notify` on "Stop" and "Notification", `reap` on
// "SessionEnd", which records the session and goes on in the background),
// previews the change as a line diff, and takes it out again: byte for byte
// from the backup while the file is unchanged since install, else only this
// installer's own entries. The file is changed as text: only the bytes of
// Havlorn's entries are added or taken out, and every other byte of the
// user's file stays. Called by the integration settings (preview, install,
// remove) and by the application state (isInstalled). Also owns what the
// Codex installer shares: RemovalResult and the line diff.
// Thread-safe: a plain value; every call reads the file afresh and replaces
// it whole by an atomic rename, without a lock.
#pragma once

#include "HavlornCore/integrations/JsonText.h"
#include "HavlornLogic/foundation/Error.h"
#include "HavlornLogic/foundation/Folders.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn {

class HookInstaller {
  public:
    enum class Purpose { reapOnSessionEnd, notify };

    enum class RemovalResult { restoredOriginal, removedEntryOnly, notInstalled };

    class HookError : public HavlornError {
      public:
        enum class Kind { invalidJSON, notAnObject };
        explicit HookError(Kind kind);
        Kind kind() const noexcept { return kind_; }
        static std::string message(Kind kind);
        std::string message() const { return message(kind_); }

      private:
        Kind kind_;
    };

    struct Preview {
        std::string before;
        std::string after;
        std::string diff;
    };

    static constexpr std::string_view marker = "reap --session $PPID --after-exit";
    static constexpr std::string_view notifyMarker = "notify --agent claude-code";
    static constexpr int timeout = 2;
    static constexpr int notifyTimeout = 5;

    HookInstaller(std::filesystem::path settingsURL, std::string cliPath, Purpose purpose);

    // CLAUDE_CONFIG_DIR/settings.json when that is set and not empty, else
    // ~/.claude/settings.json.
    static std::filesystem::path
    defaultSettingsURL(const folders::EnvLookup& env = folders::processEnvironment());

    const std::filesystem::path& settingsURL() const { return settingsURL_; }
    const std::string& cliPath() const { return cliPath_; }
    Purpose purpose() const { return purpose_; }

    // The hook's shell command; the tool's path is shell-quoted, "$PPID" is
    // left for the agent's shell.
    std::string command() const;
    std::string_view entryMarker() const;
    std::vector<std::string> events() const;
    int hookTimeout() const;

    std::filesystem::path backupURL() const;
    std::filesystem::path metadataURL() const;

    // The file reads as UTF-8 and holds entryMarker anywhere.
    bool isInstalled() const;

    // Throws HookError for a file that is not a JSON object, HavlornError for
    // a file that exists but cannot be read.
    Preview preview() const;

    // When already installed, only brings this installer's entries to the
    // current command (an older one detached before recording the session).
    // Throws HookError or HavlornError; the settings file is changed only by
    // the last step.
    void install() const;

    RemovalResult remove() const;

    // The line diff both installers preview: "  " kept, "+ " added, "- "
    // removed; an added line comes before a removed one at equal scores.
    static std::string diff(std::string_view before, std::string_view after);

  private:
    Json entry() const;
    bool isOurs(const JsonText& text, JsonText::Range hook) const;
    std::string addingEntries(const std::optional<std::string>& bytes) const;
    void updateCommands() const;

    std::filesystem::path settingsURL_;
    std::string cliPath_;
    Purpose purpose_;
};

} // namespace havlorn
