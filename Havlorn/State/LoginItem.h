// Launch at login through an XDG autostart entry:
// $XDG_CONFIG_HOME/autostart/app.havlorn.Havlorn.desktop, written whole and
// atomically, whose Exec= is this executable (quoted) with --login-item and
// whose TryExec= names the same file, so an entry left behind by a deleted
// build starts nothing. It counts as enabled while the file is ours (its
// program is this executable, by path or as the same file) and not
// Hidden=true. An entry under our name that starts another program (another
// copy: a build tree, an older install) is no entry of ours: Settings says
// so, and switching on replaces it.
// Thread-safety: each call reads or writes the file system on the caller's thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace havlorn {

class LoginItem {
  public:
    static constexpr const char* fileName = "app.havlorn.Havlorn.desktop";
    static constexpr const char* loginArgument = "--login-item";

    LoginItem(std::filesystem::path configHome, std::filesystem::path executable);

    std::filesystem::path entryPath() const { return configHome_ / "autostart" / fileName; }
    const std::filesystem::path& executable() const { return executable_; }

    bool enabled() const;

    // The program a visible entry under our name starts instead of this one.
    struct OtherCopy {
        std::filesystem::path program;
        bool present = true; // false: nothing is there any more, so nothing starts
        bool operator==(const OtherCopy&) const = default;
    };
    std::optional<OtherCopy> otherCopy() const;
    // The short line Settings shows under the switch.
    static std::string note(const OtherCopy& other);
    // Writes (on) or removes (off, only our own entry) the file. Returns the
    // reason when that failed, with the system's error text.
    std::optional<std::string> setEnabled(bool on);

    // The entry's text for an executable; nullopt when the path cannot be
    // written in an entry (a control character or '%').
    static std::optional<std::string> entryText(const std::filesystem::path& executable);
    // Exec quoting: the whole word in double quotes, \" \` \$ \\ inside,
    // then the key-file escape of each backslash.
    static std::string quoteExecWord(const std::string& word);

  private:
    // The program a visible entry starts, if any.
    std::optional<std::string> entryProgram() const;
    bool isThisExecutable(const std::string& program) const;

    std::filesystem::path configHome_;
    std::filesystem::path executable_;
};

} // namespace havlorn
