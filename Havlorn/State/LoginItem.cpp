/*
 * Manages the desktop autostart entry that starts this program at login. The entry file is the
 * only record of the setting: each check reads it back, takes the first word of its Exec line and
 * compares that with this executable. An entry that starts another copy therefore counts as not
 * enabled and is reported separately. Switching on writes a whole new entry, while switching off
 * removes only an entry that starts this program.
 */
#include "Havlorn/State/LoginItem.h"

#include "HavlornCore/desktop/DesktopEntry.h"
#include "HavlornCore/desktop/DesktopExec.h"
#include "HavlornLogic/foundation/Error.h"
#include "HavlornLogic/shared-files/LockedFile.h"

#include <cerrno>
#include <cstring>
#include <system_error>
#include <unistd.h>

namespace havlorn {

namespace {

// Key-file string escaping: a backslash doubled (the reader turns \\ back).
std::string escapeString(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\') out += '\\';
        out += c;
    }
    return out;
}

} // namespace

LoginItem::LoginItem(std::filesystem::path configHome, std::filesystem::path executable)
    : configHome_(std::move(configHome)), executable_(std::move(executable)) {}

// Escapes twice, first for the Exec quoting and then for the key-file string. The word a$b becomes
// "a\$b" in the loop, and escapeString() doubles the backslash to give "a\\$b".
std::string LoginItem::quoteExecWord(const std::string& word) {
    std::string quoted = "\"";
    for (const char c : word) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return escapeString(quoted);
}

std::optional<std::string> LoginItem::entryText(const std::filesystem::path& executable) {
    const std::string path = executable.string();
    // Readers disagree on '%' inside a quoted word; no program path needs it.
    for (const unsigned char c : path)
        if (c < 0x20 || c == 0x7f || c == '%') return std::nullopt;
    std::string text = "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Name=Havlorn\n";
    text += "Exec=" + quoteExecWord(path) + " " + loginArgument + "\n";
    text += "TryExec=" + escapeString(path) + "\n";
    text += "Icon=app.havlorn.Havlorn\n";
    text += "X-GNOME-Autostart-enabled=true\n";
    return text;
}

std::optional<std::string> LoginItem::entryProgram() const {
    const auto entry = DesktopEntry::read(entryPath(), {});
    // A hidden entry counts as no entry, and so does one without an Exec line or, below, one whose
    // first word is missing or empty.
    if (!entry || entry->hidden || !entry->exec) return std::nullopt;
    const auto words = desktopexec::split(*entry->exec);
    if (!words || words->empty() || words->front().empty()) return std::nullopt;
    return words->front();
}

bool LoginItem::isThisExecutable(const std::string& program) const {
    if (program == executable_.string()) return true;
    // A link to this program (an installed name in a bin folder) starts it too.
    std::error_code ec;
    // An error in the comparison counts as a different program.
    return std::filesystem::equivalent(program, executable_, ec) && !ec;
}

bool LoginItem::enabled() const {
    const auto program = entryProgram();
    return program && isThisExecutable(*program);
}

std::optional<LoginItem::OtherCopy> LoginItem::otherCopy() const {
    const auto program = entryProgram();
    if (!program || isThisExecutable(*program)) return std::nullopt;
    std::error_code ec;
    return OtherCopy{*program, std::filesystem::exists(*program, ec)};
}

std::string LoginItem::note(const OtherCopy& other) {
    if (!other.present)
        return "The login entry names a copy that is gone, so nothing starts: " + other.program.string();
    return "Another copy starts at login: " + other.program.string();
}

// Returns nothing on success and the reason as text on failure.
std::optional<std::string> LoginItem::setEnabled(bool on) {
    const auto path = entryPath();
    if (!on) {
        if (!enabled()) return std::nullopt; // not ours, or nothing there
        // An entry that vanished after the check is already off, so ENOENT is not a failure.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::strerror(errno);
        return std::nullopt;
    }
    const auto text = entryText(executable_);
    if (!text) return "the program's path cannot be written in an autostart entry";
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return ec.message();
    try {
        // Replaces whatever entry is there, including one that starts another copy.
        atomicWrite(path, *text);
    } catch (const HavlornError& e) {
        if (e.errnoValue() != 0) return std::strerror(e.errnoValue());
        return e.what();
    }
    return std::nullopt;
}

} // namespace havlorn
