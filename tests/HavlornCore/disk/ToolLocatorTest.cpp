// The locator's search, environment, private runs, answer cache and parallel
// lookups over a scripted runner, in a temporary home with tools on PATH.
#include "HavlornCore/disk/ToolLocator.h"

#include "HavlornCore/support/ScopedEnvironment.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>

namespace havlorn {
namespace {

namespace fs = std::filesystem;

// Stands in for real processes: each run is recorded, then answered by the test's script, or by a
// default result when none is set. The mutex guards calls and lastOptions because lookupAll runs
// commands from several threads; tests read both directly only once the lookups have returned.
class ScriptedRunner : public CommandRunning {
  public:
    using CommandRunning::run;
    CommandResult run(const std::vector<std::string>& argv, const CommandOptions& options) override {
        {
            const std::lock_guard lock(mutex);
            calls.push_back(argv);
            lastOptions = options;
        }
        // The script runs after the lock is released. LookupAllAsksTheToolsAtOnce blocks in here
        // until four runs are under way, and with the lock held the second run could not even be
        // recorded. A script that changes shared state in parallel runs needs its own lock.
        return answer ? answer(argv, options) : CommandResult{};
    }
    std::size_t count() {
        const std::lock_guard lock(mutex);
        return calls.size();
    }
    // Set before the locator is used, since run() reads it without the lock.
    std::function<CommandResult(const std::vector<std::string>&, const CommandOptions&)> answer;
    std::mutex mutex;
    std::vector<std::vector<std::string>> calls;
    CommandOptions lastOptions;
};

// A home, a bin folder that is all of PATH, and a private runtime folder;
// none of the variables that move tool folders is set.
class ToolHome {
  public:
    ToolHome() {
        fs::create_directories(home());
        fs::create_directories(bin());
        fs::create_directories(runtime());
        ::chmod(runtime().c_str(), 0700);
        environment.set("HOME", home().string());
        // The relative entry is there to be ignored; the locate test puts a tool where it would
        // lead.
        environment.set("PATH", bin().string() + ":relative/bin");
        environment.set("XDG_RUNTIME_DIR", runtime().string());
        // With these unset the defaults under the home apply, which is why the locate test expects
        // gopls in go/bin and pnpm-only in .local/share/pnpm.
        for (const char* name : {"CARGO_HOME", "GOPATH", "PNPM_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
                                 "XDG_CACHE_HOME", "npm_config_userconfig", "GOENV", "TMPDIR"})
            environment.unset(name);
    }

    fs::path home() const { return temp / "home"; }
    fs::path bin() const { return temp / "bin"; }
    fs::path runtime() const { return temp / "run"; }

    // An executable file (or, with mode, any file) at the path.
    static fs::path tool(const fs::path& path, const std::string& body = "#!/bin/sh\n", mode_t mode = 0755) {
        fs::create_directories(path.parent_path());
        // The temporary stream closes at the end of the statement, so the body is on disk before
        // the mode is set. An existing file is truncated, which lets a test swap a tool for
        // another version at the same path.
        std::ofstream(path) << body;
        ::chmod(path.c_str(), mode);
        return path;
    }

    // Members are destroyed in reverse order, so the environment goes first, while the folders its
    // variables name still exist.
    test::TempDir temp;
    test::ScopedEnvironment environment;
};

TEST(ToolLocator, SafeNames) {
    for (const char* name : {"pnpm", "go", "node-gyp", "a+b", "tool_3.12"})
        EXPECT_TRUE(ToolLocator::isSafeName(name)) << name;
    // Refused are the empty name, a leading dash or dot, a space, shell characters, bytes outside
    // ASCII, and 64 characters; the check after the loop shows that 63 still pass.
    for (const std::string& name :
         {std::string(), std::string("-rf"), std::string(".hidden"), std::string("a b"), std::string("a;b"),
          std::string("$HOME"), std::string("caf\xc3\xa9"), std::string(64, 'a')})
        EXPECT_FALSE(ToolLocator::isSafeName(name)) << name;
    EXPECT_TRUE(ToolLocator::isSafeName(std::string(63, 'a')));
}

TEST(ToolLocator, LocateSearchesPathThenTheUsersToolFolders) {
    ToolHome t;
    const auto onPath = ToolHome::tool(t.bin() / "pnpm");
    const auto cargo = ToolHome::tool(t.home() / ".cargo/bin/cargo-sweep");
    const auto local = ToolHome::tool(t.home() / ".local/bin/uv");
    ToolHome::tool(t.home() / ".local/bin/pnpm"); // PATH comes first
    const auto go = ToolHome::tool(t.home() / "go/bin/gopls");
    const auto pnpmHome = ToolHome::tool(t.home() / ".local/share/pnpm/pnpm-only");
    // Two entries that match by name but are no tools: a file without the execute bit, and a
    // folder, whose own execute bits must not count.
    ToolHome::tool(t.bin() / "plain", "data", 0644);
    fs::create_directories(t.bin() / "folder");
    // A relative PATH entry names a folder of the working folder: never searched.
    const fs::path before = fs::current_path();
    // From here relative/bin does exist below the working folder, so relative-only would be found
    // if the relative PATH entry were searched.
    fs::current_path(t.temp.path());
    ToolHome::tool(t.temp / "relative/bin/relative-only");

    ScriptedRunner runner;
    ToolLocator locator(runner, std::nullopt);
    // The last name, joined to the bin folder, would lead to the real pnpm there; it is refused
    // for its form, not because the file is absent.
    for (const auto& [name, expected] : std::vector<std::pair<std::string, std::optional<std::string>>>{
             {"pnpm", onPath.string()},
             {"cargo-sweep", cargo.string()},
             {"uv", local.string()},
             {"gopls", go.string()},
             {"pnpm-only", pnpmHome.string()},
             {"plain", std::nullopt},
             {"folder", std::nullopt},
             {"relative-only", std::nullopt},
             {"missing", std::nullopt},
             {"../bin/pnpm", std::nullopt},
         })
        EXPECT_EQ(locator.locate(name), expected) << name;
    // The working folder is process-wide, so it is put back before the temporary folder goes away
    // and before other tests run.
    fs::current_path(before);

    // Answers are kept, empty ones too; nothing ever ran.
    ToolHome::tool(t.bin() / "missing");
    // The tool exists by now, yet this locator repeats its earlier empty answer.
    EXPECT_EQ(locator.locate("missing"), std::nullopt);
    EXPECT_EQ(runner.count(), 0u);
}

TEST(ToolLocator, EnvironmentKeepsKnownNonEmptyValues) {
    ToolHome t;
    t.environment.set("CODEX_HOME", "/x");
    t.environment.set("CARGO_HOME", "");
    t.environment.set("FOO", "1");
    // A value may itself hold "=", so only the first one in HF_HOME=a=b ends the name.
    t.environment.set("HF_HOME", "a=b");
    ScriptedRunner runner;
    const ToolLocator locator(runner, std::nullopt);
    const auto found = locator.environment();
    EXPECT_EQ(found.count("CODEX_HOME") ? found.at("CODEX_HOME") : "", "/x");
    EXPECT_EQ(found.count("HF_HOME") ? found.at("HF_HOME") : "", "a=b");
    // Set but empty counts as not set, while FOO is dropped because its name is not a known one.
    EXPECT_FALSE(found.contains("CARGO_HOME"));
    EXPECT_FALSE(found.contains("FOO"));
}

// Each tool runs in a folder of its own, with its temporary files and npm's
// logs there, and the folder is gone afterwards.
TEST(ToolLocator, LookupRunsTheFoundToolInAPrivateFolder) {
    ToolHome t;
    const auto npm = ToolHome::tool(t.bin() / "npm");
    ToolHome::tool(t.bin() / "pnpm");
    ScriptedRunner runner;
    int npmStatus = 0;
    std::vector<std::string> folders;
    runner.answer = [&](const std::vector<std::string>& argv, const CommandOptions& options) {
        struct stat st {};
        const std::string folder = options.workingDirectory.value_or("");
        // The folder must be checked during the run, as it is gone afterwards. lstat keeps a link
        // from passing as a folder, and a run that misses any condition is not pushed, so the
        // later size check of 2 proves them for both tools.
        if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 0777) == 0700 &&
            options.environment.at("TMPDIR") == folder &&
            options.environment.at("npm_config_logs_max") == "0")
            folders.push_back(folder);
        if (argv[1] == "config") return CommandResult{npmStatus, "npm warn config\n/home/u/.npm\n"};
        return CommandResult{0, "relative/store\n"};
    };
    ToolLocator locator(runner, std::nullopt);
    // The warning line is passed over, the last line /home/u/.npm is taken, and _cacache is
    // appended for npm.
    EXPECT_EQ(locator.lookup(PathLookup::npmCache), "/home/u/.npm/_cacache");
    EXPECT_EQ(runner.calls.back(), (std::vector<std::string>{npm.string(), "config", "get", "cache"}));
    // Standard error stays apart, so a tool's warnings there cannot be read as its path.
    EXPECT_FALSE(runner.lastOptions.mergeStandardError);
    EXPECT_EQ(runner.lastOptions.timeout, PathLookups::timeout);
    // pnpm ran and succeeded, but its answer is a relative path and is refused.
    EXPECT_EQ(locator.lookup(PathLookup::pnpmStorePath), std::nullopt);
    EXPECT_EQ(locator.lookup(PathLookup::goModCache), std::nullopt); // no go: nothing runs
    EXPECT_EQ(runner.count(), 2u);
    ASSERT_EQ(folders.size(), 2u);
    for (const auto& folder : folders) {
        EXPECT_FALSE(fs::exists(folder)) << folder;
        EXPECT_FALSE(folder.starts_with(t.home().string())) << folder;
    }
    // The output stays the same and still holds a usable path; the exit status alone must turn it
    // into no answer.
    npmStatus = 1;
    ToolLocator again(runner, std::nullopt);
    again.setLookupLimit(42);
    EXPECT_EQ(again.lookup(PathLookup::npmCache), std::nullopt);
    EXPECT_EQ(runner.lastOptions.timeout, 42);
}

// An answer is asked once a day per tool version and per what it depends on,
// across locators (a scan each); a failure is not kept.
TEST(ToolLocator, AnswersAreKeptForADayPerToolAndVersion) {
    ToolHome t;
    const auto go = ToolHome::tool(t.bin() / "go", "#!/bin/sh\n# 1.19\n");
    ScriptedRunner runner;
    int status = 0;
    runner.answer = [&](const std::vector<std::string>&, const CommandOptions&) {
        return CommandResult{status, t.home().string() + "/go/pkg/mod\n"};
    };
    Timestamp now = Timestamp::fromSecondsSince1970(1'767'225'600);
    const auto file = t.runtime() / "havlorn" / std::string(ToolAnswerCache::fileName);
    // Each call builds a new locator and a new cache on the same file, as a separate scan would,
    // so a kept answer can only come from that file. The clock reads now by reference, so moving
    // it ages the answer.
    const auto ask = [&] {
        ToolLocator locator(runner, ToolAnswerCache(file, [&] { return now; }));
        return locator.lookup(PathLookup::goModCache);
    };
    const std::string answer = t.home().string() + "/go/pkg/mod";

    EXPECT_EQ(ask(), answer);
    EXPECT_EQ(runner.count(), 1u);
    // One second short of the lifetime the answer still holds; the later step of one more second
    // makes its age exactly the lifetime, and the tool is asked again.
    now = now + (ToolAnswerCache::lifetime - 1);
    EXPECT_EQ(ask(), answer);
    EXPECT_EQ(runner.count(), 1u) << "a second scan the same day starts no tool";
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    now = now + 1;
    EXPECT_EQ(ask(), answer);
    EXPECT_EQ(runner.count(), 2u) << "a day later the tool is asked again";

    // The file grows from 17 to 32 bytes at the same path. The count rises by one only, so the
    // change is noticed from the file itself, without running the tool for its version.
    ToolHome::tool(go, "#!/bin/sh\n# 1.22, a longer file\n");
    EXPECT_EQ(ask(), answer);
    EXPECT_EQ(runner.count(), 3u) << "another version of the tool is asked again";

    t.environment.set("GOPATH", "/opt/go");
    EXPECT_EQ(ask(), answer);
    EXPECT_EQ(runner.count(), 4u) << "another GOPATH may move the answer";

    // A GOPATH not used before has no kept answer, so the tool runs and fails as call 5; the same
    // question then runs it again as call 6.
    t.environment.set("GOPATH", "/opt/go2");
    status = 1;
    EXPECT_EQ(ask(), std::nullopt);
    status = 0;
    EXPECT_EQ(ask(), answer);
    EXPECT_EQ(runner.count(), 6u) << "a failure is not kept";

    // A damaged file is an empty cache, then replaced.
    std::ofstream(file) << "{\"answers\": [";
    EXPECT_EQ(ask(), answer);
    EXPECT_EQ(runner.count(), 7u);
    // The count stays at 7, so the call before it wrote a readable file over the damaged one.
    EXPECT_EQ(ask(), answer);
    EXPECT_EQ(runner.count(), 7u);
}

TEST(ToolLocator, AnswersAreSavedOnlyInAPrivateRuntimeFolder) {
    ToolHome t;
    EXPECT_EQ(ToolAnswerCache::defaultFile(),
              t.runtime() / "havlorn" / std::string(ToolAnswerCache::fileName));
    // A runtime folder open to others, even only to read, is not used.
    for (const mode_t mode : {0755, 0777}) {
        ::chmod(t.runtime().c_str(), mode);
        EXPECT_EQ(ToolAnswerCache::defaultFile(), std::nullopt) << mode;
    }
    t.environment.set("XDG_RUNTIME_DIR", "relative/run");
    EXPECT_EQ(ToolAnswerCache::defaultFile(), std::nullopt);
    t.environment.unset("XDG_RUNTIME_DIR");
    EXPECT_EQ(ToolAnswerCache::defaultFile(), std::nullopt);

    // A link in place of the folder is not followed.
    fs::create_directories(t.temp / "elsewhere");
    ::chmod((t.temp / "elsewhere").c_str(), 0700);
    // The target is a private folder of mode 0700, so the link itself is the only ground for
    // refusing it.
    fs::create_directory_symlink(t.temp / "elsewhere", t.temp / "linked");
    const ToolAnswerCache cache(t.temp / "linked" / "tool-lookups.json");
    // Storing fails silently: the answer is neither found again through this cache nor written
    // through the link.
    cache.store("key", "/answer");
    EXPECT_EQ(cache.find("key"), std::nullopt);
    EXPECT_TRUE(fs::is_empty(t.temp / "elsewhere"));
}

// The four lookups run at once: each tool waits until all four have started.
TEST(ToolLocator, LookupAllAsksTheToolsAtOnce) {
    ToolHome t;
    for (const auto lookup : PathLookups::allCases)
        ToolHome::tool(t.bin() / std::string(PathLookups::tool(lookup)));
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0, most = 0;
    ScriptedRunner runner;
    runner.answer = [&](const std::vector<std::string>& argv, const CommandOptions&) {
        std::unique_lock lock(mutex);
        // most only ever rises, so the wait condition stays true for threads that wake after
        // others have already lowered running. Were the lookups made one by one, each would sit
        // out its wait and most would stay at 1.
        most = std::max(most, ++running);
        changed.notify_all();
        // A bound against a hang only: the others start at once.
        changed.wait_for(lock, std::chrono::seconds(60), [&] { return most == 4; });
        --running;
        // The answer is named after the tool that was run, so a result filed under the wrong
        // lookup would show in the map.
        return CommandResult{0, "/cache/" + fs::path(argv[0]).filename().string() + "\n"};
    };
    ToolLocator locator(runner, std::nullopt);
    const std::set<PathLookup> all(PathLookups::allCases.begin(), PathLookups::allCases.end());
    const auto answers = locator.lookupAll(all);
    EXPECT_EQ(most, 4);
    EXPECT_EQ(answers, (std::map<PathLookup, std::string>{{PathLookup::pnpmStorePath, "/cache/pnpm"},
                                                          {PathLookup::goModCache, "/cache/go"},
                                                          {PathLookup::uvCacheDir, "/cache/uv"},
                                                          {PathLookup::npmCache, "/cache/npm/_cacache"}}));
}

TEST(PathLookup, ReadingTheAnswer) {
    EXPECT_EQ(PathLookups::path(PathLookup::goModCache, "/home/u/go/pkg/mod\n"), "/home/u/go/pkg/mod");
    // Blank lines at the end are skipped, spaces trimmed, dot parts resolved and the final slash
    // dropped.
    EXPECT_EQ(PathLookups::path(PathLookup::uvCacheDir, "  /a/./b/../uv/  \n\n"), "/a/uv");
    EXPECT_EQ(PathLookups::path(PathLookup::npmCache, "warn\r\n/Users/u/.npm\r\n"), "/Users/u/.npm/_cacache");
    EXPECT_EQ(PathLookups::path(PathLookup::pnpmStorePath, ""), std::nullopt);
    // Only the last line with text counts; when it is relative, the absolute line before it is no
    // fallback.
    EXPECT_EQ(PathLookups::path(PathLookup::pnpmStorePath, "/abs\nrelative\n"), std::nullopt);
    // The explicit length keeps the zero byte inside the string. Cut off there, it would read as
    // the acceptable path /a.
    EXPECT_EQ(PathLookups::path(PathLookup::pnpmStorePath, std::string("/a\0b", 4)), std::nullopt);
    for (auto lookup : PathLookups::allCases)
        EXPECT_EQ(PathLookups::fromRawValue(PathLookups::rawValue(lookup)), lookup);
    // Raw values match by exact case.
    EXPECT_EQ(PathLookups::fromRawValue("PNPM-store-path"), std::nullopt);
    EXPECT_EQ(PathLookups::arguments(PathLookup::goModCache),
              (std::vector<std::string>{"env", "GOMODCACHE"}));
}

} // namespace
} // namespace havlorn
