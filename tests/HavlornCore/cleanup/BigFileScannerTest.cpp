// The big-file scanner on small real trees in a temporary home: which roots
// are walked, what is entered and listed, progress and cancel, a folder an
// ordinary user cannot read, and the list against `find -xdev -type f -size`.
#include "HavlornCore/cleanup/BigFileScanner.h"
#include "HavlornCore/cleanup/CleanupLauncher.h"
#include "HavlornCore/support/ContinuousIntegration.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

namespace havlorn {
namespace {

namespace fs = std::filesystem;

// Passed by scan() to every call, so a size of kThreshold sits exactly on the limit and kThreshold
// - 1 sits one byte under it, at 9,999.
constexpr std::int64_t kThreshold = 10'000;

// A home with a user-dirs.dirs; files are sparse, so sizes cost nothing.
class Home {
  public:
    explicit Home(const std::string& userDirs = "") {
        // Resolving links here keeps the home itself free of them. A file reached through a link
        // is refused, so a temporary directory below a link would leave every list empty.
        home_ = fs::canonical(dir_.path()).string();
        fs::create_directories(home_ + "/.config");
        // The unnamed stream closes at the end of the statement, so the text is on disk before a
        // scanner reads it. Tests that pass no text still get Downloads, Desktop and Videos below
        // the home.
        std::ofstream(home_ + "/.config/user-dirs.dirs") << userDirs;
    }

    const std::string& path() const { return home_; }
    std::string operator/(const std::string& rest) const { return home_ + "/" + rest; }

    // Makes the parent folders too, so one call builds a whole branch, and returns the absolute
    // path in the form the scan results are compared with.
    std::string file(const std::string& rest, std::int64_t size) const {
        const std::string p = *this / rest;
        fs::create_directories(fs::path(p).parent_path());
        // resize_file fails on a missing path, so the empty file has to exist first.
        std::ofstream(p).close();
        fs::resize_file(p, static_cast<std::uintmax_t>(size));
        return p;
    }
    std::string folder(const std::string& rest) const {
        fs::create_directories(*this / rest);
        return *this / rest;
    }

    RealHomes homes() const { return {home_, home_ + "/.local/share", home_ + "/.config"}; }
    // protectedPaths may start with "~", which stands for this home. A cacheHome of nullopt means
    // that XDG_CACHE_HOME is not set.
    BigFileScanner scanner(std::optional<std::string> cacheHome = std::nullopt,
                           std::vector<std::string> protectedPaths = {}) const {
        // cacheHome is captured by value, because the parameter is gone once this method returns
        // while the scanner may still hold the lookup. Other variables read as unset, so the
        // environment of the machine cannot move the roots.
        const folders::EnvLookup env = [cacheHome](const std::string& name) -> std::optional<std::string> {
            if (name == "XDG_CACHE_HOME") return cacheHome;
            return std::nullopt;
        };
        return BigFileScanner(homes(), DiskProtectedList::forHomes(homes(), protectedPaths), env);
    }

  private:
    test::TempDir dir_;
    std::string home_;
};

// Without a reports vector the progress is dropped, and the default cancelled answers false, so a
// test names only what it looks at.
BigFileScanResult scan(
    const BigFileScanner& scanner, std::set<BigFileScope> scopes,
    std::vector<BigFileScanProgress>* reports = nullptr,
    std::function<bool()> cancelled = [] { return false; }) {
    return scanner.scan(scopes, kThreshold, cancelled, [&](const BigFileScanProgress& p) {
        if (reports) reports->push_back(p);
    });
}

// Keeps the order of the result, so comparing this vector checks the sorting as well as the
// content.
std::vector<std::string> paths(const BigFileScanResult& result) {
    std::vector<std::string> out;
    for (const BigFile& f : result.files)
        out.push_back(f.path);
    return out;
}

TEST(BigFileScanner, ThresholdsAndScopes) {
    // Sizes are decimal: 100 MB is 100'000'000 bytes, not 104'857'600.
    EXPECT_EQ(bytes(BigFileThreshold::mb100), 100'000'000);
    EXPECT_EQ(title(BigFileThreshold::gb1), "1 GB");
    EXPECT_EQ(bigFileThresholdFromBytes(300'000'000), BigFileThreshold::mb300);
    // Only the exact size of a threshold converts back; one byte more gives nothing instead of the
    // nearest choice.
    EXPECT_EQ(bigFileThresholdFromBytes(100'000'001), std::nullopt);

    // The first text is the name that converts back to the scope, the second is the title for
    // display. They differ by more than case for movies, whose title is "Videos".
    const std::map<BigFileScope, std::pair<std::string_view, std::string_view>> scopes = {
        {BigFileScope::downloads, {"downloads", "Downloads"}},
        {BigFileScope::home, {"home", "Home"}},
        {BigFileScope::devCaches, {"devCaches", "Dev caches"}},
        {BigFileScope::desktop, {"desktop", "Desktop"}},
        {BigFileScope::movies, {"movies", "Videos"}}};
    for (const auto& [scope, texts] : scopes) {
        EXPECT_EQ(toString(scope), texts.first);
        EXPECT_EQ(title(scope), texts.second);
        EXPECT_EQ(bigFileScopeFromString(texts.first), scope);
    }
    // Names match by exact case, and a title is no substitute for a name: "videos" fails although
    // the scope is shown as "Videos".
    EXPECT_EQ(bigFileScopeFromString("Movies"), std::nullopt);
    EXPECT_EQ(bigFileScopeFromString("videos"), std::nullopt);
}

TEST(BigFileScanner, InsideBundleLooksOnlyAtFoldersAbove) {
    // Nothing here is made on disk, so the answer has to come from the names alone. An extension
    // counts in any letter case, as Foo.APP shows, and at any depth above the last part.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"/opt/Foo.APP/Contents/x", true},
        {"/home/u/Pictures/Photos Library.photoslibrary/a.jpg", true},
        {"/home/u/lib/Thing.framework/Versions/A/Thing", true},
        {"/home/u/Downloads/Foo.app", false}, // its own extension does not count
        {"/home/u/.app/x", false},            // a name that only starts with "."
        {"/home/u/Downloads/big.iso", false},
        {"/home/u/app/x", false},
    };
    for (const auto& [path, inside] : cases)
        EXPECT_EQ(BigFileScanner::isInsideBundle(path), inside) << path;
}

TEST(BigFileScanner, RootsFollowTheUserDirsAndDropCoveredOnes) {
    Home home(
        "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_DESKTOP_DIR=\"$HOME/Desk\"\nXDG_VIDEOS_DIR=\"$HOME/\"\n");
    // The folders must exist before roots() is asked, since a missing one gives no root.
    // Applications/dl is there but no scope points to it, so no case expects it.
    for (const char* f : {"Downloads", "Desk", "Applications/dl", ".npm", ".cargo/registry", ".cache"})
        home.folder(f);
    const auto scanner = home.scanner();
    const std::string h = home.path();
    using Roots = std::vector<BigFileRoot>;
    struct Case {
        const char* name;
        std::set<BigFileScope> scopes;
        Roots roots;
    };
    // The flag is false for the user's own folders and true for dev caches, where hidden entries
    // are visited too. Home swallows ~/Downloads because its walk gets there anyway, but it does
    // not enter hidden folders, so .cache, .npm and .cargo/registry remain roots. The comparison
    // is exact, order included.
    const std::vector<Case> cases = {
        {"nothing", {}, {}},
        {"downloads", {BigFileScope::downloads}, {{h + "/Downloads", false}}},
        {"desktop from user-dirs", {BigFileScope::desktop}, {{h + "/Desk", false}}},
        {"videos set to the home is disabled", {BigFileScope::movies}, {}},
        {"home covers downloads", {BigFileScope::home, BigFileScope::downloads}, {{h, false}}},
        {"dev caches stay beside home",
         {BigFileScope::home, BigFileScope::devCaches},
         {{h, false}, {h + "/.cache", true}, {h + "/.npm", true}, {h + "/.cargo/registry", true}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scanner.roots(c.scopes), c.roots) << c.name;

    // A Downloads under ~/Applications or under a hidden folder is not
    // reached by the home walk, so it stays a root of its own.
    for (const char* dl : {"Applications/dl", ".dl"}) {
        // For "Applications/dl" the roots are that folder and then the home, whereas the plain
        // ~/Downloads in the cases above left only the home.
        Home other(std::string("XDG_DOWNLOAD_DIR=\"$HOME/") + dl + "\"\n");
        other.folder(dl);
        EXPECT_EQ(other.scanner().roots({BigFileScope::home, BigFileScope::downloads}),
                  (Roots{{other / dl, false}, {other.path(), false}}))
            << dl;
    }
    // XDG_CACHE_HOME moves the first cache root; a missing one adds none.
    Home caches;
    // This home has no .npm or .cargo, so the moved cache folder is the single root expected.
    caches.folder("elsewhere");
    EXPECT_EQ(caches.scanner(caches / "elsewhere").roots({BigFileScope::devCaches}),
              (Roots{{caches / "elsewhere", true}}));
}

TEST(BigFileScanner, ListsWhatTheLedgerMayMoveLargestFirst) {
    Home home;
    // b-equal is made before a-equal, yet listed[2] is expected ahead of listed[1]: files of equal
    // size are ordered by path.
    const std::vector<std::string> listed = {
        home.file("Downloads/big.iso", kThreshold * 3),
        home.file("Downloads/sub/b-equal", kThreshold * 2),
        home.file("Downloads/sub/a-equal", kThreshold * 2),
        home.file("Downloads/exact", kThreshold),
    };
    // The limit is inclusive: "exact" with 10,000 bytes is listed and this one with 9,999 is not.
    home.file("Downloads/one-less", kThreshold - 1);
    home.file("Downloads/Tool.app/Contents/huge", kThreshold * 9); // package: not entered
    home.file("Downloads/repo/.git/objects/pack", kThreshold * 9);
    home.file("Downloads/.hidden/big", kThreshold * 9);
    home.file("Downloads/.big", kThreshold * 9);
    home.file("Downloads/.Trash-1000/files/big", kThreshold * 9);
    home.file("Downloads/kept/big", kThreshold * 9); // protected by the user
    // Both links lead to files that are listed under their own paths. Following either would list
    // the same file twice.
    fs::create_symlink(listed[0], home / "Downloads/link-to-big");
    fs::create_directory_symlink(home / "Downloads/sub", home / "Downloads/link-to-sub");
    // A pipe is not a regular file, so it is neither listed nor counted as a failure.
    ASSERT_EQ(::mkfifo((home / "Downloads/fifo").c_str(), 0600), 0);

    const auto result = scan(home.scanner(std::nullopt, {"~/Downloads/kept"}), {BigFileScope::downloads});
    EXPECT_EQ(paths(result), (std::vector<std::string>{listed[0], listed[2], listed[1], listed[3]}));
    // The four listed files make 3 + 2 + 2 + 1 = 8 thresholds, so not one of the files nine times
    // the limit got in.
    EXPECT_EQ(result.totalBytes(), kThreshold * 8);
    EXPECT_EQ(result.threshold, kThreshold);
    EXPECT_FALSE(result.cancelled);
    // Folders left out on purpose do not count as unreadable; only a folder that could not be read
    // does.
    EXPECT_EQ(result.unreadable, 0);
    // Stops the test here on an empty list, as the next lines index the first file.
    ASSERT_FALSE(result.files.empty());
    EXPECT_TRUE(result.files[0].modified.has_value());
    // What the Trash compares before its move.
    EXPECT_EQ(result.files[0].identity, FileIdentity::of(listed[0]));
}

// A folder that only holds a protected folder is still walked: its other
// files may go to the Trash, so they are listed; the protected folder is not.
TEST(BigFileScanner, AFolderAboveAProtectedOneIsStillWalked) {
    Home home;
    // The smaller file is made first but expected second, so neither creation order nor depth
    // decides the order, only size.
    const std::string beside = home.file("Downloads/work/other/big.iso", kThreshold * 2);
    const std::string top = home.file("Downloads/work/top.iso", kThreshold * 3);
    home.file("Downloads/work/keep/big", kThreshold * 9);
    home.file("Downloads/work/keep/deeper/big", kThreshold * 9);
    const auto scanner = home.scanner(std::nullopt, {"~/Downloads/work/keep"});
    // Both files below keep are nine times the limit and would head the list if the walk entered
    // it, at either depth.
    EXPECT_EQ(paths(scan(scanner, {BigFileScope::downloads})), (std::vector<std::string>{top, beside}));
    // The scanner also answers for a single path: no reason means the file may be moved, which has
    // to agree with its being listed.
    EXPECT_EQ(scanner.trashBlockReason(beside), std::nullopt);
}

// The ledger refuses paths through a link, so a Downloads reached through
// one lists nothing, though every file in it is big.
TEST(BigFileScanner, RootReachedThroughALinkListsNothing) {
    // The link is in the middle of the path, not at its end: via is a link while Downloads itself
    // is a real folder. Looking at the last part alone would miss it.
    Home home("XDG_DOWNLOAD_DIR=\"$HOME/via/Downloads\"\n");
    // Both files reach the limit, so size cannot be why the list is empty.
    home.file("real/Downloads/big", kThreshold);
    home.file("real/Downloads/sub/big", kThreshold);
    fs::create_directory_symlink(home / "real", home / "via");
    const auto scanner = home.scanner();
    const auto result = scan(scanner, {BigFileScope::downloads});
    EXPECT_TRUE(result.files.empty());
    EXPECT_EQ(scanner.trashBlockReason(home / "via/Downloads/big"), DiskProtectedList::throughSymlink);
    // The home walk reaches the same files by their real path.
    EXPECT_EQ(paths(scan(home.scanner(), {BigFileScope::home})),
              (std::vector<std::string>{home / "real/Downloads/big", home / "real/Downloads/sub/big"}));
}

TEST(BigFileScanner, DevCachesVisitHiddenEntriesButNeverGitOrTrash) {
    Home home;
    // Hidden by name, yet wanted: .npm is a dev cache root, and there a leading dot does not hide
    // an entry.
    const std::string hiddenInCache = home.file(".npm/_cacache/.big", kThreshold);
    // This and the next two lie inside cache roots as well, where .git, .Trash and .Trash-0 are
    // still left out by name.
    home.file(".npm/.git/big", kThreshold);
    home.file(".npm/.Trash/big", kThreshold);
    home.file(".cache/.Trash-0/files/big", kThreshold);
    const std::string inCache = home.file(".cache/pip/wheel", kThreshold);
    home.file(".local/share/Trash/files/big", kThreshold); // the home Trash: hidden to the home walk
    home.file("Applications/Tool.AppImage", kThreshold);   // the app inventory's
    const std::string inHome = home.file("Music/mix.flac", kThreshold);

    // The two scopes do not overlap: the home walk skips .cache and .npm as hidden, so each file
    // is found once, through one root.
    const auto result = scan(home.scanner(), {BigFileScope::home, BigFileScope::devCaches});
    std::vector<std::string> got = paths(result);
    // Order is checked elsewhere. Sorting both sides leaves only the question of which files are
    // listed.
    std::sort(got.begin(), got.end());
    std::vector<std::string> want = {hiddenInCache, inCache, inHome};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
}

TEST(BigFileScanner, ReportsProgressPerRootAndAtTheEnd) {
    Home home;
    // 450 folders give a report at the 200th and the 400th; the last 50 do not fill another step.
    for (int i = 0; i < 450; ++i)
        home.folder("Downloads/d" + std::to_string(1000 + i));
    // Files of one byte are far below the limit but still count as checked, which is what brings
    // the report at the 100th.
    for (int i = 0; i < 150; ++i)
        home.file("Desktop/f" + std::to_string(i), 1);
    // An empty folder still opens with its own report.
    home.folder("Videos");

    std::vector<BigFileScanProgress> reports;
    // Each root opens at its index over the number of roots, here 0, 1/3 and 2/3, and the fraction
    // stands still while that root is walked. The closing report sets 1.0 and keeps the label of
    // the last root.
    scan(home.scanner(), {BigFileScope::downloads, BigFileScope::desktop, BigFileScope::movies}, &reports);
    std::vector<std::pair<std::string, double>> got;
    // The disk decides the order in which folders are read, so which one is the 200th is not
    // known. Their labels are folded into one text; "~/Downloads" itself is shorter than the
    // prefix and stays.
    for (const auto& r : reports)
        got.emplace_back(r.folder.starts_with("~/Downloads/d") ? "~/Downloads/d…" : r.folder, r.fraction);
    // The 200th and 400th folders relabel; the 100th file keeps the label.
    EXPECT_EQ(got, (std::vector<std::pair<std::string, double>>{{"~/Downloads", 0.0},
                                                                {"~/Downloads/d…", 0.0},
                                                                {"~/Downloads/d…", 0.0},
                                                                {"~/Desktop", 1.0 / 3},
                                                                {"~/Desktop", 1.0 / 3},
                                                                {"~/Videos", 2.0 / 3},
                                                                {"~/Videos", 1.0}}));
    // Three openings, two folder steps, one file step and the close make seven. A different count
    // has to stop the test before the indexes below.
    ASSERT_EQ(reports.size(), 7u);
    EXPECT_EQ(reports[1].foldersChecked, 200);
    EXPECT_EQ(reports[4].filesChecked, 100);
    // Three roots were walked but the count is 450, so the roots themselves are not counted as
    // folders. Counts run on across roots and do not start again at each.
    EXPECT_EQ(reports.back().foldersChecked, 450);
    EXPECT_EQ(reports.back().filesChecked, 150);

    reports.clear();
    const auto empty = scan(home.scanner(), {}, &reports);
    // With no root there is no opening report, only the closing one, with an empty label and all
    // counts at zero.
    EXPECT_EQ(reports, (std::vector<BigFileScanProgress>{{"", 0, 0, 0, 1.0}}));
    EXPECT_TRUE(empty.files.empty());
    EXPECT_FALSE(empty.cancelled);
}

TEST(BigFileScanner, CancelKeepsWhatWasFoundSorted) {
    Home home;
    for (int i = 0; i < 20; ++i)
        home.file("Downloads/f" + std::to_string(i), kThreshold + i);
    // The first five questions answer false and the sixth true. Five files are expected, so the
    // scan has to ask once before each file and not spend a question elsewhere; another check in
    // the walk would change this number.
    int asked = 0;
    std::vector<BigFileScanProgress> reports;
    const auto result = scan(home.scanner(), {BigFileScope::downloads, BigFileScope::desktop}, &reports,
                             [&] { return ++asked > 5; });
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.files.size(), 5u);
    // Which five files are found depends on the order of the disk, so only their number and order
    // are checked. The sizes run from 10,000 to 10,019 without repeats, so comparing by size is
    // enough.
    EXPECT_TRUE(std::is_sorted(result.files.begin(), result.files.end(),
                               [](const BigFile& a, const BigFile& b) { return a.size > b.size; }));
    // A cancelled scan still sends its closing report, so whoever shows the progress sees it end.
    EXPECT_EQ(reports.back().fraction, 1.0);
    EXPECT_EQ(result.unreadable, 0);
}

// Root reads everything, so the unreadable folder needs an ordinary user.
TEST(BigFileScanner, UnreadableFolderCountsAndTheScanGoesOn) {
    // Changing to another user and group takes root, so an ordinary user cannot run the rest.
    if (::geteuid() != 0) {
        HAVLORN_SKIP_OR_FAIL("needs root to drop to an ordinary user");
    }
    Home home;
    const std::string big = home.file("Downloads/big", kThreshold);
    home.file("Downloads/locked/inside", kThreshold);
    // The ordinary user has to read and enter the home and Downloads to reach big, which a private
    // temporary directory would refuse.
    for (const std::string& p : {home.path(), home / "Downloads", big})
        fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    // Open to its owner alone, which is root here, so this is the one folder the child cannot
    // read.
    fs::permissions(home / "Downloads/locked", fs::perms::owner_all);
    const BigFileScanner scanner = home.scanner();

    // Giving up root cannot be taken back within a process, so a child does it and the test
    // process keeps its rights.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The group goes first, because after setuid the process may no longer change it. _exit
        // runs no destructors, so the child leaves the parent's temporary tree and the test
        // runner's own closing steps alone.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
        const auto result = scan(scanner, {BigFileScope::downloads});
        // A failed EXPECT in the child would not reach the parent's result, so each check leaves
        // with a number of its own.
        if (result.unreadable != 1) ::_exit(11);
        if (paths(result) != std::vector<std::string>{big}) ::_exit(12);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child ended by a signal has no exit status to read, so this comes before WEXITSTATUS.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no user 65534, 11: unreadable count, 12: listed files";
}

// Without hidden folders or packages the list is exactly what find lists.
TEST(BigFileScanner, ListEqualsFindOnAPlainTree) {
    Home home;
    const std::string root = home / "Downloads";
    for (int d = 0; d < 12; ++d)
        for (int f = 0; f < 15; ++f) {
            // Spreads 180 sizes over 0 to 29,999 in a fixed way, on both sides of the limit: d 0,
            // f 1 gives 104729 % 30000 = 14,729, which is listed, while d 1, f 0 gives 7,919,
            // which is not.
            const std::int64_t size = (d * 7919 + f * 104729) % (kThreshold * 3);
            home.file("Downloads/l" + std::to_string(d % 3) + "/d" + std::to_string(d) + "/f" +
                          std::to_string(f),
                      size);
        }
    home.file("Downloads/exact", kThreshold);
    home.file("Downloads/less", kThreshold - 1);
    // find prints one path per line, so a space must stay part of the name on both sides.
    home.file("Downloads/name with spaces", kThreshold + 1);
    // find does not follow links by default, and -type f leaves out both the link and the pipe
    // below, as the scanner should.
    fs::create_symlink(root + "/exact", root + "/link");
    ASSERT_EQ(::mkfifo((root + "/fifo").c_str(), 0600), 0);

    std::vector<std::string> found;
    POSIXLauncher launcher;
    // "+9999c" means strictly more than 9,999 bytes, which equals the scanner's inclusive limit of
    // 10,000. Without the minus one, "exact" would be missing from find's list.
    auto find = launcher.launch(
        {"/usr/bin/find", root, "-xdev", "-type", "f", "-size", "+" + std::to_string(kThreshold - 1) + "c"},
        std::nullopt);
    // find ends with another status when part of its walk failed, and a partial list would be no
    // measure for the scanner.
    ASSERT_EQ(find->wait(60, [&](const std::string& line) { found.push_back(line); }),
              ProcessExit::exited(0));
    // find prints in the order of the disk and the scanner by size, so both lists are sorted by
    // path before they are compared.
    std::sort(found.begin(), found.end());

    std::vector<std::string> listed = paths(scan(home.scanner(), {BigFileScope::downloads}));
    std::sort(listed.begin(), listed.end());
    // Two empty lists would be equal too; this makes sure there was something to compare.
    EXPECT_GT(found.size(), 10u);
    EXPECT_EQ(listed, found);
}

} // namespace
} // namespace havlorn
