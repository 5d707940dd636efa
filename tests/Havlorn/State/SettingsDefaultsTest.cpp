/*
 * Checks that settings written through one SettingsDefaults come back unchanged from a second one
 * opened on the same path, and that a missing key or unparsable text gives an empty result instead
 * of a made-up value. Each test works on a file in its own TempDir.
 */
#include "Havlorn/State/SettingsDefaults.h"

#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace havlorn;
using test::TempDir;

namespace {

TEST(SettingsDefaults, valuesRoundTripThroughTheIniFile) {
    TempDir dir;
    const QString path = QString::fromStdString((dir / "Havlorn.conf").string());
    {
        SettingsDefaults d(path);
        d.setBool("alerts.memory", true);
        d.setDouble("alerts.memoryLimit", 87.5);
        d.setInt("history.keepDays", 90);
        d.setData("alerts.apps", R"({"Editor":{"cpu":80}})");
        d.setStringList("alerts.muted", {"Only"});
        // Lists of one, several and no elements are separate cases: an empty list must stay
        // distinct from a missing key, which yields no list at all.
        d.setStringList("apps.pinned", {"A", "B"});
        d.setStringList("empty", {});
    }
    SettingsDefaults d(path); // a fresh reader sees the text of the file
    EXPECT_EQ(d.boolValue("alerts.memory"), true);
    EXPECT_EQ(d.doubleValue("alerts.memoryLimit"), 87.5);
    EXPECT_EQ(d.intValue("history.keepDays"), 90);
    EXPECT_EQ(d.dataValue("alerts.apps"), R"({"Editor":{"cpu":80}})");
    EXPECT_EQ(d.stringList("alerts.muted"), std::vector<std::string>{"Only"});
    EXPECT_EQ(d.stringList("apps.pinned"), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(d.stringList("empty"), std::vector<std::string>{});
    EXPECT_FALSE(d.boolValue("missing"));
    EXPECT_FALSE(d.stringList("missing"));
}

TEST(SettingsDefaults, textThatDoesNotParseCountsAsAbsent) {
    TempDir dir;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the reader opens it.
    std::ofstream(dir / "Havlorn.conf") << "[General]\n"
                                           "alerts.memory=yes\n"
                                           "alerts.cpu=false\n"
                                           "alerts.cpuLimit=abc\n"
                                           "alerts.diskLimitGB=12.5\n"
                                           "history.keepDays=7.5\n"
                                           "monitor.keep=30\n"
                                           "alerts.apps=plain text\n";
    SettingsDefaults d(QString::fromStdString((dir / "Havlorn.conf").string()));
    EXPECT_FALSE(d.boolValue("alerts.memory"));
    // Comparing with false also demands that a value is present; an absent one would not equal
    // false.
    EXPECT_EQ(d.boolValue("alerts.cpu"), false);
    EXPECT_FALSE(d.doubleValue("alerts.cpuLimit"));
    EXPECT_EQ(d.doubleValue("alerts.diskLimitGB"), 12.5);
    // A fraction is rejected, not cut down to 7.
    EXPECT_FALSE(d.intValue("history.keepDays"));
    EXPECT_EQ(d.intValue("monitor.keep"), 30);
    EXPECT_FALSE(d.dataValue("alerts.apps")) << "text is not data";
    // The same text, 12.5, was accepted as a double above; whether it parses depends on the type
    // asked for.
    EXPECT_FALSE(d.boolValue("alerts.diskLimitGB"));
}

} // namespace
