/*
 * Finds the user's startup files, works out which program each one runs, and switches them off and
 * on by renaming. scan() passes each directory entry through item(), which filters it, parses it
 * by kind and sets its flags; the resulting items are what disable() and enable() take. Since an
 * item is a snapshot that may be old by then, both actions go through checkScope() before they
 * touch anything. The parsing helpers are shared with the static functions, so other callers read
 * a file by the same rules. The service manager is optional and is consulted for units only.
 */
#include "HavlornCore/launchagents/LaunchAgentScanner.h"
#include "HavlornLogic/foundation/Text.h"

#include "HavlornCore/desktop/DesktopEntry.h"
#include "HavlornCore/desktop/DesktopExec.h"
#include "HavlornLogic/foundation/Folders.h"
#include "HavlornLogic/shared-files/LockedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace havlorn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSuffix = LaunchAgentScanner::disabledSuffix;

// The first value of `key` in `section` of a unit file after the last empty
// one: later ExecStart= lines add commands and an empty one resets the list.
std::optional<std::string> unitValue(std::string_view text, std::string_view section, std::string_view key) {
    std::optional<std::string> found;
    bool inSection = false;
    std::string logical;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text::trimBlanks(text.substr(pos, end - pos));
        pos = end + 1;
        // Tested only at the start of a logical line, so a continued value may hold a part that
        // begins with # or ;.
        if (logical.empty() && (line.starts_with('#') || line.starts_with(';'))) continue;
        if (!line.empty() && line.back() == '\\') {
            // The backslash and line break become one space, so "ExecStart=/bin/a \" followed by
            // "--x" reads as one command with an argument.
            logical.append(line.substr(0, line.size() - 1)).append(" ");
            continue;
        }
        logical.append(line);
        std::string_view full = text::trimBlanks(logical);
        if (full.starts_with('[') && full.ends_with(']')) {
            inSection = full.substr(1, full.size() - 2) == section;
        } else if (inSection) {
            const auto eq = full.find('=');
            if (eq != std::string_view::npos && text::trimBlanks(full.substr(0, eq)) == key) {
                std::string value(text::trimBlanks(full.substr(eq + 1)));
                // With /bin/a, an empty value and /bin/b in turn, the result is /bin/b; without
                // the empty one it is /bin/a.
                if (value.empty())
                    found.reset();
                else if (!found)
                    found = value;
            }
        }
        logical.clear();
        if (end == text.size()) break;
    }
    return found;
}

// An autostart entry as the desktop reads it, through the one desktop-entry
// parser: none when the file is no desktop entry or no application.
std::optional<DesktopEntry> autostartEntry(std::string_view text) {
    auto entry = DesktopEntry::parse(text, {});
    // An entry without a Type passes as an application.
    if (!entry || (!entry->type.empty() && entry->type != "Application")) return std::nullopt;
    return entry;
}

std::optional<std::string> programOfEntry(const DesktopEntry& entry) {
    return entry.exec ? desktopexec::program(*entry.exec) : std::nullopt;
}

// Follows symlinks, so a dangling link counts as missing, and so does a path that can't be
// examined.
bool pathExists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

// A bare program name is found on PATH, as the manager and the desktop do.
std::string resolveForStaleness(const std::string& program, const std::string& home) {
    if (program == "~") return home;
    if (program.starts_with("~/")) return home + program.substr(1);
    // Any slash makes it a path, which is not searched for on PATH.
    if (program.find('/') != std::string::npos) return program;
    std::string path = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
    // The fixed folders are added after the PATH of this process, so a program in a standard place
    // is still found when that PATH is short.
    if (const char* env = std::getenv("PATH"); env && *env) path = std::string(env) + ":" + path;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        const std::string dir = path.substr(start, end - start);
        // Empty and relative PATH entries are skipped, since their meaning depends on the working
        // folder.
        if (!dir.empty() && dir.front() == '/' && pathExists(fs::path(dir) / program))
            return (fs::path(dir) / program).string();
        start = end + 1;
    }
    return program; // relative: missing unless it exists in the working folder
}

} // namespace

LaunchAgentScanner::Failure::Failure(ActionError e) : std::runtime_error(message(e)), error(e) {}

std::string LaunchAgentScanner::message(ActionError error) {
    switch (error) {
    case ActionError::outsideUserAgents:
        return "Havlorn only changes your own startup items.";
    case ActionError::alreadyDone:
        return "Nothing to change.";
    case ActionError::renameFailed:
        return "Couldn't rename the file.";
    case ActionError::bootstrapFailed:
        return "The file is back, but systemd didn't start it. It starts at your next login.";
    }
    return "Nothing to change.";
}

LaunchAgentScanner::Folders LaunchAgentScanner::Folders::standard() {
    Folders f;
    const fs::path config = folders::configHome();
    f.units = config / "systemd/user";
    f.autostart = config / "autostart";
    // These folders are only asked whether they hold a given file name, so their order doesn't
    // matter.
    f.vendorUnits = {"/etc/systemd/user",           "/run/systemd/user",
                     "/usr/local/lib/systemd/user", "/usr/local/share/systemd/user",
                     "/usr/lib/systemd/user",       "/lib/systemd/user",
                     "/usr/share/systemd/user"};
    std::string dirs = "/etc/xdg";
    if (const char* env = std::getenv("XDG_CONFIG_DIRS"); env && *env) dirs = env;
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        // Empty and relative entries are dropped: "/etc/xdg::conf" yields only /etc/xdg/autostart.
        if (end > start && dirs[start] == '/')
            f.systemAutostart.emplace_back(fs::path(dirs.substr(start, end - start)) / "autostart");
        start = end + 1;
    }
    return f;
}

LaunchAgentScanner::LaunchAgentScanner(Folders folders, std::shared_ptr<LaunchControl> control,
                                       std::string home)
    : folders_(std::move(folders)), control_(std::move(control)), home_(std::move(home)) {
    // isDevLeftover() builds its prefix as home_ + "/", and a trailing slash here would double it
    // and match nothing. A home of "/" is kept.
    while (home_.size() > 1 && home_.back() == '/')
        home_.pop_back();
}

// With home /home/u, the value -"%h/my tools/run" --fast gives /home/u/my tools/run: the dash is
// skipped, the quotes protect the space, %h expands, and the space after the closing quote ends
// the word.
std::optional<std::string> LaunchAgentScanner::programFromExecStart(std::string_view value,
                                                                    std::string_view home) {
    std::size_t i = 0;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t'))
        ++i;
    // Prefixes may be combined in any order, and all of them are skipped.
    while (i < value.size() && std::string_view("-@:+!").find(value[i]) != std::string_view::npos)
        ++i;
    std::string word;
    char quote = 0;
    for (; i < value.size(); ++i) {
        const char c = value[i];
        if (quote) {
            if (c == quote) {
                // Closing a quote doesn't end the word, so a"b c"d gives ab cd.
                quote = 0;
                continue;
            }
        } else if (c == '"' || c == '\'') {
            quote = c;
            continue;
        } else if (c == ' ' || c == '\t') {
            break;
        }
        // Handled inside and outside quotes, and before the character is added, so an escaped
        // quote neither opens nor closes anything. Apart from n and t, the escaped character
        // stands for itself.
        if (c == '\\' && i + 1 < value.size()) {
            const char n = value[++i];
            switch (n) {
            case 'n':
                word += '\n';
                break;
            case 't':
                word += '\t';
                break;
            default:
                word += n;
                break;
            }
            continue;
        }
        if (c == '%' && i + 1 < value.size()) {
            const char n = value[++i];
            if (n == 'h')
                word += home;
            else if (n == '%')
                word += '%';
            else {
                // Other specifiers stay as written, so a program whose path uses one is looked up
                // with the % text in it.
                word += '%';
                word += n;
            }
            continue;
        }
        word += c;
    }
    // Nothing is left for a blank value, for prefixes alone, or for an empty pair of quotes.
    if (word.empty()) return std::nullopt;
    return word;
}

std::optional<std::string> LaunchAgentScanner::programFromDesktopExec(std::string_view value) {
    return desktopexec::program(DesktopEntry::unescape(value));
}

// Climbs from the program's folder towards home. With home /home/u, the path /home/u/src/app/bin/x
// tests bin, app and src; /home/u itself lacks the prefix "/home/u/", so the climb ends there and
// a .git in home never counts. A path outside home matches only through node_modules.
bool LaunchAgentScanner::isDevLeftover(const std::string& path) const {
    if (path.find("/node_modules/") != std::string::npos) return true;
    fs::path dir = fs::path(path).parent_path();
    const std::string prefix = home_ + "/";
    for (;;) {
        const std::string d = dir.string();
        if (!d.starts_with(prefix)) return false;
        if (d == home_) return false;
        // Mere existence is enough, so the .git file of a linked worktree or submodule counts as
        // well as a folder.
        if (pathExists(dir / ".git")) return true;
        const fs::path up = dir.parent_path();
        if (up == dir) return false;
        dir = up;
    }
}

bool LaunchAgentScanner::overridesSystemEntry(const std::string& label, LaunchAgentItem::Kind kind) const {
    const auto& dirs = kind == LaunchAgentItem::Kind::unit ? folders_.vendorUnits : folders_.systemAutostart;
    for (const auto& d : dirs) {
        struct stat st {};
        // lstat doesn't follow links, so a system entry that is a dangling symlink still counts.
        if (::lstat((d / label).c_str(), &st) == 0) return true;
    }
    return false;
}

// Gives nothing for an entry that must not be listed, which is how scan() filters its folders.
std::optional<LaunchAgentItem> LaunchAgentScanner::item(const fs::path& entry,
                                                        LaunchAgentItem::Kind kind) const {
    const std::string name = entry.filename().string();
    const std::string_view ending = kind == LaunchAgentItem::Kind::unit ? ".service" : ".desktop";
    LaunchAgentItem out;
    out.kind = kind;
    out.url = entry;
    out.isDisabledByHavlorn = name.ends_with(std::string(ending) + std::string(kSuffix));
    // "sync.service.disabled-by-havlorn" gets the label "sync.service", so a switched-off file is
    // checked and sorted under its plain name.
    out.label = out.isDisabledByHavlorn ? name.substr(0, name.size() - kSuffix.size()) : name;
    // Also turns away a file named just ".service" or ".desktop", which has no name before the
    // ending.
    if (!out.label.ends_with(ending) || out.label.size() == ending.size()) return std::nullopt;

    // Only regular, non-empty files: a symlink to /dev/null or an empty file is a mask.
    struct stat st {};
    if (::lstat(entry.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return std::nullopt;
    if (overridesSystemEntry(out.label, kind)) return std::nullopt;
    auto bytes = readBoundedFile(entry, configFileLimit, /*followLinks=*/false);
    if (!bytes) return std::nullopt;

    if (kind == LaunchAgentItem::Kind::unit) {
        // A unit without a usable ExecStart= is still listed, with no program, whereas an
        // autostart file that doesn't parse as an application is dropped.
        if (auto exec = unitValue(*bytes, "Service", "ExecStart"))
            out.program = programFromExecStart(*exec, home_);
    } else {
        const auto entry = autostartEntry(*bytes);
        if (!entry) return std::nullopt;
        out.program = programOfEntry(*entry);
    }
    // The manager is asked last, so only for units that are not switched off. Autostart entries
    // always show as not loaded.
    out.loaded = !out.isDisabledByHavlorn && kind == LaunchAgentItem::Kind::unit && control_ &&
                 control_->isLoaded(out.label);
    // Without a known program both flags stay false: an item is never called stale on a guess.
    if (out.program) {
        const std::string expanded = resolveForStaleness(*out.program, home_);
        out.isStale = !pathExists(expanded);
        out.isDevLeftover = isDevLeftover(expanded);
    }
    return out;
}

std::optional<std::string>
LaunchAgentScanner::programOfFile(std::string_view text, LaunchAgentItem::Kind kind, std::string_view home) {
    if (kind == LaunchAgentItem::Kind::unit) {
        if (auto exec = unitValue(text, "Service", "ExecStart")) return programFromExecStart(*exec, home);
        return std::nullopt;
    }
    const auto entry = autostartEntry(text);
    return entry ? programOfEntry(*entry) : std::nullopt;
}

std::vector<LaunchAgentItem> LaunchAgentScanner::scan() const {
    std::vector<LaunchAgentItem> items;
    for (auto [dir, kind] : {std::pair{folders_.units, LaunchAgentItem::Kind::unit},
                             std::pair{folders_.autostart, LaunchAgentItem::Kind::autostart}}) {
        std::error_code ec;
        // A missing or unreadable folder sets ec and adds no items; the other folder is still
        // scanned.
        fs::directory_iterator it(dir, ec), end;
        for (; !ec && it != end; it.increment(ec))
            if (auto i = item(it->path(), kind)) items.push_back(std::move(*i));
    }
    // An active file and its switched-off copy share a label; when equally stale, the stable sort
    // leaves them in the order the folder gave.
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
        if (a.isStale != b.isStale) return a.isStale;
        return a.label < b.label;
    });
    return items;
}

// Throws outsideUserAgents unless the item sits directly in the user's folder for its kind. Both
// paths are normalised as text, so "." and ".." are collapsed but symlinks are not resolved.
void LaunchAgentScanner::checkScope(const LaunchAgentItem& item) const {
    const auto folder = item.kind == LaunchAgentItem::Kind::unit ? folders_.units : folders_.autostart;
    const std::string parent = item.url.parent_path().lexically_normal().string();
    const std::string own = folder.lexically_normal().string();
    // System locations are refused even when the configured folder itself points there.
    if (folder.empty() || parent != own || parent.starts_with("/etc/") || parent.starts_with("/usr/") ||
        parent.starts_with("/lib/"))
        throw Failure(ActionError::outsideUserAgents);
    // The file itself must still be a plain file of ours, not a mask or an override.
    struct stat st {};
    // A file that has vanished passes this test; the rename then fails and reports renameFailed.
    if (::lstat(item.url.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        throw Failure(ActionError::outsideUserAgents);
    // Looked up afresh, because a system entry of this name may have been installed since the
    // scan.
    if (overridesSystemEntry(item.label, item.kind)) throw Failure(ActionError::outsideUserAgents);
}

namespace {
// rename(2) that never replaces: renameat2 with RENAME_NOREPLACE, or on a
// file system without it link(2) and unlink(2), which refuse an existing
// target as well.
bool renameNoReplace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // These two errors mean that the flag or the call is unsupported. Any other, such as EEXIST
    // for a taken name, is a real failure and must not reach the fallback.
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    // Between link and unlink the file has both names. If the old one can't be removed, the new
    // one is taken back, so a failure leaves the file under its original name.
    if (::unlink(from.c_str()) != 0) {
        ::unlink(to.c_str());
        return false;
    }
    return true;
}
} // namespace

void LaunchAgentScanner::disable(const LaunchAgentItem& item) const {
    checkScope(item);
    if (item.isDisabledByHavlorn) throw Failure(ActionError::alreadyDone);
    const bool unit = item.kind == LaunchAgentItem::Kind::unit;
    const fs::path target = item.url.string() + std::string(kSuffix);
    // An older disabled copy (the agent came back after a disable) is the
    // user's too: refuse before the unit is stopped, and again at the rename.
    if (pathExists(target)) throw Failure(ActionError::renameFailed);
    // Stopped while its file still has the plain name, before the rename and reload take the unit
    // away from the manager.
    if (unit && item.loaded && control_) control_->bootout(item.label);
    if (!renameNoReplace(item.url, target)) throw Failure(ActionError::renameFailed);
    // The manager keeps its earlier view of the unit files until it reloads; autostart entries
    // don't concern it.
    if (unit && control_) control_->reload();
}

void LaunchAgentScanner::enable(const LaunchAgentItem& item) const {
    checkScope(item);
    if (!item.isDisabledByHavlorn) throw Failure(ActionError::alreadyDone);
    const std::string s = item.url.string();
    // Cutting a fixed length relies on the flag checked above, which item() sets only for names
    // that end in the suffix.
    const fs::path restored = s.substr(0, s.size() - kSuffix.size());
    std::error_code ec;
    // Never over a file the user made meanwhile under the plain name.
    if (pathExists(restored)) throw Failure(ActionError::renameFailed);
    fs::rename(item.url, restored, ec);
    if (ec) throw Failure(ActionError::renameFailed);
    // By now the file is back under its plain name and stays there, so bootstrapFailed reports a
    // failed start, not a failed rename. A unit without a manager ends here too, while an
    // autostart entry is finished after the rename.
    if (item.kind == LaunchAgentItem::Kind::unit && (!control_ || !control_->bootstrap(restored)))
        throw Failure(ActionError::bootstrapFailed);
}

} // namespace havlorn
