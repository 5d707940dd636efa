// The inventory against Debian's flatpak, offline: a one-file runtime and two
// tiny apps built into a local repository, Alpha installed for the user and
// Beta into a system installation inside the fixture, then listed, excluded,
// and after Alpha's uninstall its ~/.var/app data judged as an orphan.
#include "HavlornCore/apps/AppLister.h"
#include "HavlornCore/apps/AppsFixture.h"
#include "HavlornCore/apps/OrphanFinder.h"
#include "HavlornCore/apps/linux/SystemBundleIDResolver.h"
#include "HavlornCore/desktop/DesktopEntry.h"
#include "HavlornCore/support/ChildProcess.h"
#include "HavlornCore/support/ContinuousIntegration.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <map>
#include <optional>

using namespace havlorn;
using namespace havlorn::test;
namespace fs = std::filesystem;

namespace {

const std::string runtimeID = "org.example.Platform";
const std::string alpha = "org.example.Alpha";
const std::string beta = "org.example.Beta";

// The paths build on root, which the AppsFixture base has set up before these members initialise.
// SetUp() either leaves problem empty, which means both apps are installed, or fills it with the
// reason the test cannot run.
struct FlatpakPeer : ::testing::Test, AppsFixture {
    std::string repo = root + "/repo";
    std::string build = root + "/build";
    std::map<std::string, std::string> flatpakEnv;
    // Empty means the fixture is ready. It holds the first thing that went wrong, and the tests
    // also stream it into their own assertions.
    std::string problem;

    // The else-if chain matters: install() runs only once flatpak is found and the user is root,
    // so neither missing condition shows up as a confusing command failure.
    void SetUp() override {
        if (!ChildProcess::which("flatpak"))
            problem = "flatpak is not installed";
        else if (::geteuid() != 0)
            problem = "a system installation in a temporary folder needs root";
        else
            install();
        if (problem.empty()) return;
        HAVLORN_SKIP_OR_FAIL(problem);
    }

    // No sandbox is needed: nothing is run, and the export triggers (which
    // would run in bubblewrap) are pointed at an empty folder.
    bool flatpak(std::vector<std::string> args) {
        // The list is taken by value, so putting the program name in front leaves the caller's
        // arguments alone.
        args.insert(args.begin(), "flatpak");
        const auto [code, out] = ChildProcess::run(args, 120, flatpakEnv);
        // Only the first failure is recorded, with its command line and output. The callers stop
        // at the first false, and a later failure must not overwrite the cause.
        if (code != 0 && problem.empty()) {
            problem = "failed:";
            for (const auto& a : args)
                problem += " " + a;
            problem += "\n" + out;
        }
        return code == 0;
    }

    // Needs the runtime to be installed for the user already, because build-init gets runtimeID as
    // both SDK and runtime, at branch 1. The result is only exported to the repository; install()
    // refreshes the summary and installs it.
    bool buildApp(const std::string& id, const std::string& command) {
        const std::string dir = build + "/" + id;
        if (!flatpak({"build-init", dir, id, runtimeID, runtimeID, "1"})) return false;
        writeFile(dir + "/files/bin/" + command, "#!/bin/sh\necho " + command + "\n", 0755);
        // The entry is named after the app ID because flatpak exports only desktop files that
        // carry the ID as their name or prefix. It has no X-Flatpak key here; flatpak adds that
        // when exporting.
        writeFile(dir + "/files/share/applications/" + id + ".desktop",
                  "[Desktop Entry]\nType=Application\nName=" + command + "\nExec=" + command + "\n");
        return flatpak({"build-finish", "--command=" + command, dir}) &&
               flatpak({"build-export", "--no-update-summary", repo, dir, "stable"});
    }

    // Order matters throughout. The environment is set before the first command, the runtime is
    // exported and installed before the apps are built, and the summary is updated twice because
    // the exports skip it: once to make the runtime visible, once for the apps. The && chain stops
    // at the first failure, which flatpak() has then stored in problem.
    void install() {
        const std::string triggers = root + "/triggers", config = root + "/flatpak-config";
        fs::create_directories(triggers);
        fs::create_directories(config);
        // Each command gets these variables, so both installations, the configuration and the
        // caches lie in the fixture instead of the machine's real ones.
        flatpakEnv = {{"HOME", home},
                      {"XDG_DATA_HOME", env.dataHome},
                      {"XDG_CONFIG_HOME", env.configHome},
                      {"XDG_CACHE_HOME", env.cacheHome},
                      {"FLATPAK_USER_DIR", env.flatpakUserDir},
                      {"FLATPAK_SYSTEM_DIR", env.flatpakSystemDir},
                      {"FLATPAK_CONFIG_DIR", config},
                      {"FLATPAK_TRIGGERSDIR", triggers}};
        // The runtime is one file (a runtime exports usr/; files/ marks the
        // folder as built): build-init wants its SDK installed, so it is
        // written by hand and installed first.
        const auto [archCode, archOut] = ChildProcess::run({"flatpak", "--default-arch"}, 60, flatpakEnv);
        // Keeps the first line only: "x86_64\n" becomes "x86_64". Without a newline, find() gives
        // npos and the whole output is kept.
        const std::string arch = archOut.substr(0, archOut.find('\n'));
        // This command bypasses flatpak(), so its failure has to be put into problem by hand for
        // SetUp() to see it.
        if (archCode != 0 || arch.empty()) {
            problem = "flatpak --default-arch failed: " + archOut;
            return;
        }
        const std::string runtime = build + "/runtime";
        // On x86_64 this gives org.example.Platform/x86_64/1, the name/arch/branch form that
        // flatpak metadata expects. The runtime names itself as its own SDK, so a single install
        // serves both roles in build-init.
        const std::string ref = runtimeID + "/" + arch + "/1";
        writeFile(runtime + "/metadata",
                  "[Runtime]\nname=" + runtimeID + "\nruntime=" + ref + "\nsdk=" + ref + "\n");
        writeFile(runtime + "/usr/placeholder", "runtime\n");
        fs::create_directories(runtime + "/files");
        const std::string remote = "file://" + repo;
        const std::vector<std::string> quiet = {"-y", "--noninteractive", "--no-related"};
        // The first argument picks the installation. With "--user", Alpha and deps set, the
        // command is: flatpak install --user -y --noninteractive --no-related local
        // org.example.Alpha. The word "local" is the remote's name, added to each installation
        // separately.
        auto installFrom = [&](const std::string& where, const std::string& id, bool deps) {
            std::vector<std::string> args{"install", where};
            args.insert(args.end(), quiet.begin(), quiet.end());
            if (!deps) args.push_back("--no-deps");
            args.insert(args.end(), {"local", id});
            return flatpak(args);
        };
        // Beta's system installation has no runtime: --no-deps keeps it so.
        (void)(flatpak({"build-export", "--runtime", "--no-update-summary", repo, runtime, "1"}) &&
               flatpak({"build-update-repo", repo}) &&
               flatpak({"remote-add", "--user", "--no-gpg-verify", "local", remote}) &&
               installFrom("--user", runtimeID, true) && buildApp(alpha, "alpha") && buildApp(beta, "beta") &&
               flatpak({"build-update-repo", repo}) &&
               flatpak({"remote-add", "--system", "--no-gpg-verify", "local", remote}) &&
               installFrom("--user", alpha, true) && installFrom("--system", beta, false));
    }

    // Returns a copy of the first match, or nullopt when the ID is not listed, which the tests use
    // to assert absence.
    std::optional<InstalledApp> listed(const AppListing& listing, const std::string& id) {
        for (const auto& app : listing.apps)
            if (app.bundleID == id) return app;
        return std::nullopt;
    }
};

// The folder and a file in it, modified `days` ago (the file first, as
// touching it would date the folder).
void age(const std::string& folder, double days) {
    // Whole seconds before the real clock's now: 8 days gives 8 * 86400 = 691200 seconds. The cast
    // drops any fraction of a second.
    const auto t = static_cast<time_t>(std::time(nullptr) - static_cast<std::int64_t>(days * 86400));
    const timespec times[2] = {{t, 0}, {t, 0}};
    // An ASSERT in a void helper ends only this helper, so the calling test goes on with the
    // failure recorded.
    for (const auto& path : {folder + "/config/settings.json", folder + "/config", folder})
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

} // namespace

// Runs the same checks on Alpha in the user installation and Beta in the system one, so a
// difference between the two shows up under the traced ID.
TEST_F(FlatpakPeer, BothInstallationsAreListedAndExcluded) {
    const auto listing = AppLister(env).list();
    for (const auto& [id, installation] :
         {std::pair{alpha, env.flatpakUserDir}, std::pair{beta, env.flatpakSystemDir}}) {
        SCOPED_TRACE(id);
        const std::string exported = env.flatpakExports(installation) + "/applications/" + id + ".desktop";
        struct stat st {};
        // lstat looks at the link itself. With stat the call would follow it and S_ISLNK could not
        // hold.
        ASSERT_EQ(::lstat(exported.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        const auto entry = DesktopEntry::read(exported, {});
        ASSERT_TRUE(entry);
        // buildApp() wrote no such key, so a match shows that the entry read is the one flatpak
        // rewrote on export.
        EXPECT_EQ(entry->xFlatpak, id);

        const auto app = listed(listing, id);
        ASSERT_TRUE(app);
        EXPECT_EQ(app->kind, AppKind::flatpak);
        EXPECT_EQ(app->path, installation + "/app/" + id);
        EXPECT_EQ(app->desktopID, id);
        // Fatal on purpose, because the next line dereferences the exclusion.
        ASSERT_EQ(app->exclusion, AppExclusion::flatpak);
        EXPECT_EQ(reason(*app->exclusion), "Installed with Flatpak: remove it with flatpak uninstall");
        EXPECT_GT(AppLister::size(*app), 0u);
    }
}

// Beta stays installed as the control: it gets the same data at the same ages as Alpha and must
// not be reported.
TEST_F(FlatpakPeer, AnUninstalledAppsDataIsAnOrphanAfterAWeek) {
    ASSERT_TRUE(flatpak({"uninstall", "--user", "-y", "--noninteractive", alpha})) << problem;
    const auto listing = AppLister(env).list();
    EXPECT_FALSE(listed(listing, alpha));
    ASSERT_TRUE(listed(listing, beta));
    const SystemBundleIDResolver resolver(env);
    EXPECT_FALSE(resolver.isKnown(alpha));
    EXPECT_TRUE(resolver.isKnown(beta));

    const std::string data = env.libraryFolder(LibraryFolder::flatpakData);
    // Both folders are written after the uninstall, so the two differ only in whether their app is
    // still installed.
    for (const auto& id : {alpha, beta})
        writeFile(data + "/" + id + "/config/settings.json", "{}");
    struct Case {
        double days;
        std::map<std::string, std::vector<std::string>> want;
    };
    // The cases lie a day on either side of the week: at 8 days Alpha's folder is reported, at 6
    // days nothing is. Those margins also absorb the seconds that pass between age() and
    // Timestamp::now(). Each round sets the times afresh, so the first does not affect the second.
    for (const auto& c : {Case{8, {{alpha, {data + "/" + alpha}}}}, Case{6, {}}}) {
        SCOPED_TRACE(c.days);
        for (const auto& id : {alpha, beta})
            age(data + "/" + id, c.days);
        // Flattening the groups to ID and paths lets one comparison catch missing and unexpected
        // findings alike.
        std::map<std::string, std::vector<std::string>> got;
        for (const auto& group : OrphanFinder(env, resolver, Timestamp::now()).find(listing, {}, true))
            for (const auto& file : group.files)
                got[group.bundleID].push_back(file.path);
        EXPECT_EQ(got, c.want);
    }
}
