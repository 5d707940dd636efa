/*
 * Checks how a WidgetSnapshot turns into JSON and back, and how two snapshots compare. Most tests
 * start from sample(), change one thing and look at the text, the decoded value or the error.
 * Reading is strict about missing keys, types and ranges but lets unknown keys pass. Comparison
 * comes in two forms, one with the time a snapshot was taken and one without.
 */
#include "HavlornLogic/widget-feed/WidgetSnapshot.h"

#include <gtest/gtest.h>

#include <thread>

namespace havlorn {
namespace {

// Holds values at the edge of their types, port 65535 and the largest unsigned 64-bit number,
// which would show a narrowing on the way through JSON. The time ends in .25 s, which a double
// holds exactly.
WidgetSnapshot sample() {
    WidgetSnapshot s;
    s.takenAt = Timestamp::fromMicrosSince1970(1748786400250000);
    s.ghosts = 2;
    s.ghostBytes = 123456789;
    s.ghostPorts = {3000, 65535};
    s.agents = 1;
    s.agentNames = {"Codex"};
    s.working = 1;
    s.memoryUsed = 8;
    s.memoryTotal = 16;
    s.freedThisWeek = 18446744073709551615ULL;
    s.freedProcesses = 4;
    return s;
}

std::string text(const WidgetSnapshot& s) { return json::write(toJson(s), JsonStyle::CompactSorted, false); }

TEST(WidgetSnapshot, WritesSortedKeysWithoutAbsentPlan) {
    // Seconds are written as a number, 1748786400250000 microseconds becoming 1748786400.25, and a
    // missing plan leaves out its key instead of writing null.
    EXPECT_EQ(
        text(sample()),
        R"({"agentNames":["Codex"],"agents":1,"freedProcesses":4,"freedThisWeek":18446744073709551615,)"
        R"("ghostBytes":123456789,"ghostPorts":[3000,65535],"ghosts":2,"memoryTotal":16,"memoryUsed":8,)"
        R"("takenAt":1748786400.25,"working":1})");
    EXPECT_EQ(widgetSnapshotFromJson(toJson(sample())), sample());
}

TEST(WidgetSnapshot, PlanBlockLeavesOutAbsentDates) {
    auto s = sample();
    s.plan = WidgetSnapshot::Plan{"Claude", 42.5, std::nullopt, std::nullopt, false};
    // toJson does not sort: used comes before onPace here. Sorted keys come from the style that
    // text() asks for.
    EXPECT_EQ(toJson(s)["plan"].dump(), R"({"account":"Claude","used":42.5,"onPace":false})");
    s.plan->resets = Timestamp::fromMicrosSince1970(1748790000000000);
    // The odd microsecond must survive. At this size neighbouring doubles lie about a quarter of a
    // microsecond apart, so it can.
    s.plan->emptyAt = Timestamp::fromMicrosSince1970(1748788000000001);
    EXPECT_EQ(widgetSnapshotFromJson(toJson(s)), s);
}

TEST(WidgetSnapshot, StrictReading) {
    const Json good = toJson(sample());
    // Both helpers change a copy of good, so each case below has a single fault.
    auto without = [&](const char* key) {
        Json j = good;
        j.erase(key);
        return j;
    };
    auto with = [&](const char* key, Json value) {
        Json j = good;
        j[key] = std::move(value);
        return j;
    };
    EXPECT_THROW(widgetSnapshotFromJson(without("ghostPorts")), DecodeError);
    EXPECT_THROW(widgetSnapshotFromJson(without("takenAt")), DecodeError);
    EXPECT_THROW(widgetSnapshotFromJson(with("takenAt", "2025-06-01T14:00:00Z")), DecodeError);
    // One past the largest port; it must be refused and not wrap to 0.
    EXPECT_THROW(widgetSnapshotFromJson(with("ghostPorts", Json::array({65536}))), DecodeError);
    EXPECT_THROW(widgetSnapshotFromJson(with("ghostPorts", Json::array({-1}))), DecodeError);
    EXPECT_THROW(widgetSnapshotFromJson(with("ghosts", 1.5)), DecodeError);
    EXPECT_THROW(widgetSnapshotFromJson(with("memoryUsed", -1)), DecodeError);
    // onPace is required in a plan, unlike the two dates.
    EXPECT_THROW(widgetSnapshotFromJson(with("plan", Json{{"account", "A"}, {"used", 1}})), DecodeError);
    EXPECT_THROW(
        widgetSnapshotFromJson(with("plan", Json{{"account", "A"}, {"used", "1"}, {"onPace", true}})),
        DecodeError);
    // An unknown key is ignored, a null plan counts as none, and a time in whole seconds is
    // accepted.
    EXPECT_EQ(widgetSnapshotFromJson(with("somethingNew", Json{{"x", 1}})), sample());
    EXPECT_EQ(widgetSnapshotFromJson(with("plan", nullptr)).plan, std::nullopt);
    EXPECT_EQ(widgetSnapshotFromJson(with("takenAt", 1748786400)).takenAt,
              Timestamp::fromMicrosSince1970(1748786400000000));
}

TEST(WidgetSnapshot, NonFinitePlanFigureIsAnEncodingError) {
    auto s = sample();
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        s.plan = WidgetSnapshot::Plan{"Claude", bad, std::nullopt, std::nullopt, false};
        // Caught by hand because the error's code is checked too; ADD_FAILURE is reached when
        // nothing was thrown.
        try {
            toJson(s);
            ADD_FAILURE() << "no error for " << bad;
        } catch (const HavlornError& e) {
            EXPECT_EQ(e.code(), ErrorCode::Encoding);
        }
    }
}

TEST(WidgetSnapshot, EqualityAndSameContent) {
    const auto a = sample();
    auto later = a;
    later.takenAt = a.takenAt + 5;
    EXPECT_NE(a, later);
    EXPECT_TRUE(a.sameContent(later));

    auto ports = a;
    // The same ports in another order count as different content.
    ports.ghostPorts = {65535, 3000};
    EXPECT_FALSE(a.sameContent(ports));
    auto names = a;
    // A repeated name counts as well, though the agents text would show it once.
    names.agentNames = {"Codex", "Codex"};
    EXPECT_FALSE(a.sameContent(names));

    auto planA = a;
    planA.plan = WidgetSnapshot::Plan{"C", 5, a.takenAt, std::nullopt, false};
    auto planB = planA;
    // Only the snapshot's own time is left out; a plan date one second later is a change.
    planB.plan->resets = a.takenAt + 1;
    EXPECT_FALSE(planA.sameContent(planB));
    EXPECT_FALSE(a.sameContent(planA));
}

TEST(WidgetSnapshot, ExampleIsMadeOnce) {
    const auto& first = WidgetSnapshot::example();
    // Gives the clock time to move on, so an example built anew from the current time would differ
    // in takenAt.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(WidgetSnapshot::example().takenAt, first.takenAt);
    EXPECT_EQ(first.ghostPorts, (std::vector<std::uint16_t>{3000, 5173}));
    ASSERT_TRUE(first.plan);
    EXPECT_EQ(first.plan->account, "Claude work");
    EXPECT_EQ(first.freedProcesses, 208);
}

} // namespace
} // namespace havlorn
