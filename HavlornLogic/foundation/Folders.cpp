/*
 * Works out Havlorn's folders from an environment lookup and creates them with the permissions
 * they need. The plain lookups only compute paths, taking the XDG variable first and a place under
 * the home folder otherwise. The ensure functions build on those paths, touch the disk and report
 * failure by throwing. ensurePrivateDirectory makes a whole chain of folders, whereas
 * ensureClosedDirectory makes a single level and checks what it finds there.
 * ensureRuntimeDirectory combines both, moving to its next candidate when one is refused.
 */
#include "HavlornLogic/foundation/Folders.h"

#include "HavlornLogic/foundation/Error.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace havlorn::folders {
namespace {

std::optional<std::filesystem::path> absoluteVariable(const EnvLookup& env, const std::string& name) {
    const auto value = env(name);
    // The XDG rules: an empty or relative value is invalid and ignored.
    if (!value || value->empty() || (*value)[0] != '/') return std::nullopt;
    return std::filesystem::path(*value);
}

std::optional<std::string> passwordHome() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no limit, so a starting size is needed.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    // ERANGE means the buffer was too small for the entry, so it doubles and tries again. A user
    // without an entry leaves `result` null.
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (!result || !result->pw_dir || !*result->pw_dir) return std::nullopt;
    // Copied because pw_dir points into `buffer`, which ends with this function.
    return std::string(result->pw_dir);
}

// mkdir that treats an existing folder as success; true when it made it.
bool makeOne(const std::filesystem::path& dir, mode_t mode) {
    // Trying mkdir first, without a check beforehand, tells whether this call made the folder,
    // even when another process creates it at the same moment.
    if (::mkdir(dir.c_str(), mode) == 0) return true;
    // Saved before stat can overwrite it.
    const int err = errno;
    struct stat st {};
    // stat follows links, so a link to a folder counts as an existing folder. A dangling link
    // fails here and is reported as EEXIST below.
    if (err == EEXIST && ::stat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return false;
        throw HavlornError::fromErrno("create folder", dir.string(), ENOTDIR);
    }
    throw HavlornError::fromErrno("create folder", dir.string(), err);
}

std::filesystem::path ensureOwnFolder(const std::filesystem::path& dir) {
    ensurePrivateDirectory(dir);
    // Havlorn's own folders hold agent messages: owner only, even when an
    // earlier run or another tool made them wider.
    struct stat st {};
    // The mask 07777 covers the set-ID and sticky bits too, so 02700 is also reset to 0700. A
    // folder already at 0700 is not touched.
    if (::stat(dir.c_str(), &st) == 0 && (st.st_mode & 07777) != 0700 && ::chmod(dir.c_str(), 0700) != 0)
        throw HavlornError::fromErrno("set the mode of", dir.string(), errno);
    return dir;
}

} // namespace

EnvLookup processEnvironment() {
    return [](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        // A variable that is set but empty comes back as an empty string, not nullopt; callers
        // decide what empty means.
        if (!value) return std::nullopt;
        return std::string(value);
    };
}

std::filesystem::path homeDirectory(const EnvLookup& env) {
    if (auto home = env("HOME"); home && !home->empty()) return *home;
    if (auto home = passwordHome()) return *home;
    throw HavlornError(ErrorCode::FileSystem,
                       "The home folder is unknown: HOME is not set and the user has no entry.");
}

std::filesystem::path dataHome(const EnvLookup& env) {
    if (auto dir = absoluteVariable(env, "XDG_DATA_HOME")) return *dir;
    return homeDirectory(env) / ".local" / "share";
}

std::vector<std::filesystem::path> dataDirs(const EnvLookup& env) {
    std::vector<std::filesystem::path> dirs;
    const std::string value = env("XDG_DATA_DIRS").value_or("");
    std::size_t start = 0;
    // Running up to and including the size handles the last part, and an unset variable ends after
    // one empty pass. "/a::b:/c" yields "/a" and "/c": the empty part fails end > start, which
    // also guards value[start], and "b" is relative.
    while (start <= value.size()) {
        std::size_t end = value.find(':', start);
        if (end == std::string::npos) end = value.size();
        if (end > start && value[start] == '/') dirs.emplace_back(value.substr(start, end - start));
        start = end + 1;
    }
    if (dirs.empty()) dirs = {"/usr/local/share", "/usr/share"};
    return dirs;
}

std::filesystem::path configHome(const EnvLookup& env) {
    if (auto dir = absoluteVariable(env, "XDG_CONFIG_HOME")) return *dir;
    return homeDirectory(env) / ".config";
}

std::filesystem::path stateHome(const EnvLookup& env) {
    if (auto dir = absoluteVariable(env, "XDG_STATE_HOME")) return *dir;
    return homeDirectory(env) / ".local" / "state";
}

std::filesystem::path appSupportDirectory(const EnvLookup& env) { return dataHome(env) / "Havlorn"; }

std::filesystem::path widgetGroupDirectory(const EnvLookup& env) {
    return appSupportDirectory(env) / "group";
}

void ensurePrivateDirectory(const std::filesystem::path& dir) {
    // Resolves "." and ".." in the text alone, so "a/../b" does not create "a".
    const std::filesystem::path target = dir.lexically_normal();
    std::filesystem::path partial;
    std::vector<std::filesystem::path> parts(target.begin(), target.end());
    // Without this the empty part after a trailing slash would count as the last one, and the real
    // folder would be made with the wider mode meant for parents.
    while (!parts.empty() && parts.back().empty())
        parts.pop_back(); // trailing '/'
    for (std::size_t k = 0; k < parts.size(); ++k) {
        partial /= parts[k];
        if (partial == partial.root_path()) continue;
        // In the condition below makeOne comes first so that it runs for each part; chmod follows
        // only for a last part that was just made, which leaves an existing folder's mode alone.
        const bool last = k + 1 == parts.size();
        // umask may narrow 0700 further; the new folder gets exactly 0700.
        if (makeOne(partial, last ? 0700 : 0777) && last && ::chmod(partial.c_str(), 0700) != 0)
            throw HavlornError::fromErrno("set the mode of", partial.string(), errno);
    }
}

bool isClosedDirectory(const std::filesystem::path& dir) {
    struct stat st {};
    // All the tests must hold: 0750 & 077 leaves 050 and fails, while 0700 passes. A folder of
    // another owner fails whatever its mode.
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

void ensureClosedDirectory(const std::filesystem::path& dir) {
    // Success proves this call made the folder. Anything already at the path, even a link, gives
    // EEXIST and has to pass isClosedDirectory.
    if (::mkdir(dir.c_str(), 0700) == 0) {
        // umask may have taken the owner's bits too.
        if (::chmod(dir.c_str(), 0700) != 0)
            throw HavlornError::fromErrno("set the mode of", dir.string(), errno);
        return;
    }
    const int err = errno;
    if (err != EEXIST) throw HavlornError::fromErrno("create folder", dir.string(), err);
    if (!isClosedDirectory(dir))
        throw HavlornError(ErrorCode::FileSystem,
                           dir.string() +
                               " is not a folder of this user closed to others; Havlorn won't use it.");
}

std::filesystem::path ensureRuntimeDirectory(const EnvLookup& env) {
    if (auto runtime = absoluteVariable(env, "XDG_RUNTIME_DIR"); runtime && isClosedDirectory(*runtime)) {
        try {
            ensureClosedDirectory(*runtime / "havlorn");
            return *runtime / "havlorn";
        } catch (const HavlornError&) {
            // Not ours (a runtime folder inherited through sudo): the next place.
        }
    }
    const std::filesystem::path temporary = absoluteVariable(env, "TMPDIR").value_or("/tmp");
    // The user id in the name keeps users who share /tmp apart.
    const auto own = temporary / ("havlorn-" + std::to_string(::getuid()));
    try {
        // The outer folder must be closed before the inner one is made, so that no other user can
        // swap the inner one.
        ensureClosedDirectory(own);
        ensureClosedDirectory(own / "havlorn");
        return own / "havlorn";
    } catch (const HavlornError&) {
        // Taken by someone else, or wider than 0700: never used.
    }
    // The last candidate has no try around it, so a failure here reaches the caller. The parents
    // are made first because ensureClosedDirectory creates one level only.
    const auto state = stateHome(env);
    ensurePrivateDirectory(state);
    ensureClosedDirectory(state / "havlorn");
    return state / "havlorn";
}

std::filesystem::path ensureAppSupportDirectory(const EnvLookup& env) {
    return ensureOwnFolder(appSupportDirectory(env));
}

std::filesystem::path ensureWidgetGroupDirectory(const EnvLookup& env) {
    // Comes first so the parent ends at 0700; ensureOwnFolder on the group folder alone would
    // create a missing parent with the default mode.
    ensureAppSupportDirectory(env);
    return ensureOwnFolder(widgetGroupDirectory(env));
}

} // namespace havlorn::folders
