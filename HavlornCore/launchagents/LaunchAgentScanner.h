// LaunchAgentScanner: the user's own launch agents, which on this platform
// are regular *.service files in the user's systemd unit folder and XDG
// autostart entries (*.desktop) in the user's autostart folder. It marks the
// forgotten ones (a program that no longer exists, or one inside node_modules
// or a git working tree below home), tells whether the manager runs each unit,
// and switches an agent off and on by renaming its file with the suffix
// ".disabled-by-havlorn" (units are also stopped / started, with a reload).
// Never listed, never changed: masks, symlinks, anything in a subfolder
// (*.wants/, drop-ins), and a file that overrides a vendor unit or a system
// autostart entry of the same name. Called by the launch-agents settings pane.
// Thread-safe: a value; scan and the actions touch only the file system and
// the LaunchControl.
#pragma once

#include "HavlornCore/launchagents/LaunchControl.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace havlorn {

struct LaunchAgentItem {
    enum class Kind { unit, autostart };

    std::filesystem::path url; // as listed, with the suffix when disabled
    std::string label;         // the file name without the suffix: "sync.service", "tool.desktop"
    std::optional<std::string> program;
    bool loaded = false;
    bool isStale = false;
    bool isDevLeftover = false;
    bool isDisabledByHavlorn = false;
    Kind kind = Kind::unit;

    std::string id() const { return url.string(); }
    bool operator==(const LaunchAgentItem&) const = default;
};

class LaunchAgentScanner {
  public:
    static constexpr const char* disabledSuffix = ".disabled-by-havlorn";

    enum class ActionError { outsideUserAgents, alreadyDone, renameFailed, bootstrapFailed };
    struct Failure : std::runtime_error {
        explicit Failure(ActionError e);
        ActionError error;
    };
    static std::string message(ActionError error);

    struct Folders {
        std::filesystem::path units;     // $XDG_CONFIG_HOME/systemd/user
        std::filesystem::path autostart; // $XDG_CONFIG_HOME/autostart
        // Where vendor units and system autostart entries live; a user file
        // of the same name overrides one of them and is left alone.
        std::vector<std::filesystem::path> vendorUnits;
        std::vector<std::filesystem::path> systemAutostart;
        // The user's real folders and the system's.
        static Folders standard();
    };

    LaunchAgentScanner(Folders folders, std::shared_ptr<LaunchControl> control, std::string home);

    // Stale items first, then by label (byte order); never throws.
    std::vector<LaunchAgentItem> scan() const;
    // Throw Failure. Neither replaces a file already under the new name
    // (renameFailed), so an older disabled copy is never lost.
    void disable(const LaunchAgentItem& item) const;
    void enable(const LaunchAgentItem& item) const;

    // The program an ExecStart= value names: its first word with the
    // prefixes -@:+! dropped, systemd quoting undone, %h expanded.
    static std::optional<std::string> programFromExecStart(std::string_view value, std::string_view home);
    // The program of a desktop entry's Exec= value as the file holds it
    // (desktopexec::program after the key-file unescaping).
    static std::optional<std::string> programFromDesktopExec(std::string_view value);
    // The program a unit's or an autostart entry's text runs, read as scan()
    // reads it (the app inventory's launcher folders use the same rules).
    static std::optional<std::string> programOfFile(std::string_view text, LaunchAgentItem::Kind kind,
                                                    std::string_view home);
    // node_modules anywhere, or a folder below home (home itself excluded)
    // that holds ".git".
    bool isDevLeftover(const std::string& expandedPath) const;

  private:
    std::optional<LaunchAgentItem> item(const std::filesystem::path& entry, LaunchAgentItem::Kind kind) const;
    bool overridesSystemEntry(const std::string& label, LaunchAgentItem::Kind kind) const;
    void checkScope(const LaunchAgentItem& item) const;

    Folders folders_;
    std::shared_ptr<LaunchControl> control_;
    std::string home_;
};

} // namespace havlorn
