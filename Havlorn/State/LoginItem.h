// Launch at login through an XDG autostart entry:
// $XDG_CONFIG_HOME/autostart/app.havlorn.Havlorn.desktop, written whole and
// atomically, whose Exec= is this executable (quoted) with --login-item and
// whose TryExec= names the same file, so an entry left behind by a deleted
// build starts nothing. It counts as enabled while the file is ours (its
// program is this executable) and not Hidden=true.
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
    std::filesystem::path configHome_;
    std::filesystem::path executable_;
};

} // namespace havlorn
