/*
 * Recognises AppImage files by name and content, finds candidates in a folder, and splits their
 * file names into name and version. candidates() goes by names alone and opens no file it lists;
 * isAppImageFile() is the separate check of the content. stem() and version() both come from one
 * split in nameAndVersion(), so they agree on where the name ends.
 */
#include "HavlornCore/apps/AppImage.h"

#include "HavlornLogic/foundation/UniqueFd.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace havlorn::appimage {
namespace {

constexpr std::string_view kSuffix = ".AppImage";

std::vector<std::string> sortedNames(const std::string& folder) {
    std::vector<std::string> names;
    DIR* d = ::opendir(folder.c_str());
    if (!d) return names;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        // Also drops "." and "..", which would otherwise send the search in candidates() back into
        // the same folder or up to its parent.
        if (name.empty() || name.front() == '.') continue;
        names.emplace_back(name);
    }
    ::closedir(d);
    // readdir gives no fixed order; sorting makes the result the same on each run.
    std::sort(names.begin(), names.end());
    return names;
}

bool startsVersion(std::string_view rest) {
    // Accepts a digit, or v or V with a digit right after it: "2.1" and "v3" pass, "viewer" does
    // not.
    if (rest.empty()) return false;
    if (std::isdigit(static_cast<unsigned char>(rest.front()))) return true;
    return rest.size() > 1 && (rest.front() == 'v' || rest.front() == 'V') &&
           std::isdigit(static_cast<unsigned char>(rest[1]));
}

} // namespace

bool hasAppImageName(std::string_view name) {
    // A bare ".AppImage" has no name before the ending and is refused, so fileStem() never cuts a
    // name down to nothing.
    if (name.size() <= kSuffix.size()) return false;
    const auto tail = name.substr(name.size() - kSuffix.size());
    return std::equal(tail.begin(), tail.end(), kSuffix.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

bool hasMagic(std::string_view head) {
    // The length test comes first because the indexes below reach byte 10. The literal is split
    // since E is a hex digit and would be read as part of the \x7f escape.
    return head.size() >= 11 &&
           head.substr(0, 4) == "\x7f"
                                "ELF" &&
           head[8] == 'A' && head[9] == 'I' && (head[10] == 1 || head[10] == 2);
}

bool isAppImageFile(const std::string& path) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) return false;
    struct stat st {};
    std::array<char, 11> head{};
    // Type and content are both taken from the open descriptor, so they describe the same file
    // even if the path is replaced meanwhile. A file shorter than 11 bytes gives a short read and
    // is no AppImage.
    return ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::pread(fd.get(), head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
           hasMagic(std::string_view(head.data(), head.size()));
}

std::vector<std::string> candidates(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& name : sortedNames(folder)) {
        const std::string path = folder + "/" + name;
        if (hasAppImageName(name)) {
            out.push_back(path);
            // An entry with the AppImage ending is listed as it is and not searched, even when it
            // is a folder.
            continue;
        }
        struct stat st {};
        // lstat does not follow links, so a link to a folder is skipped here.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        for (const auto& inner : sortedNames(path))
            if (hasAppImageName(inner)) out.push_back(path + "/" + inner);
    }
    return out;
}

std::string fileStem(std::string_view fileName) {
    return std::string(hasAppImageName(fileName) ? fileName.substr(0, fileName.size() - kSuffix.size())
                                                 : fileName);
}

namespace {

// The name and the version part of "Name-1.2-x86_64"; no version when none follows the name.
std::pair<std::string, std::optional<std::string>> nameAndVersion(std::string_view fileName) {
    std::string base = fileStem(fileName);
    static constexpr std::array<std::string_view, 7> arches = {"-x86_64", "_x86_64", "-amd64", "-aarch64",
                                                               "-arm64",  "-armhf",  "-i686"};
    // At most one architecture ending is removed: "Editor-2.1.0-x86_64" becomes "Editor-2.1.0".
    for (const auto arch : arches)
        if (base.size() > arch.size() && base.ends_with(arch)) {
            base.resize(base.size() - arch.size());
            break;
        }
    // Starts at 1 so that at least one character is left for the name. In "Editor-2.1.0" the
    // separator is at 6, which gives "Editor" and "2.1.0".
    for (std::size_t i = 1; i < base.size(); ++i) {
        const char c = base[i];
        if ((c == '-' || c == '_' || c == ' ') && startsVersion(std::string_view(base).substr(i + 1))) {
            // Up to the next separator ("1.18.11-x64"), and only a dotted
            // one: "App 10" is a name, not App at version 10.
            std::string_view rest = std::string_view(base).substr(i + 1);
            if (rest.front() == 'v' || rest.front() == 'V') rest.remove_prefix(1);
            rest = rest.substr(0, rest.find_first_of("-_ "));
            std::optional<std::string> version;
            if (rest.find('.') != std::string_view::npos) version = std::string(rest);
            return {base.substr(0, i), std::move(version)};
        }
    }
    return {base, std::nullopt};
}

} // namespace

std::string stem(std::string_view fileName) { return nameAndVersion(fileName).first; }

std::optional<std::string> version(std::string_view fileName) { return nameAndVersion(fileName).second; }

} // namespace havlorn::appimage
