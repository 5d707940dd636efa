// The disk-scan document: totals over uniqueBytes, entries in "~" form with
// their commands masked and joined, context paths kept absolute, absent
// optionals left out, UTC dates, and a decode of the encoded text.
#include "HavlornCore/cli-output/CLIOutputDisk.h"

#include <gtest/gtest.h>

namespace havlorn {
namespace {

// No trailing slash, so that paths below it are shortened to the "~" form.
const std::string kHome = "/home/dev";

// The difference between bytes and unique is what the document reports as shared. Unless told
// otherwise the item goes to the trash, an action without a command. Tests set further members,
// such as blocked or partial, on the returned item.
DiskItem item(std::string rule, std::string path, DiskSafety safety, std::uint64_t bytes,
              std::uint64_t unique, CleanAction clean = {CleanAction::Kind::trash, {}, {}, {}, {}}) {
    return DiskItem(rule, "Label " + rule, "tool", std::move(path), DiskCategory::safeToClear, safety, bytes,
                    unique, 3, std::nullopt, std::nullopt, std::move(clean), "Gone.", {}, std::nullopt, true,
                    std::nullopt, std::nullopt, false, false, {}, std::nullopt);
}

DiskScanResult result(std::vector<DiskItem> items) {
    DiskScanResult r;
    r.scanID = "20250302T140309-abc";
    // The start time has a fraction, .75, so that the tests can see it being dropped from the
    // date.
    r.startedAt = Timestamp::fromSecondsSince1970(1740924189.75);
    r.finishedAt = Timestamp::fromSecondsSince1970(1740924200.0);
    r.home = kHome;
    r.complete = true;
    r.items = std::move(items);
    r.docker = DockerDiskState::running;
    r.rulesVersion = 3;
    return r;
}

TEST(CLIOutputDisk, AnEmptyScanHasEmptyListsZeroTotalsAndNoAbsentKeys) {
    DiskScanResult r = result({});
    r.docker = DockerDiskState::notRunning;
    const Json scan = CLIOutput::diskScan(r).toJson();
    EXPECT_EQ(scan["schema"], 1);
    const Json& s = scan["scan"];
    // The exact count catches an optional that is written as null as well as a member added
    // without updating this test.
    EXPECT_EQ(s.size(), 10u);
    EXPECT_FALSE(s.contains("freeBytes"));
    EXPECT_FALSE(s.contains("trashBytes"));
    EXPECT_EQ(s["docker"], "notRunning");
    EXPECT_EQ(s["startedAt"], "2025-03-02T14:03:09Z");
    // Each safety level has a total even when no item falls in it, so readers need no check for a
    // missing key.
    for (const char* level : {"safe", "review", "reportOnly"})
        EXPECT_EQ(s["totals"][level], (Json{{"bytes", 0}, {"count", 0}}));
    for (const char* list : {"items", "context", "notScanned"})
        EXPECT_EQ(s[list], Json::array());
}

TEST(CLIOutputDisk, EntriesTotalsAndPathForms) {
    auto killedServer = item("a", kHome + "/.cache/a", DiskSafety::safe, 100, 60);
    // An item that is the home itself: its path is shown as "~", and its ID, made of shown path,
    // "#" and rule, becomes "~#b".
    auto other = item("b", kHome, DiskSafety::safe, 100, 60);
    // Two edge cases in one: the path shares the text /home/dev with the home but lies outside it,
    // and unique exceeds bytes. The shared size must then be 0, since 4 - 10 would wrap around in
    // unsigned arithmetic.
    auto larger = item("c", "/home/devtools/x", DiskSafety::review, 4, 10);
    larger.blocked = "Its app is running";
    larger.modified = Timestamp::fromSecondsSince1970(1700000000.9);
    larger.projectPath = kHome + "/src/app";
    // A report-only item keeps its command in the output but is not actionable.
    auto report = item("d", "docker://images", DiskSafety::reportOnly, 10, 4,
                       {CleanAction::Kind::toolCommand,
                        std::vector<std::string>{"docker", "image", "prune", "-a"},
                        {},
                        {},
                        {}});
    // The action carries no arguments of its own. The command is built from the main repository's
    // path and the item's path, so mainRepoPath is set as well.
    auto worktree = item("git-worktree", kHome + "/wt one", DiskSafety::review, 1, 1,
                         {CleanAction::Kind::gitWorktreeRemove, {}, {}, {}, {}});
    worktree.mainRepoPath = kHome + "/repo";
    // The value after --token has to be masked, and "{path}" replaced by the item's path in "~"
    // form. The home inside --cache= stays absolute, because it is only part of an argument.
    auto secret = item(
        "e", kHome + "/e", DiskSafety::safe, 1, 1,
        {CleanAction::Kind::toolCommand,
         std::vector<std::string>{"tool", "--token", "hunter2hunter2", "--cache=" + kHome + "/x", "{path}"},
         {},
         {},
         {}});
    auto none = item("f", kHome + "/f", DiskSafety::safe, 1, 1, CleanAction::none());
    none.partial = true; // a folder in it could not be read
    DiskScanResult r = result({killedServer, other, larger, report, worktree, secret, none});
    r.freeBytes = 5;
    // Zero is a known value, unlike the absent one in the empty scan.
    r.trashBytes = 0;
    r.context = {{DiskCategory::systemAndApps, kHome + "/.cache", 77}};
    r.notScanned = {{kHome + "/Pictures", NotScanned::Reason::personalMedia},
                    {"/media/usb", NotScanned::Reason::otherVolume}};
    const auto doc = CLIOutput::diskScan(r);
    const auto& s = doc.scan;

    // Items a, b, e and f, each with its unique size: 122 bytes. Item f counts although nothing
    // can be done with it, so the totals follow the safety level and not actionable. Review is 10
    // + 1, from c and the worktree.
    EXPECT_EQ(s.totals.safe, (CLIOutput::Total{60 + 60 + 1 + 1, 4}));
    EXPECT_EQ(s.totals.review, (CLIOutput::Total{11, 2}));
    EXPECT_EQ(s.totals.reportOnly, (CLIOutput::Total{4, 1}));
    ASSERT_EQ(s.items.size(), 7u);
    EXPECT_EQ(s.items[0].path, "~/.cache/a");
    EXPECT_EQ(s.items[0].sharedBytes, 40u);
    EXPECT_EQ(s.items[0].command, std::nullopt); // trash has no command
    EXPECT_TRUE(s.items[0].actionable);
    EXPECT_EQ(s.items[1].path, "~");
    EXPECT_EQ(s.items[1].id, "~#b");
    EXPECT_EQ(s.items[2].path, "/home/devtools/x");
    EXPECT_EQ(s.items[2].sharedBytes, 0u);
    EXPECT_EQ(s.items[2].modified, "2023-11-14T22:13:20Z");
    EXPECT_EQ(s.items[2].project, "~/src/app");
    EXPECT_FALSE(s.items[2].actionable);
    EXPECT_EQ(s.items[3].command, "docker image prune -a");
    EXPECT_FALSE(s.items[3].actionable);
    // Arguments are joined with single spaces and not quoted, so "wt one" reads like two
    // arguments. The text is for display, not for pasting into a shell.
    EXPECT_EQ(s.items[4].command,
              "git -c core.hooksPath=/dev/null -c core.fsmonitor=false -C ~/repo worktree "
              "remove ~/wt one");
    EXPECT_EQ(s.items[5].command, "tool --token \u2022\u2022\u2022 --cache=" + kHome + "/x ~/e");
    EXPECT_EQ(s.items[6].action, "none");
    EXPECT_FALSE(s.items[6].actionable);
    EXPECT_TRUE(s.items[6].atLeast) << "its sizes and count are lower bounds";
    EXPECT_FALSE(s.items[0].atLeast);
    EXPECT_EQ(s.context, (std::vector<CLIOutput::ContextEntry>{{"systemAndApps", kHome + "/.cache", 77}}));
    EXPECT_EQ(s.notScanned, (std::vector<CLIOutput::NotScannedEntry>{{"~/Pictures", "personalMedia"},
                                                                     {"/media/usb", "otherVolume"}}));

    const std::string text = CLIOutput::encode(doc);
    EXPECT_NE(text.find("\"path\" : \"/home/devtools/x\""), std::string::npos); // slashes plain
    const auto parsed = json::parse(text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(CLIOutput::DiskScan::fromJson(*parsed), doc);
    const Json& first = (*parsed)["scan"]["items"][0];
    // Item c has three keys more than item a: its blocked reason, modification date and project.
    // Neither has a command, since both go to the trash.
    EXPECT_EQ(first.size(), 17u);
    EXPECT_EQ(first["atLeast"], false);
    EXPECT_EQ((*parsed)["scan"]["items"][2].size(), 20u);
    EXPECT_EQ((*parsed)["scan"]["items"][6]["atLeast"], true);
}

TEST(CLIOutputDisk, DecodingIsStrictAboutRequiredKeysAndRanges) {
    const Json good = CLIOutput::diskScan(result({item("a", kHome + "/a", DiskSafety::safe, 1, 1)})).toJson();
    EXPECT_NO_THROW(CLIOutput::DiskScan::fromJson(good));
    Json unknownCategory = good;
    unknownCategory["scan"]["items"][0]["category"] = "somethingNew";
    // The category is decoded as plain text, so a value this reader doesn't know is accepted and
    // doesn't fail the whole document.
    EXPECT_NO_THROW(CLIOutput::DiskScan::fromJson(unknownCategory));
    for (const auto& [pointer, replacement] : std::vector<std::pair<std::string, Json>>{
             {"/scan/items/0/bytes", -1}, {"/scan/complete", "yes"}, {"/scan/totals/safe/count", "1"}}) {
        Json bad = good;
        // Indexing with a JSON pointer replaces just the value at that path, so the rest of the
        // copy stays valid and the error can only come from this change.
        bad[Json::json_pointer(pointer)] = replacement;
        EXPECT_THROW(CLIOutput::DiskScan::fromJson(bad), DecodeError) << pointer;
    }
    Json missing = good;
    missing["scan"]["items"][0].erase("ifRemoved");
    EXPECT_THROW(CLIOutput::DiskScan::fromJson(missing), DecodeError);
}

} // namespace
} // namespace havlorn
