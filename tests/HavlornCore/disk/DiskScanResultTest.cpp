/*
 * Checks the finished scan result as a value: how its items are picked and ordered by safety, how
 * totals are summed, and how it survives being written to JSON and read back. Two builders supply
 * the data, one making a single item and one a complete result that the tests then alter. The JSON
 * tests start from that same sample, first proving that it comes back equal and then damaging one
 * part at a time to prove that reading refuses it. The last test guards the equality that the
 * round trip relies on.
 */
#include "HavlornCore/disk/DiskScanResult.h"

#include <gtest/gtest.h>

namespace havlorn {
namespace {

// The total size is set to twice the unique size, so a sum over the wrong field comes out doubled
// and fails.
DiskItem item(const std::string& path, DiskSafety safety, std::uint64_t unique, bool serverKilled = false) {
    DiskItem i("rule", "label", "tool", path, DiskCategory::buildOutput, safety, unique * 2, unique, 1,
               std::nullopt, std::nullopt, CleanAction{CleanAction::Kind::trash, {}, {}, {}, {}}, "gone", {},
               std::nullopt, true, std::nullopt, std::nullopt, false, false, {}, std::nullopt);
    if (serverKilled) i.serverKilledAt = Timestamp::fromSecondsSince2001(100);
    return i;
}

// Fills the optional free space but leaves the trash size unset, so the JSON test sees one figure
// of each kind. The half and quarter seconds are exact in binary and survive the round trip
// unchanged.
DiskScanResult sample() {
    DiskScanResult r;
    r.scanID = "ABC";
    r.startedAt = Timestamp::fromSecondsSince2001(10.5);
    r.finishedAt = Timestamp::fromSecondsSince2001(20.25);
    r.home = "/home/u";
    r.complete = true;
    r.items = {item("/a", DiskSafety::safe, 10), item("/b", DiskSafety::review, 5)};
    r.context = {DiskContext{DiskCategory::systemAndApps, "/home/u/.config", 42}};
    r.notScanned = {NotScanned{"/home/u/Pictures", NotScanned::Reason::personalMedia}};
    r.freeBytes = 123;
    r.docker = DockerDiskState::running;
    r.rulesVersion = 3;
    return r;
}

std::vector<std::string> paths(const std::vector<DiskItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items)
        out.push_back(i.path);
    return out;
}

TEST(DiskScanResult, ItemsOfASafetyKilledServersFirstThenLargestStable) {
    DiskScanResult r = sample();
    // /killed is as small as /small yet must come before the 5 GB folder, so the killed server
    // outranks size. The two 7-byte items stand in insertion order, which an unstable sort could
    // swap.
    r.items = {item("/small", DiskSafety::safe, 1000),
               item("/big", DiskSafety::safe, 5'000'000'000),
               item("/killed", DiskSafety::safe, 1000, true),
               item("/tie1", DiskSafety::safe, 7),
               item("/tie2", DiskSafety::safe, 7),
               item("/other", DiskSafety::review, 9)};
    EXPECT_EQ(paths(r.itemsOf(DiskSafety::safe)),
              (std::vector<std::string>{"/killed", "/big", "/small", "/tie1", "/tie2"}));
    // The sum exceeds 32 bits, so a narrower counter would wrap here. The review item's 9 bytes
    // are left out.
    EXPECT_EQ(r.total(DiskSafety::safe), 1000u + 5'000'000'000u + 1000u + 14u);
    EXPECT_TRUE(r.itemsOf(DiskSafety::reportOnly).empty());
    EXPECT_EQ(r.total(DiskSafety::reportOnly), 0u);
}

TEST(DiskScanResult, TotalCountsUniqueBytesOnly) {
    DiskScanResult r = sample();
    // An item whose 900 bytes are all shared: removing it would free nothing, so the total must
    // stay 0.
    auto shared = item("/linked", DiskSafety::review, 0);
    shared.bytes = 900;
    shared.attributedBytes = 900;
    r.items = {shared};
    EXPECT_EQ(r.total(DiskSafety::review), 0u);
}

TEST(DiskScanResult, JsonRoundTripAndAbsentFigures) {
    const auto r = sample();
    const Json j = toJson(r);
    EXPECT_TRUE(j.contains("freeBytes"));
    EXPECT_FALSE(j.contains("trashBytes"));
    EXPECT_EQ(j["docker"], "running");
    EXPECT_EQ(j["startedAt"], 10.5);
    // Going through text, not just the Json object, also covers how the numbers and times are
    // printed and parsed.
    EXPECT_EQ(diskScanResultFromJson(Json::parse(j.dump())), r);

    Json noFree = j;
    // An explicit null reads the same as a missing key for an optional figure. For the required
    // "complete", the next test expects null to fail.
    noFree["freeBytes"] = nullptr;
    EXPECT_EQ(diskScanResultFromJson(noFree).freeBytes, std::nullopt);
}

TEST(DiskScanResult, DecodingFailsOnAnyBadPart) {
    const Json good = toJson(sample());
    // Each entry damages one thing in a fresh copy: a missing key, an unknown or wrongly cased
    // name, a value of the wrong type. Some lie inside a list, so an error in one nested element
    // has to fail the whole result and not just drop that element.
    std::vector<std::function<void(Json&)>> breaks = {
        [](Json& j) { j.erase("rulesVersion"); },
        [](Json& j) { j["docker"] = "paused"; },
        [](Json& j) { j["notScanned"][0]["reason"] = "tooBig"; },
        [](Json& j) { j["context"][0]["category"] = "Docker"; },
        [](Json& j) { j["items"][1]["safety"] = "unsafe"; },
        [](Json& j) { j["startedAt"] = "2024-01-01T00:00:00Z"; },
        [](Json& j) { j["complete"] = nullptr; },
    };
    for (std::size_t i = 0; i < breaks.size(); ++i) {
        Json bad = good;
        breaks[i](bad);
        EXPECT_THROW(diskScanResultFromJson(bad), DecodeError) << "case " << i;
    }
}

TEST(DiskScanResult, ResultsDifferingInOneReasonAreUnequal) {
    auto a = sample();
    auto b = sample();
    // If equality skipped the reasons, the round trip test could pass while they were lost.
    b.items[0].reasons.push_back("one more");
    EXPECT_NE(a, b);
}

} // namespace
} // namespace havlorn
