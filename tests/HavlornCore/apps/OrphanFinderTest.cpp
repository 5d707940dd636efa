/*
 * Checks which folders and launcher files count as left behind by apps that are gone. Each test
 * lays out files of chosen ages under the fixture's home and sets who still owns an ID through the
 * listing, the running apps and the fake resolver. The finder is then run against a fixed clock
 * and its groups are compared with the expected paths. Ages have to be set after the content is
 * written, since writing renews the modification times.
 */
#include "HavlornCore/apps/OrphanFinder.h"

#include "HavlornCore/apps/AppsFixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <map>

using namespace havlorn;
using namespace havlorn::test;

namespace {

// Stands in for the system's knowledge of IDs. It knows nothing until a test fills the set, so an
// ID counts as unknown by default.
struct FakeResolver : BundleIDResolving {
    std::set<std::string> known;
    bool isKnown(std::string_view id) const override { return known.contains(std::string(id)); }
};

// A fixed now, shared with age() through the same second count, keeps ages exact however long the
// test runs.
const Timestamp kNow = Timestamp::fromMicrosSince1970(1'800'000'000LL * 1'000'000);

// For 8 days the time becomes 1800000000 - 691200 = 1799308800. A negative number of days gives a
// time in the future.
void age(const std::string& path, double days) {
    const auto t = static_cast<time_t>(1'800'000'000 - static_cast<std::int64_t>(days * 86400));
    const timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

struct Orphans : ::testing::Test, AppsFixture {
    FakeResolver resolver;
    AppListing listing;
    std::vector<RunningAppInfo> running;

    // Ages the path last, because creating it stamps it with the real current time. The folder
    // flag chooses between an empty folder and a one-byte file.
    std::string make(const std::string& path, double days, bool folder = true) {
        if (folder)
            std::filesystem::create_directories(path);
        else
            writeFile(path, "x");
        age(path, days);
        return path;
    }
    // Builds a new finder for each call, so it sees whatever the test has put into listing,
    // running and resolver by then. The map sorts the groups by ID but keeps the finder's file
    // order inside each group.
    std::map<std::string, std::vector<std::string>> groups(bool measure = false) {
        std::map<std::string, std::vector<std::string>> out;
        for (const auto& g : OrphanFinder(env, resolver, kNow).find(listing, running, measure))
            for (const auto& f : g.files)
                out[g.bundleID].push_back(f.path);
        return out;
    }
};

} // namespace

// Only two IDs may come out. Each other path has one reason to be left alone, so an extra group in
// the result points at the rule that broke.
TEST_F(Orphans, UnusedIDsUntouchedForAWeek) {
    const auto cfg = env.configHome, cache = env.cacheHome;
    const auto gone = make(cfg + "/org.gone.App", 8);
    // A plain file counts just as a folder does, and it joins the group of the folder with the
    // same ID.
    const auto goneCache = make(cache + "/org.gone.App", 30, false);
    // Too young at 6 days, and the next one is dated 3 days ahead of now; neither may pass as
    // unused for a week.
    make(cfg + "/org.fresh.App", 6);
    make(cfg + "/org.future.App", -3);
    // These three do not have the shape of a bundle ID: too few components, an underscore, an
    // empty component.
    make(cfg + "/two.pieces", 30);
    make(cfg + "/org.under_score.App", 30);
    make(cfg + "/org..Empty", 30);
    // Havlorn's own data is never an orphan, and the upper-case variant shows that the prefix is
    // compared without regard to case.
    make(cfg + "/app.havlorn.Helper", 30);
    make(cfg + "/APP.HAVLORN.Other", 30);
    // Installed: exact, a component of it, a parent of it.
    InstalledApp tool;
    tool.bundleID = "org.example.Tool";
    InstalledApp sub;
    sub.bundleID = "org.example2.Tool.Sub";
    listing.apps = {tool, sub};
    make(cfg + "/org.example.Tool", 30);
    make(cfg + "/org.example.Tool.helper", 30);
    // The installed ID is org.example2.Tool.Sub, so this folder belongs to a parent of it and has
    // to stay.
    make(cfg + "/org.example2.Tool", 30);
    // Running, or still known to the system.
    running.push_back(RunningAppInfo{42, "runner", "org.running.App", std::nullopt, false});
    make(cfg + "/org.running.App", 30);
    // The two sandbox folders have the same age and neither is listed; only the resolver's answer
    // tells them apart.
    resolver.known = {"org.flat.Kept"};
    const auto flatGone = make(home + "/.var/app/org.flat.Gone", 30);
    make(home + "/.var/app/org.flat.Kept", 30);

    const std::map<std::string, std::vector<std::string>> want{
        {"org.flat.Gone", {flatGone}},
        {"org.gone.App", {goneCache, gone}},
    };
    EXPECT_EQ(groups(), want);
}

// Here the group ID comes from the file name, and what counts is whether the absolute program path
// in Exec or ExecStart still exists.
TEST_F(Orphans, LaunchersWhoseProgramIsGone) {
    const auto autostart = env.configHome + "/autostart";
    const auto units = env.configHome + "/systemd/user";
    const std::string missing = home + "/Applications/Gone.AppImage";
    writeFile(autostart + "/appimagekit_2-Gone.desktop",
              "[Desktop Entry]\nType=Application\nExec=" + missing + "\n");
    // A disabled launcher is found too. Its quoted path and %U must be parsed away, and both
    // suffixes are dropped, so it shares a group with the autostart entry.
    writeFile(env.dataHome + "/applications/appimagekit_2-Gone.desktop.disabled-by-havlorn",
              "[Desktop Entry]\nType=Application\nExec=\"" + missing + "\" %U\n");
    writeFile(units + "/sync.service", "[Service]\nExecStart=" + missing + " --sync\n");
    writeFile(units + "/kept.service", "[Service]\nExecStart=" + program("kept") + "\n");
    writeFile(units + "/bare.service", "[Service]\nExecStart=gone-tool\n"); // not an absolute path
    // Without an Exec line there is no program to be missing, so nothing is reported.
    writeFile(autostart + "/noexec.desktop", "[Desktop Entry]\nType=Application\n");
    // Old enough for all of them, so the three that are left out are left out for their content,
    // not their age.
    for (const auto& p : {autostart + "/appimagekit_2-Gone.desktop", units + "/sync.service",
                          units + "/kept.service", units + "/bare.service", autostart + "/noexec.desktop",
                          env.dataHome + "/applications/appimagekit_2-Gone.desktop.disabled-by-havlorn"})
        age(p, 10);
    const std::map<std::string, std::vector<std::string>> want{
        {"appimagekit_2-Gone",
         {autostart + "/appimagekit_2-Gone.desktop",
          env.dataHome + "/applications/appimagekit_2-Gone.desktop.disabled-by-havlorn"}},
        {"sync", {units + "/sync.service"}},
    };
    EXPECT_EQ(groups(), want);
}

TEST_F(Orphans, LargestGroupsFirstWhenMeasured) {
    make(env.configHome + "/org.small.App", 30);
    writeFile(env.dataHome + "/org.big.App/blob", std::string(100'000, 'x'));
    age(env.dataHome + "/org.big.App/blob", 30);
    // Adding the blob renewed the folder's own modification time, so the folder is set back as
    // well.
    age(env.dataHome + "/org.big.App", 30);
    const auto measured = OrphanFinder(env, resolver, kNow).find(listing, running, true);
    ASSERT_EQ(measured.size(), 2u);
    EXPECT_EQ(measured[0].bundleID, "org.big.App");
    EXPECT_GE(measured[0].bytes(), 100'000u);
    const auto unmeasured = OrphanFinder(env, resolver, kNow).find(listing, running, false);
    ASSERT_EQ(unmeasured.size(), 2u);
    EXPECT_EQ(unmeasured[0].bundleID, "org.big.App"); // equal (0) sizes: by ID
    EXPECT_EQ(unmeasured[0].bytes(), 0u);
    EXPECT_EQ(unmeasured[0].files[0].confidence, AppLeftover::Confidence::orphan);
    // An orphan is a guess from names and ages, so it is offered without being selected in
    // advance.
    EXPECT_FALSE(unmeasured[0].files[0].preTicked());
}

// At least three non-empty components of ASCII letters, digits or hyphens pass. Digits alone are
// enough, as 1.2.3 shows, while an underscore, a space or a non-ASCII letter fails.
TEST(OrphanShape, LooksLikeBundleID) {
    const std::pair<std::string, bool> cases[] = {
        {"org.example.App", true}, {"org.ex-ample.App2", true}, {"a.b", false},
        {"a..b.c", false},         {".a.b.c", false},           {"a.b.c.", false},
        {"a.b_c.d", false},        {"a.b c.d", false},          {"org.exämple.App", false},
        {"1.2.3", true},
    };
    for (const auto& [text, want] : cases)
        EXPECT_EQ(OrphanFinder::looksLikeBundleID(text), want) << text;
}
