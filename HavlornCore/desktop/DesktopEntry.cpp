/*
 * Parses desktop entry files into DesktopEntry values and works out which localized keys suit the
 * user. read() fetches the bounded bytes and parse() does the rest: groupKeys() checks the syntax
 * and collects the raw key texts, then small typed readers pick out strings, localized strings,
 * booleans and lists. Values stay escaped in the map and are unescaped only when a reader takes
 * them, because lists must be split first. languages() supplies the preference order that
 * localeString() walks, with localeVariants() widening each language.
 */
#include "HavlornCore/desktop/DesktopEntry.h"

#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/shared-files/LockedFile.h"

#include <algorithm>
#include <map>

namespace havlorn {
namespace {

constexpr std::string_view kGroup = "Desktop Entry";

bool isSpace(char c) { return c == ' ' || c == '\t'; }

std::string_view trimLeft(std::string_view s) {
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    return s;
}

std::string_view trimRight(std::string_view s) {
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// The group's keys as written ("Name", "Name[de]"), the last value of each
// winning, as the key-file parser keeps them.
using Keys = std::map<std::string, std::string, std::less<>>;

// One bad line refuses the whole file, whichever group it stands in. A file with only comments or
// blank lines is refused as well, but a group without keys gives an empty map.
std::optional<Keys> groupKeys(std::string_view text) {
    Keys keys;
    bool sawGroup = false;
    bool inGroup = false;
    for (std::string_view line : text::lines(text)) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trimLeft(line);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            const auto close = line.find(']');
            // Only blanks may follow the bracket: "[Desktop Entry] x" refuses the file.
            if (close == std::string_view::npos || !trimRight(line.substr(close + 1)).empty())
                return std::nullopt;
            const std::string_view group = line.substr(1, close - 1);
            // The desktop-entry format and the desktop's parser want this group first.
            if (!sawGroup && group != kGroup) return std::nullopt;
            sawGroup = true;
            // A repeated main group switches collecting on again, so its keys merge with the
            // earlier ones.
            inGroup = group == kGroup;
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string_view::npos || !sawGroup) return std::nullopt;
        std::string_view key = trimRight(line.substr(0, eq));
        if (key.empty()) return std::nullopt;
        // Placed after the checks, so lines of other groups must still be well formed though their
        // keys are dropped.
        if (!inGroup) continue;
        // Blanks around '=' go, so "Name = X" stores "X"; blanks at the end of the value stay, and
        // readers that mind them trim for themselves.
        keys[std::string(key)] = std::string(trimLeft(line.substr(eq + 1)));
    }
    if (!sawGroup) return std::nullopt;
    return keys;
}

// Returns the still-escaped text, owned by the map; null means the key is absent, while "Name="
// gives an empty string.
const std::string* raw(const Keys& keys, std::string_view key, std::string_view locale = {}) {
    auto it = locale.empty() ? keys.find(key) : keys.find(std::string(key) + "[" + std::string(locale) + "]");
    return it == keys.end() ? nullptr : &it->second;
}

std::optional<std::string> string(const Keys& keys, std::string_view key) {
    if (const auto* v = raw(keys, key)) return DesktopEntry::unescape(*v);
    return std::nullopt;
}

std::optional<std::string> localeString(const Keys& keys, std::string_view key,
                                        const std::vector<std::string>& languages) {
    // All variants of one language come before the next language. For {"de_AT", "fr"} the order is
    // Name[de_AT], Name[de], Name[fr], then plain Name. The first key present wins, even if its
    // value is empty.
    for (const auto& language : languages)
        for (const auto& variant : DesktopEntry::localeVariants(language))
            if (const auto* v = raw(keys, key, variant)) return DesktopEntry::unescape(*v);
    return string(keys, key);
}

// Anything but "true" or "1", a missing key included, counts as false; the match is
// case-sensitive.
bool boolean(const Keys& keys, std::string_view key) {
    const auto* v = raw(keys, key);
    if (!v) return false;
    const std::string_view value = trimRight(*v);
    return value == "true" || value == "1";
}

// A ';'-separated list; "\;" is a ';' inside an element.
std::vector<std::string> list(const Keys& keys, std::string_view key) {
    std::vector<std::string> out;
    const auto* v = raw(keys, key);
    if (!v) return out;
    std::string element;
    for (std::size_t i = 0; i < v->size(); ++i) {
        const char c = (*v)[i];
        // Must be tested before the plain ';' case, and before unescape(), which would leave "\;"
        // as it stands. "a\;b;c" gives "a;b" and "c".
        if (c == '\\' && i + 1 < v->size() && (*v)[i + 1] == ';') {
            element += ';';
            ++i;
        } else if (c == ';') {
            out.push_back(DesktopEntry::unescape(element));
            element.clear();
        } else {
            element += c;
        }
    }
    // The closing ';' is optional: "GNOME;KDE;" and "GNOME;KDE" both give two elements. Only a
    // blank last element is dropped; an empty one between two separators is kept.
    if (!trimRight(element).empty()) out.push_back(DesktopEntry::unescape(element));
    return out;
}

} // namespace

std::string DesktopEntry::unescape(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // A lone backslash at the very end has no partner and is copied as it is.
        if (raw[i] != '\\' || i + 1 == raw.size()) {
            out += raw[i];
            continue;
        }
        switch (raw[i + 1]) {
        case 's':
            out += ' ';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case '\\':
            out += '\\';
            break;
        default:
            // Exec's own escapes (\" \` \$) pass through to the word splitter.
            out += '\\';
            // Keeping both characters matters for Exec: \" must still reach the word splitter as
            // an escaped quote.
            out += raw[i + 1];
        }
        // Skips the second character of the pair, so the second half of "\\" cannot start another
        // escape: "\\n" becomes a backslash and an 'n', not a line break.
        ++i;
    }
    return out;
}

std::optional<DesktopEntry> DesktopEntry::parse(std::string_view text,
                                                const std::vector<std::string>& languages) {
    const auto keys = groupKeys(text);
    if (!keys) return std::nullopt;
    DesktopEntry e;
    // A missing Type does not refuse the entry; the caller sees an empty string and decides.
    e.type = string(*keys, "Type").value_or("");
    e.name = localeString(*keys, "Name", languages);
    e.genericName = localeString(*keys, "GenericName", languages);
    e.icon = localeString(*keys, "Icon", languages);
    e.exec = string(*keys, "Exec");
    e.tryExec = string(*keys, "TryExec");
    e.hidden = boolean(*keys, "Hidden");
    e.noDisplay = boolean(*keys, "NoDisplay");
    e.startupWMClass = string(*keys, "StartupWMClass");
    e.xFlatpak = string(*keys, "X-Flatpak");
    e.xSnapInstanceName = string(*keys, "X-SnapInstanceName");
    e.xAppImageVersion = string(*keys, "X-AppImage-Version");
    e.onlyShowIn = list(*keys, "OnlyShowIn");
    return e;
}

std::optional<DesktopEntry> DesktopEntry::read(const std::filesystem::path& file,
                                               const std::vector<std::string>& languages) {
    // Installed entries are often links (Flatpak's exports are), so they are followed.
    const auto bytes = readBoundedFile(file, maxFileSize, /*followLinks=*/true);
    if (!bytes) return std::nullopt;
    return parse(*bytes, languages);
}

std::vector<std::string> DesktopEntry::languages(const folders::EnvLookup& env) {
    std::vector<std::string> out;
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const auto value = env(name);
        // An empty variable counts as unset, and the search moves on to the next one.
        if (!value || value->empty()) continue;
        std::size_t start = 0;
        // The "<=" admits one last empty piece after a trailing ':', which is then dropped; start
        // becomes size + 1 after the final piece and ends the loop.
        while (start <= value->size()) {
            std::size_t end = value->find(':', start);
            if (end == std::string::npos) end = value->size();
            std::string one = value->substr(start, end - start);
            // "C.UTF-8" is dropped along with "C" and "POSIX", as none of them names a language.
            if (!one.empty() && one != "C" && one != "POSIX" && !one.starts_with("C."))
                out.push_back(std::move(one));
            start = end + 1;
        }
        // The first non-empty variable decides alone, even if nothing in it survived: LANGUAGE=C
        // with LANG=de_DE gives an empty list, so plain keys are used.
        break;
    }
    return out;
}

// "de_AT.UTF-8@euro" gives "de_AT@euro", "de_AT", "de@euro" and "de". The cuts run from the right:
// the modifier must be taken before the text is cut at the dot, or it would be lost with the
// encoding.
std::vector<std::string> DesktopEntry::localeVariants(std::string_view language) {
    std::string_view modifier;
    if (const auto at = language.find('@'); at != std::string_view::npos) {
        modifier = language.substr(at + 1);
        language = language.substr(0, at);
    }
    if (const auto dot = language.find('.'); dot != std::string_view::npos)
        language = language.substr(0, dot);
    std::string_view country;
    if (const auto underscore = language.find('_'); underscore != std::string_view::npos) {
        country = language.substr(underscore + 1);
        language = language.substr(0, underscore);
    }
    std::vector<std::string> out;
    // Text with no language part, such as "_AT" or "@euro", yields no variants.
    if (language.empty()) return out;
    const std::string lang(language);
    if (!country.empty() && !modifier.empty())
        out.push_back(lang + "_" + std::string(country) + "@" + std::string(modifier));
    if (!country.empty()) out.push_back(lang + "_" + std::string(country));
    if (!modifier.empty()) out.push_back(lang + "@" + std::string(modifier));
    out.push_back(lang);
    return out;
}

} // namespace havlorn
