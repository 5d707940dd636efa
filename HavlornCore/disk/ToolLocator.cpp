/*
 * Finds developer tools on disk and asks them where their caches are. A lookup first locates the
 * program, then hashes what the answer depends on into a key, tries the answers in memory and in
 * the cache file under that key, and only then runs the tool in a temporary folder. Successful
 * answers go back into both stores. lookupAll runs this path on several threads, so the maps and
 * the cache file are touched under one mutex, which is released before any tool starts.
 */
#include "HavlornCore/disk/ToolLocator.h"

#include "HavlornCore/devservices/RepoResolver.h"
#include "HavlornCore/disk/DiskPaths.h"
#include "HavlornCore/disk/HomePath.h"
#include "HavlornLogic/foundation/Folders.h"
#include "HavlornLogic/foundation/Sha256.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <semaphore>
#include <system_error>

// POSIX leaves this declaration to the program; answerKey walks the array up to its null end.
extern char** environ;

namespace havlorn {
namespace {

std::string_view trimSpacesAndTabs(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    // The last search cannot fail, because a character other than a blank was found above.
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// Lines split at line breaks, empty lines dropped (after trimming, if asked).
std::vector<std::string_view> lines(std::string_view text, bool trim) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        // Either character ends a line, so "\r\n" produces an extra empty line, which the check
        // below drops.
        const auto end = text.find_first_of("\r\n");
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (trim) line = trimSpacesAndTabs(line);
        if (!line.empty()) out.push_back(line);
    }
    return out;
}

CommandOptions lookupOptions() {
    CommandOptions options;
    options.timeout = ToolLocator::timeout;
    // Warnings on standard error must not mix with the output, whose last line is taken as the
    // folder.
    options.mergeStandardError = false;
    return options;
}

// Tells an unset variable (nullopt) from one set to an empty string, and copies the value because
// a later change of the environment may invalidate getenv's pointer.
std::optional<std::string> variable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

// Keeps empty parts: "a::b" gives three, and an empty text gives one. The result therefore has at
// least one element, which searchFolders relies on when it calls front().
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

// The reported folder: the last non-empty line, trimmed, absolute, normalised.
std::optional<std::string> reportedFolder(std::string_view output) {
    // Tools may print notices before the answer, so only the last line counts.
    const auto all = lines(output, true);
    if (all.empty()) return std::nullopt;
    const std::string_view last = all.back();
    if (!last.starts_with('/') || last.find('\0') != std::string_view::npos) return std::nullopt;
    return RepoResolver::standardize(last, "");
}

// "mtime-ns:size:inode:device" of a file, "-" when it cannot be read.
std::string stamp(const std::string& path) {
    struct stat st {};
    // stat follows links, so the stamp describes the target file. A missing file gets "-", so
    // creating it later changes the key as well.
    if (::stat(path.c_str(), &st) != 0) return "-";
    // Seconds and nanoseconds become one number: 5 s and 7 ns give 5000000007. The inode tells a
    // replaced file from the old one even if time and size agree.
    return std::to_string(static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000LL + st.st_mtim.tv_nsec) +
           ":" + std::to_string(st.st_size) + ":" + std::to_string(st.st_ino) + ":" +
           std::to_string(st.st_dev);
}

// The configuration files a tool reads for its cache folder.
std::vector<std::string> configurationFiles(PathLookup lookup) {
    const std::string home = folders::homeDirectory().string();
    const std::string config = folders::configHome().string();
    // The variables that move these files also match the prefixes in answerKey, so pointing a tool
    // at another file changes the key too.
    const std::string npmrc = variable("npm_config_userconfig").value_or(home + "/.npmrc");
    switch (lookup) {
    case PathLookup::pnpmStorePath:
        return {npmrc, config + "/pnpm/rc"};
    case PathLookup::goModCache:
        return {variable("GOENV").value_or(config + "/go/env")};
    case PathLookup::uvCacheDir:
        return {config + "/uv/uv.toml", "/etc/uv/uv.toml"};
    case PathLookup::npmCache:
        return {npmrc};
    }
    return {};
}

// Everything an answer depends on, hashed: the question, the program file
// the tool's path resolves to and its version stamp, the variables tools read
// for their folders, and their configuration files' stamps.
std::string answerKey(PathLookup lookup, const std::string& program) {
    std::error_code error;
    // Resolving links makes a switch of a symlink to another installed version show up in the key.
    // If it fails, the path as found is used.
    const auto resolved = std::filesystem::canonical(program, error);
    const std::string real = error ? program : resolved.string();
    std::string text = std::string(PathLookups::rawValue(lookup)) + "\n" + real + "\n" + stamp(real) + "\n";
    std::vector<std::string> variables;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view setting(*entry);
        // The folder variables by name: other XDG_ ones change with every
        // terminal or session and would only cost kept answers.
        for (const std::string_view prefix :
             {"HOME=", "XDG_CACHE_HOME=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_STATE_HOME=",
              "npm_config_", "NPM_CONFIG_", "PNPM", "GO", "UV_"})
            if (setting.starts_with(prefix)) {
                // Name and value both go in, so a changed value gives a new key; the break adds a
                // setting only once. Prefixes without "=" cover whole families, such as GO for
                // GOPATH and GOENV.
                variables.emplace_back(setting);
                break;
            }
    }
    // The order of environ carries no meaning; without sorting, equal settings could hash to
    // different keys.
    std::sort(variables.begin(), variables.end());
    for (const auto& v : variables)
        text += v + "\n";
    for (const auto& file : configurationFiles(lookup))
        text += file + " " + stamp(file) + "\n";
    return sha256::hex(text);
}

// A fresh folder (0700) under TMPDIR or /tmp where a tool runs, removed with
// everything in it when this goes.
class PrivateFolder {
  public:
    PrivateFolder() {
        const auto base = variable("TMPDIR");
        std::string pattern = (base && base->starts_with('/') ? *base : "/tmp") + "/havlorn-lookup-XXXXXX";
        // mkdtemp replaces the X characters in place, so pattern then holds the real name. On
        // failure path_ stays empty and the object tests false.
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    // A copy would own the same folder, and the first one destroyed would remove it under the
    // other.
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    ~PrivateFolder() {
        // The error_code overload reports a failed removal here instead of throwing out of a
        // destructor.
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    explicit operator bool() const { return !path_.empty(); }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// Where a tool writes what does not change its answer: logs, state, build
// caches, temporary files. No update check, no download of a toolchain or of
// a package manager.
std::map<std::string, std::string> privateEnvironment(const std::string& folder) {
    // Variables that decide the answer, such as XDG_CACHE_HOME, GOPATH or npm_config_cache, must
    // stay out of this list, or the tool would report a folder inside the temporary one.
    return {{"TMPDIR", folder},
            {"XDG_STATE_HOME", folder + "/state"},
            {"npm_config_logs_dir", folder + "/logs"},
            {"npm_config_logs_max", "0"},
            {"npm_config_update_notifier", "false"},
            {"NO_UPDATE_NOTIFIER", "1"},
            {"GOCACHE", folder + "/go-build"},
            {"GOTOOLCHAIN", "local"},
            {"GOTELEMETRY", "off"},
            {"COREPACK_ENABLE_NETWORK", "0"},
            {"COREPACK_ENABLE_DOWNLOAD_PROMPT", "0"}};
}

// The file system's own clock, so a folder made a moment later is never
// dated before it.
std::int64_t coarseNow() {
    // File times can come from this clock, which advances in ticks. With the precise clock, a
    // start read as 10.003 s could lie after a folder stamped 10.000 s that was in fact made
    // later, and that folder would look old.
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
}

// npm makes its cache folder on every start. A folder of the home that the
// run made and left empty goes again, and so do the empty folders above it
// that the run made; anything older or with something in it stays.
void removeIfMadeEmpty(const std::string& folder, std::int64_t startedNanos) {
    const std::string home = folders::homeDirectory().string();
    std::string path = folder;
    // Climbs one parent per round and stops at the home folder, which is itself never removed.
    while (HomePath::isInside(path, home) && path != home) {
        struct statx st {};
        // A symbolic link is examined itself, not its target, so it fails the directory test and
        // stays.
        if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_BTIME, &st) != 0) return;
        // Not every file system records a birth time. Without one the folder's age is unknown, so
        // it is kept.
        if (!S_ISDIR(st.stx_mode) || !(st.stx_mask & STATX_BTIME)) return;
        const std::int64_t born =
            static_cast<std::int64_t>(st.stx_btime.tv_sec) * 1'000'000'000LL + st.stx_btime.tv_nsec;
        // The age test comes first, so an older folder is kept even when empty. rmdir refuses a
        // folder with content, which makes a separate emptiness check needless; its failure also
        // ends the climb.
        if (born < startedNanos || ::rmdir(path.c_str()) != 0) return;
        path = std::filesystem::path(path).parent_path().string();
    }
}
} // namespace

namespace PathLookups {

// These spellings are part of the text answerKey hashes, so changing one makes the answers already
// stored under it unreachable.
std::string_view rawValue(PathLookup lookup) {
    switch (lookup) {
    case PathLookup::pnpmStorePath:
        return "pnpm-store-path";
    case PathLookup::goModCache:
        return "go-env-gomodcache";
    case PathLookup::uvCacheDir:
        return "uv-cache-dir";
    case PathLookup::npmCache:
        return "npm-config-cache";
    }
    return {};
}

std::optional<PathLookup> fromRawValue(std::string_view text) {
    for (auto lookup : allCases)
        if (rawValue(lookup) == text) return lookup;
    return std::nullopt;
}

std::string_view tool(PathLookup lookup) {
    switch (lookup) {
    case PathLookup::pnpmStorePath:
        return "pnpm";
    case PathLookup::goModCache:
        return "go";
    case PathLookup::uvCacheDir:
        return "uv";
    case PathLookup::npmCache:
        return "npm";
    }
    return {};
}

// Each word becomes its own argument after the program path in ask.
std::vector<std::string> arguments(PathLookup lookup) {
    switch (lookup) {
    case PathLookup::pnpmStorePath:
        return {"store", "path"};
    case PathLookup::goModCache:
        return {"env", "GOMODCACHE"};
    case PathLookup::uvCacheDir:
        return {"cache", "dir"};
    case PathLookup::npmCache:
        return {"config", "get", "cache"};
    }
    return {};
}

std::optional<std::string> path(PathLookup lookup, std::string_view output) {
    auto folder = reportedFolder(output);
    // npm names the root of its cache, while the content sits one level below: "/home/u/.npm"
    // becomes "/home/u/.npm/_cacache".
    if (folder && lookup == PathLookup::npmCache) *folder += "/_cacache";
    return folder;
}

} // namespace PathLookups

// Starts with no answer file and adds one only if defaultFile offers a location.
ToolLocator::ToolLocator(CommandRunning& runner) : ToolLocator(runner, std::nullopt) {
    if (const auto file = ToolAnswerCache::defaultFile()) answers_.emplace(*file);
}

ToolLocator::ToolLocator(CommandRunning& runner, std::optional<ToolAnswerCache> answers)
    : runner_(runner), answers_(std::move(answers)) {}

bool ToolLocator::isSafeName(std::string_view name) {
    if (name.empty() || name.size() > 63) return false;
    if (name.front() == '-' || name.front() == '.') return false;
    // Slashes are refused, so joining folder and name in locate cannot leave the folder:
    // "python3.12" passes, "../go" does not. The explicit ranges keep the test independent of the
    // locale.
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '_' || c == '+' || c == '-';
    });
}

std::vector<std::string> ToolLocator::searchFolders() {
    std::vector<std::string> folders;
    const auto add = [&](std::string folder) {
        // A repeated folder keeps its first position, which matters because locate stops at the
        // first hit.
        if (folder.starts_with('/') && std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(std::move(folder));
    };
    // Relative entries would depend on the working folder: never searched.
    const std::string path = variable("PATH").value_or("");
    for (const auto entry : split(path, ':'))
        add(std::string(entry));
    const std::string home = folders::homeDirectory().string();
    const auto gopath = variable("GOPATH");
    // Only the first GOPATH entry counts: "/a:/b" adds "/a/bin".
    const auto firstGopath = gopath ? std::string(split(*gopath, ':').front()) : home + "/go";
    const auto dataHome = folders::dataHome().string();
    for (std::string folder :
         {home + "/.local/bin", home + "/bin", variable("CARGO_HOME").value_or(home + "/.cargo") + "/bin",
          firstGopath + "/bin", std::string("/usr/local/go/bin"),
          variable("PNPM_HOME").value_or(dataHome + "/pnpm"), home + "/.volta/bin", home + "/.bun/bin",
          home + "/.deno/bin", std::string("/snap/bin")})
        add(std::move(folder));
    return folders;
}

std::optional<std::string> ToolLocator::locate(const std::string& name) {
    if (!isSafeName(name)) return std::nullopt;
    {
        const std::lock_guard lock(mutex_);
        // The entry found may itself be nullopt, a remembered miss. A tool installed later is
        // therefore not seen by this locator.
        if (const auto it = cache_.find(name); it != cache_.end()) return it->second;
    }
    std::optional<std::string> answer;
    for (const auto& folder : searchFolders()) {
        const std::string candidate = folder + "/" + name;
        struct stat st {};
        // Links to regular files count because stat follows them. The file type check is needed
        // since access also grants X_OK for a directory that may be entered.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            answer = candidate;
            break;
        }
    }
    // The search ran unlocked, so two threads may look for the same name; each then stores its own
    // result.
    const std::lock_guard lock(mutex_);
    cache_[name] = answer;
    return answer;
}

std::map<std::string, std::string> ToolLocator::environment() const {
    std::map<std::string, std::string> found;
    // A variable set to an empty string is left out, just like an unset one.
    for (const auto name : DiskPaths::environmentNames)
        if (auto value = variable(std::string(name)); value && !value->empty())
            found.emplace(std::string(name), std::move(*value));
    return found;
}

std::optional<std::string> ToolLocator::lookup(PathLookup lookup) {
    const auto program = locate(std::string(PathLookups::tool(lookup)));
    if (!program) return std::nullopt;
    // Built anew on every call, so an upgraded tool or an edited configuration file misses the old
    // answers at once.
    const std::string key = answerKey(lookup, *program);
    {
        const std::lock_guard lock(mutex_);
        if (const auto it = answered_.find(key);
            it != answered_.end() && Timestamp::now() - it->second.second < ToolAnswerCache::lifetime)
            return it->second.first;
        // An answer from the file is not copied into answered_, so its age keeps counting from
        // when the tool gave it.
        if (answers_)
            if (auto stored = answers_->find(key)) return stored;
    }
    // Runs without the lock so that other lookups can proceed; two callers with the same key may
    // both ask the tool.
    auto answer = ask(lookup, *program);
    // Failures are not kept, so the next call asks again, unlike the misses that locate remembers.
    if (answer) {
        const std::lock_guard lock(mutex_);
        answered_[key] = {*answer, Timestamp::now()};
        if (answers_) answers_->store(key, *answer);
    }
    return answer;
}

std::map<PathLookup, std::string> ToolLocator::lookupAll(const std::set<PathLookup>& lookups) {
    std::map<PathLookup, std::string> found;
    std::mutex foundMutex;
    std::counting_semaphore<parallelLookups> slots(parallelLookups);
    const auto one = [&](PathLookup lookup) {
        // The destructor gives the slot back on every way out, exceptions included; a slot that
        // was lost would leave a later acquire waiting.
        struct Release {
            std::counting_semaphore<parallelLookups>& slots;
            ~Release() { slots.release(); }
        } release{slots};
        if (auto answer = this->lookup(lookup)) {
            const std::lock_guard lock(foundMutex);
            found.emplace(lookup, std::move(*answer));
        }
    };
    std::vector<std::future<void>> running;
    for (const auto lookup : lookups) {
        // The slot is taken before the thread starts, which bounds the threads and not just the
        // work. Four PathLookup values fit the four slots, so waiting would begin only with a
        // fifth.
        slots.acquire();
        try {
            running.push_back(std::async(std::launch::async, one, lookup));
        } catch (const std::system_error&) {
            // The slot acquired above is still held here, and this call releases it.
            one(lookup); // no thread to be had: asked here instead
        }
    }
    // get waits for the job and rethrows an exception it ended with. The jobs use found,
    // foundMutex and slots by reference, so all must finish before this function returns.
    for (auto& job : running)
        job.get();
    return found;
}

std::optional<std::string> ToolLocator::ask(PathLookup lookup, const std::string& program) {
    // Lives until ask returns, so the tool's leftovers go on the failure paths too.
    PrivateFolder folder;
    if (!folder) return std::nullopt;
    std::vector<std::string> argv{program};
    for (auto& a : PathLookups::arguments(lookup))
        argv.push_back(std::move(a));
    auto options = lookupOptions();
    // Replaces the default from lookupOptions with the limit set through setLookupLimit.
    options.timeout = lookupLimit_;
    options.workingDirectory = folder.path();
    options.environment = privateEnvironment(folder.path());
    // Must be read before the run, or a folder the tool makes could seem older than the start and
    // be kept.
    const std::int64_t started = coarseNow();
    const auto result = runner_.run(argv, options);
    if (result.status != 0) return std::nullopt;
    const auto reported = reportedFolder(result.output);
    // Uses the folder as the tool reported it, before path adds "/_cacache", because that is the
    // one npm creates.
    if (reported) removeIfMadeEmpty(*reported, started);
    return PathLookups::path(lookup, result.output);
}

} // namespace havlorn
