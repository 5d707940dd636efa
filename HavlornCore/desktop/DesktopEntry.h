// One desktop entry (*.desktop) as the app inventory and the per-app usage
// sampler need it: the [Desktop Entry] group's keys as plain fields, Name and
// GenericName in the user's language. Reading follows links but takes only a
// regular file of at most 1,048,575 bytes, opened O_NONBLOCK|O_NOCTTY so a
// FIFO or a device behind a link never blocks or becomes a terminal. A file
// the desktop's key-file parser would refuse (no [Desktop Entry] group first,
// a line that is neither a group, a key nor a comment) reads as nothing.
// Thread-safe: values and pure functions.
#pragma once

#include "HavlornLogic/foundation/Folders.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn {

struct DesktopEntry {
    // Values are key-file unescaped (\s \n \t \r \\); Exec and TryExec keep
    // their quoting for desktopexec::split.
    std::string type; // empty when the key is missing
    std::optional<std::string> name;
    std::optional<std::string> genericName;
    std::optional<std::string> icon;
    std::optional<std::string> exec;
    std::optional<std::string> tryExec;
    bool hidden = false;
    bool noDisplay = false;
    std::optional<std::string> startupWMClass;
    std::optional<std::string> xFlatpak;
    std::optional<std::string> xSnapInstanceName;
    std::optional<std::string> xAppImageVersion;
    std::vector<std::string> onlyShowIn;

    bool operator==(const DesktopEntry&) const = default;

    static constexpr std::size_t maxFileSize = 1'048'575;

    // nullopt when the file is missing, not regular (after links), larger than
    // maxFileSize, unreadable, or not a desktop entry (see above).
    static std::optional<DesktopEntry> read(const std::filesystem::path& file,
                                            const std::vector<std::string>& languages);
    // The same rules over the file's bytes.
    static std::optional<DesktopEntry> parse(std::string_view text,
                                             const std::vector<std::string>& languages);

    // The key-file string unescaping: \s \n \t \r \\ ; another backslash
    // pair is kept as it stands.
    static std::string unescape(std::string_view raw);

    // The user's languages, most wanted first: the first non-empty of
    // LANGUAGE, LC_ALL, LC_MESSAGES, LANG, split at ':'; "C" and "POSIX" give none.
    static std::vector<std::string> languages(const folders::EnvLookup& env = folders::processEnvironment());
    // Locale keys to try for one language, best first: ll_CC@mod, ll_CC,
    // ll@mod, ll (the encoding dropped).
    static std::vector<std::string> localeVariants(std::string_view language);
};

} // namespace havlorn
