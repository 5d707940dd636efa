/*
 * Checks the last gate before something is removed. One half asks whether a path is of a kind and
 * in a place that may be removed; the other takes a target recorded earlier and asks whether it is
 * still the same file, not Havlorn's own and, for orphans, not used recently. Each answer is
 * either empty or the exact sentence giving the reason, so the expected texts also pin down which
 * check speaks first.
 */
#include "HavlornCore/apps/UninstallGuard.h"

#include "HavlornCore/apps/AppsFixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace havlorn;
using namespace havlorn::test;

namespace {

using K = UninstallTarget::Kind;
// An empty optional, meaning that the guard found no problem.
const std::optional<std::string> ok;

struct Guard : ::testing::Test, AppsFixture {
    // The guard's clock. Tests can change it, and the next guard() call picks it up.
    Timestamp now = Timestamp::now();
    // Makes a new guard for each check, so changes to env or now between two checks take effect.
    // The lambda holds its own copy of the time.
    UninstallGuard guard() const {
        return UninstallGuard(env, [t = now] { return t; });
    }
    // Records the file's identity at the moment of the call, which plays the part of the user's
    // choice. The path has to exist, since the result is dereferenced unchecked.
    UninstallTarget target(const std::string& path, K kind, const std::string& id) {
        return UninstallTarget{path, kind, *FileIdentity::of(path), std::nullopt, std::nullopt, id, "Name"};
    }
};

} // namespace

// Applications itself and one folder below it are in scope, while A/B is one level too deep. Fake
// has the right name without the content, plain the content without the right name.
TEST_F(Guard, ScopeOfAppImages) {
    const auto top = appImage("Applications/Tool.AppImage");
    const auto one = appImage("Applications/Utilities/Tool.AppImage");
    const auto two = appImage("Applications/A/B/Tool.AppImage");
    const auto elsewhere = appImage("Documents/Tool.AppImage");
    writeFile(home + "/Applications/Fake.AppImage", "not an ELF");
    const auto plain = appImage("Applications/Tool.bin");
    std::filesystem::create_symlink(top, home + "/Applications/Link.AppImage");
    // The paths with .. and . lead to the valid Tool.AppImage and are refused all the same: a path
    // must be absolute and already in its plain form. No file is created for the two system paths,
    // so their answer does not depend on one being there.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {top, ok},
        {one, ok},
        {home + "/Applications/tool.APPIMAGE", "Already gone"},
        {two, "Not in an AppImage folder"},
        {elsewhere, "Not in an AppImage folder"},
        {home + "/Applications/Fake.AppImage", "Not an AppImage"},
        {plain, "Not an AppImage"},
        {home + "/Applications/Link.AppImage", "A symlink: Havlorn never follows them"},
        {"Applications/Tool.AppImage", "Not a place Havlorn removes apps from"},
        {home + "/Applications/../Applications/Tool.AppImage", "Not a place Havlorn removes apps from"},
        {home + "/Applications/./Tool.AppImage", "Not a place Havlorn removes apps from"},
        {"/usr/local/Tool.AppImage", "A system folder: Havlorn never touches it"},
        {"/var/tmp/Tool.AppImage", "A system folder: Havlorn never touches it"},
    };
    for (const auto& [path, want] : cases)
        EXPECT_EQ(guard().scopeProblem(path, K::app), want) << path;
}

TEST_F(Guard, ScopeOfLeftoversAndOrphans) {
    std::filesystem::create_directories(env.cacheHome + "/org.example.tool/deeper");
    std::filesystem::create_directories(env.configHome + "/systemd/user");
    std::filesystem::create_directories(env.dataHome + "/flatpak");
    writeFile(home + "/.ssh/id", "k");
    writeFile(env.configHome + "/autostart/x.desktop", "[Desktop Entry]\n");
    std::filesystem::create_directories(env.configHome + "/mine");
    // Written with a tilde on purpose: it has to match the absolute path of the same folder in the
    // cases below.
    env.protectedPaths = {"~/.config/mine"};
    // Only direct children of the cleaned folders qualify, so org.example.tool passes and its
    // subfolder does not. Folders shared by many apps, such as autostart or systemd, are refused
    // as a whole, although a single entry inside autostart is accepted.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {env.cacheHome + "/org.example.tool", ok},
        {env.configHome + "/autostart/x.desktop", ok},
        {env.cacheHome + "/org.example.tool/deeper", "Not in a folder Havlorn cleans"},
        {env.configHome + "/systemd", "Not in a folder Havlorn cleans"},
        {env.configHome + "/autostart", "Not in a folder Havlorn cleans"},
        {env.dataHome + "/flatpak", "Not in a folder Havlorn cleans"},
        {env.dataHome + "/applications", "Already gone"},
        {home + "/.ssh", "Not in a folder Havlorn cleans"},
        {env.configHome + "/mine", "Protected by you"},
    };
    // Leftovers and orphans follow the same rules of place; they differ only in the check for
    // recent use.
    for (const auto& [path, want] : cases)
        for (const auto kind : {K::leftover, K::orphan})
            EXPECT_EQ(guard().scopeProblem(path, kind), want) << path;
}

TEST_F(Guard, ApplyRechecksIdentityIDAndRecentUse) {
    const auto tool = appImage("Applications/Tool.AppImage");
    auto t = target(tool, K::app, "appimage:Tool.AppImage");
    EXPECT_EQ(guard().applyProblem(t), ok);
    // The file is untouched and only the recorded ID is wrong, which by itself must stop the
    // removal.
    t.bundleID = "appimage:Other.AppImage";
    EXPECT_EQ(guard().applyProblem(t), "Changed since you picked it");
    // Replaced by another file at the same path.
    t = target(tool, K::app, "appimage:Tool.AppImage");
    // The new file exists before the old goes, so it cannot reuse its inode.
    appImage("Applications/Tool.new");
    // The path and the name stay the same, so only the identity recorded in t can reveal the swap.
    std::filesystem::rename(home + "/Applications/Tool.new", tool);
    EXPECT_EQ(guard().applyProblem(t), "Changed since you picked it");
    // Recorded again from the new file, so that the identity check passes and the check for
    // Havlorn itself is reached.
    t = target(tool, K::app, "appimage:Tool.AppImage");
    env.selfBundlePath = tool;
    EXPECT_EQ(guard().applyProblem(t), "This is Havlorn");
    env.selfBundlePath.reset();

    const auto own = env.configHome + "/app.havlorn.Helper";
    std::filesystem::create_directories(own);
    EXPECT_EQ(guard().applyProblem(target(own, K::leftover, "app.havlorn.Helper")), "Havlorn's own file");
    EXPECT_EQ(guard().applyProblem(target(own, K::leftover, "APP.HAVLORN.Helper")), ok);

    const auto orphan = env.configHome + "/org.gone.App";
    writeFile(orphan + "/state", "x");
    // Sets the file and its folder alike, because the recent timestamp of either could make the
    // orphan count as used.
    auto setAge = [&](double seconds) {
        const auto whole = static_cast<time_t>(now.secondsSince1970() - seconds);
        const timespec times[2] = {{whole, 0}, {whole, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (orphan + "/state").c_str(), times, 0), 0);
        ASSERT_EQ(::utimensat(AT_FDCWD, orphan.c_str(), times, 0), 0);
    };
    // Drops the fraction of a second, as the file times are whole seconds. The last case is then
    // exactly 604800 seconds old and not slightly more.
    now = Timestamp::fromMicrosSince1970(static_cast<std::int64_t>(now.secondsSince1970()) * 1'000'000);
    setAge(6 * 86400);
    EXPECT_EQ(guard().applyProblem(target(orphan, K::orphan, "org.gone.App")), "Used in the last 7 days");
    // The same folder at the same age is accepted as a leftover: recent use holds back orphans
    // only.
    EXPECT_EQ(guard().applyProblem(target(orphan, K::leftover, "org.gone.App")), ok);
    // 7 * 86400 = 604800, so this is the boundary itself: an age of exactly seven days no longer
    // counts as recent.
    setAge(604800);
    EXPECT_EQ(guard().applyProblem(target(orphan, K::orphan, "org.gone.App")), ok);
}

TEST_F(Guard, HomeUnderASystemRootIsStillTheUsers) {
    // A home under /var/home must not make every AppImage a system file.
    AppsEnvironment e = env;
    e.home = "/var/home/someone";
    const UninstallGuard g(e);
    // The file does not exist, so "Already gone" means that the path got past the system folder
    // check, although /var is a system root.
    EXPECT_EQ(g.scopeProblem("/var/home/someone/Applications/X.AppImage", K::app), "Already gone");
    // Outside the home, /var is still refused, so the exception covers the user's home and not the
    // whole tree.
    EXPECT_EQ(g.scopeProblem("/var/lib/X.AppImage", K::app), "A system folder: Havlorn never touches it");
}
