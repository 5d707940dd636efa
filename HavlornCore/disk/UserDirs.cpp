/*
 * Turns the text of user-dirs.dirs into one optional path per XDG folder. read fetches the file
 * within a size limit and hands its text to parse, which looks up each line's name in one key
 * table, has folderOf decode the value, and fills the result through the table's member pointers.
 * Until the end a key is in one of three states: no usable line, disabled, or a path. Only the
 * first takes the default.
 */
#include "HavlornCore/disk/UserDirs.h"
#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/shared-files/LockedFile.h"

#include <array>

namespace havlorn {
namespace {

struct Key {
    std::string_view name;
    std::string_view fallback;
    std::optional<std::string> UserDirs::*field;
};

// parse keeps its findings in an array indexed like this one, so a new folder needs only a row
// here and its field in UserDirs.
const std::array<Key, 8> keys = {{
    {"XDG_DESKTOP_DIR", "Desktop", &UserDirs::desktop},
    {"XDG_DOCUMENTS_DIR", "Documents", &UserDirs::documents},
    {"XDG_DOWNLOAD_DIR", "Downloads", &UserDirs::download},
    {"XDG_MUSIC_DIR", "Music", &UserDirs::music},
    {"XDG_PICTURES_DIR", "Pictures", &UserDirs::pictures},
    {"XDG_VIDEOS_DIR", "Videos", &UserDirs::videos},
    {"XDG_TEMPLATES_DIR", "Templates", &UserDirs::templates},
    {"XDG_PUBLICSHARE_DIR", "Public", &UserDirs::publicShare},
}};

std::string join(const std::string& home, std::string_view rest) {
    std::string out = home;
    // The check keeps a home of "/" from giving "//Desktop".
    if (out.empty() || out.back() != '/') out += '/';
    out += rest;
    return out;
}

std::string withoutTrailingSlashes(std::string s) {
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

// The folder a value names, "" for the home itself (disabled), nullopt when
// the value does not count.
std::optional<std::string> folderOf(std::string_view raw, const std::string& home) {
    raw = text::trimBlanks(raw);
    if (raw.size() < 2 || raw.front() != '"') return std::nullopt;
    // Shell-style double quotes: a backslash takes the next character as is.
    std::string value;
    bool closed = false;
    for (std::size_t i = 1; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '\\' && i + 1 < raw.size()) {
            value += raw[++i];
        } else if (c == '"') {
            // The closing quote must end the value: "$HOME/a" followed by more text is refused
            // whole, not cut at the quote.
            closed = i + 1 == raw.size();
            break;
        } else {
            value += c;
        }
    }
    if (!closed) return std::nullopt;
    std::string path;
    if (value == "$HOME")
        path = home;
    else if (value.rfind("$HOME/", 0) == 0)
        path = join(home, std::string_view(value).substr(6));
    else if (!value.empty() && value[0] == '/')
        path = value;
    else
        return std::nullopt;
    // Both sides lose their trailing slashes before they are compared, so "$HOME/" counts as the
    // home itself and disables the folder, just as "$HOME" does.
    path = withoutTrailingSlashes(path);
    return path == withoutTrailingSlashes(home) ? std::string() : path;
}

} // namespace

UserDirs UserDirs::parse(std::string_view text, const std::string& home) {
    // The outer optional says whether a usable line was seen, the inner one holds its folder or
    // nothing when disabled.
    std::array<std::optional<std::optional<std::string>>, keys.size()> found;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text::trimBlanks(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == '#') continue;
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view name = text::trimBlanks(line.substr(0, eq));
        for (std::size_t k = 0; k < keys.size(); ++k) {
            if (keys[k].name != name) continue;
            // The last usable line for a key wins, and an unusable one leaves an earlier result in
            // place. The conditional yields an inner optional, so a disabled folder is stored as
            // seen but empty; assigning a bare nullopt would clear the outer one and bring the
            // default back.
            if (auto folder = folderOf(line.substr(eq + 1), home))
                found[k] = folder->empty() ? std::nullopt : std::optional<std::string>(*folder);
        }
    }
    UserDirs dirs;
    for (std::size_t k = 0; k < keys.size(); ++k)
        dirs.*(keys[k].field) = found[k] ? *found[k] : std::optional<std::string>(join(home, keys[k].fallback));
    return dirs;
}

UserDirs UserDirs::read(const std::string& home, const std::string& configHome) {
    // Bounded and regular files only: a FIFO here would hold the scan's thread,
    // and quit waits for that thread.
    constexpr std::size_t limit = 64 * 1024;
    const auto text = readBoundedFile(configHome + "/user-dirs.dirs", limit, /*followLinks=*/true);
    return parse(text.value_or(std::string()), home);
}

} // namespace havlorn
