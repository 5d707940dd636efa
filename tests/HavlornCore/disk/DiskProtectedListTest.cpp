// The protected-path refusals as tables: an ordinary home, a home under /var
// (exempt from the system test), HOME "/" (no exemption), and a symlinked
// home resolved through RealHomes on a real tree.
#include "HavlornCore/disk/DiskProtectedList.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace havlorn {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using P = DiskProtectedList;

// One row of a refusal table. An empty expected means the path may be cleaned, and a set one names
// the exact reason constant, so a path refused for the wrong reason fails too. The two flags
// default to false, which lets most rows give a path and a reason alone.
struct Case {
    std::string path;
    std::optional<std::string_view> expected;
    bool containsGit = false;
    bool forTrash = false;
};

void check(const DiskProtectedList& list, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // The answer depends on the path and on both flags, so each row passes them even where
        // they are false.
        const auto got = list.reason(c.path, c.containsGit, c.forTrash);
        // The expected constant is copied into an optional string so that both sides have the same
        // type. No refusal then differs from every reason, even from an empty one. EXPECT rather
        // than ASSERT lets the remaining rows run after a mismatch, and the message names the row.
        EXPECT_EQ(got, c.expected ? std::optional<std::string>(std::string(*c.expected)) : std::nullopt)
            << c.path << " git=" << c.containsGit << " trash=" << c.forTrash;
    }
}

TEST(DiskProtectedList, OrdinaryHome) {
    // One user path is written with a tilde and one is absolute, so both forms go through the same
    // table. The data and config folders are passed in, not derived from the home.
    const P list("/home/me", {"~/work/keep", "/srv-not/x"}, "/home/me/.local/share", "/home/me/.config");
    // The rows pin whole-component matching and the order of the reasons. "/variable/x" shares
    // letters with /var and "work/keeper" with work/keep, yet both pass. A folder above a
    // protected path is refused as well, since removing it would take the protected one along:
    // "/home/me/work" and "/srv-not" give byYou though neither is listed itself. The repository
    // rows show that holding git refuses a folder only together with forTrash; either flag alone
    // lets it pass.
    check(list, {
                    {"relative/dir", P::notCleanable},
                    {"", P::notCleanable},
                    {"/", P::notCleanable},
                    {"/home/me/projects/../.ssh", P::notCleanable},
                    {"/home/me", P::homeFolder},
                    {"/home", P::homeFolder},
                    {"/home/", P::homeFolder},
                    {"/usr/lib/x", P::systemFolder},
                    {"/etc/hosts", P::systemFolder},
                    {"/var", P::systemFolder},
                    {"/run/media/me/stick", P::systemFolder},
                    {"/nix/store/abc", P::systemFolder},
                    {"/variable/x", std::nullopt},
                    {"/media/me/stick/x", std::nullopt},
                    {"/home/me/.ssh/config", P::keysOrSettings},
                    {"/home/me/.docker", P::keysOrSettings}, // above .docker/config.json
                    {"/home/me/.docker/cli-plugins", std::nullopt},
                    {"/home/me/.kube/config", P::keysOrSettings},
                    {"/home/me/.kube/cache", std::nullopt},
                    {"/home/me/.password-store/x.gpg", P::keysOrSettings},
                    {"/home/me/.config", P::keysOrSettings},
                    {"/home/me/.config/gh/hosts.yml", P::keysOrSettings},
                    {"/home/me/.config/Havlorn/Havlorn.conf", P::keysOrSettings},
                    {"/home/me/.config/Code", std::nullopt},
                    {"/home/me/.local", P::keysOrSettings},
                    {"/home/me/.local/share/Havlorn/killlog.jsonl", P::keysOrSettings},
                    {"/home/me/.local/share/Trash/files/x", P::keysOrSettings},
                    {"/home/me/.local/share/keyrings", P::keysOrSettings},
                    {"/home/me/.local/share/kwalletd", P::keysOrSettings},
                    {"/home/me/.local/share/pnpm/store", std::nullopt},
                    {"/home/me/work/keep", P::byYou},
                    {"/home/me/work/keep/a", P::byYou},
                    {"/home/me/work", P::byYou},
                    {"/home/me/work/keeper", std::nullopt},
                    {"/srv-not", P::byYou},
                    {"/home/me/x/.git/objects", P::gitFolder},
                    {"/home/me/x/.github", std::nullopt},
                    {"/home/me/repo", std::nullopt, true, false},
                    {"/home/me/repo", P::holdsGitRepo, true, true},
                    {"/home/me/plain", std::nullopt, false, true},
                });
}

TEST(DiskProtectedList, UserPathTildeProtectsTheWholeHome) {
    // A bare tilde is a user path equal to the home, so everything below it is refused as the
    // user's choice. The home itself still answers homeFolder, which shows that the built-in
    // reason is decided before the user's list.
    const P list("/home/me", {"~"}, "/home/me/.local/share", "/home/me/.config");
    check(list, {{"/home/me/anything", P::byYou}, {"/home/me", P::homeFolder}, {"/opt/x", P::systemFolder}});
}

TEST(DiskProtectedList, HomeUnderASystemRoot) {
    // Silverblue keeps homes in /var/home: only paths inside the home pass the system test.
    const P list("/var/home/me", {}, "/var/home/me/.local/share", "/var/home/me/.config");
    // "/var" is both a system root and a parent of this home, and homeFolder wins there. The
    // exemption stops at this home: its sibling "/var/home/other" is still refused as a system
    // folder.
    check(list, {
                    {"/var/home/me/.cache/pip", std::nullopt},
                    {"/var/home/me/.ssh", P::keysOrSettings},
                    {"/var/home/me", P::homeFolder},
                    {"/var/home", P::homeFolder},
                    {"/var", P::homeFolder},
                    {"/var/home/other", P::systemFolder},
                    {"/var/lib/docker", P::systemFolder},
                });
    // The exemption belongs to isSystemPath itself, so callers that ask it directly get the same
    // answer as reason() gives.
    EXPECT_FALSE(list.isSystemPath("/var/home/me/x"));
    EXPECT_TRUE(list.isSystemPath("/var/tmp"));
}

TEST(DiskProtectedList, HomeThatIsRootOrASystemRootGetsNoExemption) {
    // Every absolute path lies inside a home of "/". If that home earned the exemption, "/etc/x"
    // and "/usr" would pass the system test. "/" itself keeps notCleanable instead of becoming
    // homeFolder.
    const P root("/", {}, "/.local/share", "/.config");
    check(root, {
                    {"/", P::notCleanable},
                    {"/etc/x", P::systemFolder},
                    {"/usr", P::systemFolder},
                    {"/.ssh/id_rsa", P::keysOrSettings},
                    {"/.local/share/Trash", P::keysOrSettings},
                    {"/work/cache", std::nullopt},
                });
    // Here the home is a system root, not a folder below one as in the test above, so
    // "/var/cache/x" stays refused.
    const P var("/var", {}, "/var/.local/share", "/var/.config");
    check(var, {{"/var/cache/x", P::systemFolder}, {"/var", P::homeFolder}});
}

TEST(DiskProtectedList, SymlinkedHomeThroughRealHomes) {
    TempDir tmp;
    fs::create_directories(tmp / "data/me/.ssh");
    fs::create_directories(tmp / "data/me/proj/cache");
    fs::create_directories(tmp / "data/me/keep");
    // The home is reached through this link, while the folders really live under data/me. The
    // second link sits inside the home and gives the symlink rows something to hit.
    fs::create_directory_symlink(tmp / "data/me", tmp / "me");
    fs::create_symlink(tmp / "data/me/proj", tmp / "data/me/proj-link");

    const std::string linkHome = (tmp / "me").string();
    const auto env = [&](const std::string& name) -> std::optional<std::string> {
        if (name == "HOME") return linkHome;
        if (name == "XDG_CONFIG_HOME") return "relative/ignored";
        return std::nullopt;
    };
    const RealHomes homes = RealHomes::live(env);
    const std::string real = fs::canonical(tmp / "data/me").string();
    // The relative XDG_CONFIG_HOME has no effect and the unset data folder falls back to its
    // default, both placed below the resolved home and not below the link.
    EXPECT_EQ(homes, (RealHomes{real, real + "/.local/share", real + "/.config"}));

    // The user path is given through the link, the way a person would type it, so the list has to
    // cover both spellings of one folder.
    const P list = P::forHomes(homes, {linkHome + "/keep"});
    // These rows need the tree on disk, because links can be told apart only by looking at it. The
    // link itself answers symlink and anything below it throughSymlink. The user's choice comes
    // before the link test, so the linked spelling of keep gives byYou. A path that does not exist
    // is not refused for that.
    check(list, {
                    // The scan sees real paths: the link above the home no longer hides everything.
                    {real + "/proj/cache", std::nullopt},
                    {real + "/.ssh", P::keysOrSettings},
                    {real + "/keep", P::byYou},       // protected as its real path
                    {linkHome + "/keep", P::byYou},   // and as written
                    {linkHome + "/proj", P::throughSymlink},
                    {real + "/proj-link", P::symlink},
                    {real + "/proj-link/cache", P::throughSymlink},
                    {real + "/missing", std::nullopt},
                });
}

TEST(RealHomes, ResolvesTheExistingStartOfAMissingPath) {
    TempDir tmp;
    fs::create_directories(tmp / "real");
    fs::create_directory_symlink(tmp / "real", tmp / "link");
    const std::string real = fs::canonical(tmp / "real").string();
    // Only the existing start can be resolved: "link" becomes "real" and the absent "not/yet" is
    // appended unchanged. The next checks show that a trailing slash is dropped, a relative path
    // comes back untouched and the root stays "/".
    EXPECT_EQ(RealHomes::realPath((tmp / "link/not/yet").string()), real + "/not/yet");
    EXPECT_EQ(RealHomes::realPath((tmp / "link/").string()), real);
    EXPECT_EQ(RealHomes::realPath("relative/x"), "relative/x");
    EXPECT_EQ(RealHomes::realPath("/"), "/");
}

} // namespace
} // namespace havlorn
