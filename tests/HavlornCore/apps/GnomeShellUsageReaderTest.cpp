/*
 * Checks how GNOME Shell's application state XML is turned into last-used times. One sample
 * document goes straight through the parser and is also written to the fixture's state file, where
 * the reader looks it up by desktop ID. The last test covers which files are read at all, since a
 * refused file has to end as an unknown time and not as an error.
 */
#include "HavlornCore/apps/linux/GnomeShellUsageReader.h"

#include "HavlornCore/apps/AppsFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace havlorn;
using namespace havlorn::test;

namespace {

// The sample's last-seen values are seconds, while Timestamp is built from microseconds.
Timestamp at(std::int64_t seconds) { return Timestamp::fromMicrosSince1970(seconds * 1'000'000); }

// Holds the cases on which parsing turns: one ID in two contexts, a time that is not a number, a
// missing time, single-quoted attributes and an escaped ampersand.
constexpr const char* kState = R"(<?xml version="1.0"?>
<application-state>
  <context id="">
    <application id="org.example.Editor.desktop" open-window-count="0" score="3" last-seen="1700000000"/>
    <application id="appimagekit_abc-Tool.desktop" score="1" last-seen="1600000000"/>
    <application id="broken.desktop" last-seen="soon"/>
    <application id="no-time.desktop"/>
  </context>
  <context id="work">
    <application id="org.example.Editor.desktop" last-seen='1700000500'/>
    <application id="a&amp;b.desktop" last-seen="1500000000"/>
  </context>
</application-state>
)";

} // namespace

// Editor has 1700000000 in one context and 1700000500 in the other, so the later one is kept. The
// entries with "soon" and with no time leave nothing behind, and a&amp;b comes out as a&b.
TEST(GnomeShellUsage, LatestOverContextsWithDesktopDropped) {
    const auto seen = GnomeShellUsageReader::parse(kState);
    const std::map<std::string, Timestamp, std::less<>> want{{"org.example.Editor", at(1700000500)},
                                                             {"appimagekit_abc-Tool", at(1600000000)},
                                                             {"a&b", at(1500000000)}};
    EXPECT_EQ(seen, want);
}

TEST(GnomeShellUsage, ReaderAnswersByTheAppsDesktopID) {
    AppsFixture f;
    writeFile(f.env.gnomeStateFile, kState);
    const GnomeShellUsageReader reader(f.env.gnomeStateFile);
    InstalledApp app;
    app.desktopID = "org.example.Editor";
    EXPECT_EQ(reader.lastUsed(app), AppLastUsed::at(at(1700000500)));
    app.desktopID = "org.example.Forgotten";
    EXPECT_EQ(reader.lastUsed(app), AppLastUsed::unknown());
    app.desktopID.reset(); // an AppImage without an integration entry
    EXPECT_EQ(reader.lastUsed(app), AppLastUsed::unknown());
}

TEST(GnomeShellUsage, RefusesLinksFifosAndOversizedFiles) {
    AppsFixture f;
    const std::string real = f.root + "/state.xml";
    writeFile(real, kState);
    const std::string dir = f.env.dataHome + "/gnome-shell";
    std::filesystem::create_directories(dir);

    std::filesystem::create_symlink(real, dir + "/application_state");
    EXPECT_FALSE(GnomeShellUsageReader::readBounded(dir + "/application_state"));
    // The link's target does contain Editor, so an unknown answer shows that the link was not
    // followed.
    EXPECT_EQ(GnomeShellUsageReader(dir + "/application_state").lastUsed("org.example.Editor"),
              AppLastUsed::unknown());

    // Opening a FIFO for reading normally blocks until a writer appears. None exists here, so a
    // reader that simply opened it would hang the test.
    ASSERT_EQ(::mkfifo((f.root + "/fifo").c_str(), 0644), 0);
    EXPECT_FALSE(GnomeShellUsageReader::readBounded(f.root + "/fifo"));

    // The limit is inclusive: maxFileSize bytes are read, one byte more is refused.
    std::string exact(GnomeShellUsageReader::maxFileSize, ' ');
    writeFile(f.root + "/exact", exact);
    EXPECT_TRUE(GnomeShellUsageReader::readBounded(f.root + "/exact"));
    writeFile(f.root + "/over", exact + " ");
    EXPECT_FALSE(GnomeShellUsageReader::readBounded(f.root + "/over"));
    EXPECT_FALSE(GnomeShellUsageReader::readBounded(f.root + "/missing"));
}
