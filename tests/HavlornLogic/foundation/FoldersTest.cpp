/*
 * Checks where the app's data, config, widget group and runtime folders are placed, and which
 * permissions they get when created. Path rules are tested with a made-up environment passed in as
 * a lookup function, so the process environment stays untouched there; the creation tests work on
 * real folders inside a temporary directory. Some of those change the process umask and must put
 * it back before they end.
 */
#include "HavlornLogic/foundation/Folders.h"

#include "HavlornCore/support/ContinuousIntegration.h"
#include "HavlornLogic/foundation/Error.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>

namespace havlorn::folders {
namespace {

using Env = std::map<std::string, std::string>;

// The lambda holds its own copy of the map, so it stays valid after a temporary such as lookup({})
// is gone. An unset name gives nullopt, but one set to "" gives an empty string, which lets the
// table tell the two apart.
EnvLookup lookup(const Env& env) {
    return [env](const std::string& name) -> std::optional<std::string> {
        const auto it = env.find(name);
        if (it == env.end()) return std::nullopt;
        return it->second;
    };
}

// getpwuid returns null when the uid has no entry. Its result lives in storage that a later call
// may overwrite, so the path is returned as a string of its own.
std::string passwordHome() {
    const passwd* entry = getpwuid(getuid());
    return entry ? entry->pw_dir : "";
}

// Keeps the permission bits together with setuid, setgid and sticky, and drops the file type. stat
// follows links, so a link would report the mode of its target.
mode_t modeOf(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

TEST(FoldersTest, EnvironmentTable) {
    const std::string pw = passwordHome();
    // The cases without a usable HOME expect the passwd folder, so without an entry there is
    // nothing to compare them with.
    if (pw.empty()) HAVLORN_SKIP_OR_FAIL("no passwd entry for uid " << getuid() << " to fall back on");
    struct Case {
        const char* name;
        Env env;
        std::string data, config;
    };
    // A value counts only when it is an absolute path; otherwise the default below the home folder
    // is used. The data and config variables are judged separately: with only XDG_DATA_HOME set,
    // config still falls back to the passwd home.
    const Case cases[] = {
        {"defaults", {{"HOME", "/h"}}, "/h/.local/share", "/h/.config"},
        {"absolute XDG values",
         {{"HOME", "/h"}, {"XDG_DATA_HOME", "/x/d"}, {"XDG_CONFIG_HOME", "/x/c"}},
         "/x/d",
         "/x/c"},
        {"relative XDG values are ignored",
         {{"HOME", "/h"}, {"XDG_DATA_HOME", "x/d"}, {"XDG_CONFIG_HOME", "./c"}},
         "/h/.local/share",
         "/h/.config"},
        {"empty XDG values are ignored",
         {{"HOME", "/h"}, {"XDG_DATA_HOME", ""}, {"XDG_CONFIG_HOME", ""}},
         "/h/.local/share",
         "/h/.config"},
        {"HOME unset", {}, pw + "/.local/share", pw + "/.config"},
        {"HOME empty", {{"HOME", ""}}, pw + "/.local/share", pw + "/.config"},
        {"XDG without HOME", {{"XDG_DATA_HOME", "/x/d"}}, "/x/d", pw + "/.config"},
    };
    for (const auto& c : cases) {
        const auto env = lookup(c.env);
        EXPECT_EQ(dataHome(env), std::filesystem::path(c.data)) << c.name;
        EXPECT_EQ(configHome(env), std::filesystem::path(c.config)) << c.name;
        EXPECT_EQ(appSupportDirectory(env), std::filesystem::path(c.data) / "Havlorn") << c.name;
        EXPECT_EQ(widgetGroupDirectory(env), std::filesystem::path(c.data) / "Havlorn" / "group") << c.name;
    }
    EXPECT_EQ(homeDirectory(lookup({})), std::filesystem::path(pw));
}

// Every test program runs as a private user (tests/common), so what a test
// writes without naming a folder (Havlorn's data, Qt's settings) lands in a
// folder of the program's own, never among the caller's files, whatever the
// caller set.
TEST(FoldersTest, TestProgramsRunInAHomeOfTheirOwn) {
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    // HOME is a folder inside the private root and the XDG folders share that root, hence the step
    // up to the parent. The "/" added to the prefix below keeps a sibling such as
    // "havlorn-user-12" from passing as inside "havlorn-user-1".
    const std::filesystem::path root = std::filesystem::path(home).parent_path();
    EXPECT_TRUE(root.filename().string().starts_with("havlorn-user-")) << home;
    EXPECT_NE(std::string(home), passwordHome());
    for (const char* name :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const char* value = std::getenv(name);
        ASSERT_NE(value, nullptr) << name;
        EXPECT_TRUE(std::string(value).starts_with(root.string() + "/")) << name << "=" << value;
    }
    EXPECT_TRUE(appSupportDirectory().string().starts_with(root.string() + "/")) << appSupportDirectory();
    EXPECT_TRUE(std::filesystem::is_directory(home));
}

TEST(FoldersTest, ProcessEnvironmentReadsTheRealEnvironment) {
    ::setenv("HAVLORN_FOLDERS_TEST", "value", 1);
    EXPECT_EQ(processEnvironment()("HAVLORN_FOLDERS_TEST"), "value");
    ::unsetenv("HAVLORN_FOLDERS_TEST");
    EXPECT_EQ(processEnvironment()("HAVLORN_FOLDERS_TEST"), std::nullopt);
}

TEST(FoldersTest, EnsureCreatesPrivateFoldersWithParents) {
    test::TempDir tmp;
    // With a zero umask nothing is masked off, so the 0700 seen below must come from the mode the
    // code asks for and not from the caller's umask.
    const mode_t old = ::umask(0);
    const auto env = lookup({{"HOME", "/nonexistent"}, {"XDG_DATA_HOME", (tmp / "a/b").string()}});
    const auto group = ensureWidgetGroupDirectory(env);
    ::umask(old);
    EXPECT_EQ(group, tmp / "a/b/Havlorn/group");
    EXPECT_EQ(modeOf(tmp / "a/b/Havlorn"), 0700u);
    EXPECT_EQ(modeOf(group), 0700u);
    EXPECT_TRUE(std::filesystem::is_directory(tmp / "a/b"));
}

TEST(FoldersTest, EnsureTightensAnExistingHavlornFolderOnly) {
    test::TempDir tmp;
    // The modes are set with chmod afterwards because create_directories is subject to the umask,
    // and the test needs exactly 0755 on both levels.
    std::filesystem::create_directories(tmp / "data/Havlorn");
    ::chmod((tmp / "data").c_str(), 0755);
    ::chmod((tmp / "data/Havlorn").c_str(), 0755);
    const auto env = lookup({{"XDG_DATA_HOME", (tmp / "data").string()}});
    EXPECT_EQ(ensureAppSupportDirectory(env), tmp / "data/Havlorn");
    EXPECT_EQ(modeOf(tmp / "data/Havlorn"), 0700u);
    // The parent is the user's shared data folder, so its mode must survive; only the app's own
    // folder is tightened.
    EXPECT_EQ(modeOf(tmp / "data"), 0755u);
    // Idempotent.
    EXPECT_NO_THROW(ensureAppSupportDirectory(env));
}

TEST(FoldersTest, EnsurePrivateDirectoryFailsWhereAFileIsInTheWay) {
    test::TempDir tmp;
    std::ofstream(tmp / "file") << "x";
    // The two targets fail in different ways at system level: mkdir on an existing file reports
    // EEXIST, below a file ENOTDIR. Callers must see ENOTDIR for both.
    for (const auto& target : {tmp / "file", tmp / "file/sub"}) {
        try {
            ensurePrivateDirectory(target);
            ADD_FAILURE() << "no error for " << target;
        } catch (const HavlornError& e) {
            EXPECT_EQ(e.code(), ErrorCode::FileSystem) << target;
            EXPECT_EQ(e.errnoValue(), ENOTDIR) << target;
        }
    }
}

TEST(FoldersTest, EnsurePrivateDirectoryLeavesAnExistingFolderAlone) {
    test::TempDir tmp;
    std::filesystem::create_directories(tmp / "shared");
    ::chmod((tmp / "shared").c_str(), 0750);
    // The trailing slash leaves the path with an empty last component; it must still be taken as
    // the existing folder.
    ensurePrivateDirectory(tmp / "shared/");
    EXPECT_EQ(modeOf(tmp / "shared"), 0750u);
}

// A folder in a shared place is made 0700, or taken only when it is the
// user's own real folder, closed to others.
TEST(FoldersTest, EnsureClosedDirectoryTakesOnlyTheUsersOwnClosedFolder) {
    namespace fs = std::filesystem;
    test::TempDir tmp;
    fs::create_directory(tmp / "target");
    ::chmod((tmp / "target").c_str(), 0700);
    // Builds a planter for a folder of the given mode. The chmod is needed because the cases run
    // under a umask that would strip the mode from create_directory.
    const auto folder = [](mode_t mode) {
        return [mode](const fs::path& p) {
            fs::create_directory(p);
            ::chmod(p.c_str(), mode);
        };
    };
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> plant;
        bool taken;
    };
    std::vector<Case> cases = {
        {"nothing there", [](const fs::path&) {}, true},
        {"own and closed", folder(0700), true},
        {"own, open to the group", folder(0750), false},
        {"own, open to all", folder(01777), false},
        {"a link to an own closed folder",
         [&](const fs::path& p) { fs::create_directory_symlink(tmp / "target", p); }, false},
        {"a file", [](const fs::path& p) { std::ofstream(p) << "x"; }, false},
    };
    // Giving a folder to another uid takes root, so this case is added only then.
    if (::geteuid() == 0)
        cases.push_back({"another user's, closed",
                         [&](const fs::path& p) {
                             folder(0700)(p);
                             ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
                         },
                         false});
    // This umask removes all permission bits from a newly made folder. The "nothing there" case
    // can then reach 0700 only if the mode is set explicitly after creation.
    const mode_t old = ::umask(0777);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        const fs::path at = tmp / ("case" + std::to_string(i));
        c.plant(at);
        if (c.taken) {
            EXPECT_NO_THROW(ensureClosedDirectory(at)) << c.name;
            EXPECT_EQ(modeOf(at), 0700u) << c.name;
        } else {
            EXPECT_THROW(ensureClosedDirectory(at), HavlornError) << c.name;
        }
        // Asked after the ensure call, so "nothing there" is closed by now. For a refused case it
        // also shows that the failed call did not close the folder or replace it with a closed
        // one.
        EXPECT_EQ(isClosedDirectory(at), c.taken) << c.name;
    }
    ::umask(old);
    // Only the last folder is created; a missing parent is an error, unlike in the ensure
    // functions for the app's data folder.
    EXPECT_THROW(ensureClosedDirectory(tmp / "missing/parent"), HavlornError);
}

// The runtime folder: the session's own when it is closed, else one of ours
// in the temporary folder, else one in the user's state folder; never an
// open one or one someone else made.
TEST(FoldersTest, TheRuntimeFolderIsNeverAnOpenOne) {
    namespace fs = std::filesystem;
    test::TempDir tmp;
    for (const char* dir : {"run", "shared", "home"})
        fs::create_directory(tmp / dir);
    ::chmod((tmp / "run").c_str(), 0700);
    ::chmod((tmp / "shared").c_str(), 01777);
    const std::string own = "havlorn-" + std::to_string(::getuid());
    // The steps below change this map and the folder modes one after another, and a later step
    // relies on what an earlier one left behind, so their order matters.
    Env env{{"HOME", (tmp / "home").string()},
            {"TMPDIR", (tmp / "shared").string()},
            {"XDG_RUNTIME_DIR", (tmp / "run").string()}};

    EXPECT_EQ(ensureRuntimeDirectory(lookup(env)), tmp / "run/havlorn");
    EXPECT_EQ(modeOf(tmp / "run/havlorn"), 0700u);

    ::chmod((tmp / "run").c_str(), 0755);
    // At 0755 the session folder is passed over even though it belongs to the user. The shared
    // folder may be open to all, since a closed folder named after the uid is made inside it
    // first.
    EXPECT_EQ(ensureRuntimeDirectory(lookup(env)), tmp / "shared" / own / "havlorn");
    EXPECT_EQ(modeOf(tmp / "shared" / own), 0700u);

    // Ours, but opened up (an earlier umask): nothing in it can be trusted.
    env.erase("XDG_RUNTIME_DIR");
    ::chmod((tmp / "shared" / own).c_str(), 0777);
    EXPECT_EQ(ensureRuntimeDirectory(lookup(env)), tmp / "home/.local/state/havlorn");
    EXPECT_EQ(modeOf(tmp / "home/.local/state/havlorn"), 0700u);
    // The folder in the shared place is still 0777 here, so the state folder is used again, now at
    // the place XDG_STATE_HOME names instead of below HOME.
    env["XDG_STATE_HOME"] = (tmp / "state").string();
    EXPECT_EQ(ensureRuntimeDirectory(lookup(env)), tmp / "state/havlorn");
}

} // namespace
} // namespace havlorn::folders
