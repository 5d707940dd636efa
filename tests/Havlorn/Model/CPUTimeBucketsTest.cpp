#include "Havlorn/Model/Vitals/CPUTimeBuckets.h"

#include <gtest/gtest.h>

using namespace havlorn;

namespace {

// A zone with a daylight-saving change inside the history, so days are not all 86,400 s.
const QTimeZone zone("Europe/Berlin");
// 2026-10-10 12:00 UTC; the clocks go back on 2026-10-25.
const Timestamp end = Timestamp::fromSecondsSince1970(1'791'633'600) + 20 * 86400.0;

MetricPoint reading(Timestamp at, int i) {
    MetricPoint p;
    p.time = at;
    // Quarter seconds sum exactly in any order.
    p.topCPU = {{"app" + std::to_string(i % 5), 0.25 * (i % 9)}, {"App0", 1.5}};
    if (i % 11 == 0) p.topCPU.clear();
    return p;
}

std::deque<MetricPoint> history(Timestamp last, int days) {
    std::deque<MetricPoint> points;
    for (int i = days * 288 - 1; i >= 0; --i)
        points.push_back(reading(last - double(i) * 300, i));
    return points;
}

std::map<std::string, double> fullSum(const std::deque<MetricPoint>& points, Timestamp since) {
    std::map<std::string, double> totals;
    addCPUTime(totals, readingsSince(points, since));
    return totals;
}

void expectEveryRangeMatches(const CPUTimeBuckets& buckets, const std::deque<MetricPoint>& points,
                             Timestamp now) {
    for (const double hours : {1.0, 6.0, 12.0, 24.0, 25.0, 168.0, 720.0, 8760.0}) {
        const auto since = now - hours * 3600;
        EXPECT_EQ(buckets.totals(points, since), fullSum(points, since)) << hours << " h";
    }
    // A range starting exactly at a midnight.
    const auto midnight =
        Timestamp::fromMicrosSince1970(QDate(2026, 10, 25).startOfDay(zone).toMSecsSinceEpoch() * 1000);
    EXPECT_EQ(buckets.totals(points, midnight), fullSum(points, midnight));
}

} // namespace

TEST(CPUTimeBuckets, partlyBuiltBucketsStillGiveTheFullSum) {
    ASSERT_TRUE(zone.isValid());
    const auto points = history(end, 30);
    CPUTimeBuckets buckets(zone);
    expectEveryRangeMatches(buckets, points, end);
    EXPECT_TRUE(buckets.buildSome(points, 4));
    EXPECT_EQ(buckets.dayCount(), 4u);
    expectEveryRangeMatches(buckets, points, end);
    while (buckets.buildSome(points, 4)) {
    }
    EXPECT_TRUE(buckets.complete());
    EXPECT_EQ(buckets.dayCount(), 31u); // 30 × 24 h from midday span 31 calendar days
    expectEveryRangeMatches(buckets, points, end);
}

TEST(CPUTimeBuckets, followAppendsAndAPruneThenAReplacedHistory) {
    auto points = history(end, 30);
    CPUTimeBuckets buckets(zone);
    while (buckets.buildSome(points, 7)) {
    }
    auto now = end;
    for (int i = 0; i < 20; ++i) {
        now = now + 300;
        points.push_back(reading(now, i + 3));
        buckets.follow(points);
    }
    expectEveryRangeMatches(buckets, points, now);
    EXPECT_TRUE(buckets.complete());

    // The store drops what is older than its retention: mid-day, so the first day is partial.
    const auto cutoff = now - 20 * 86400.0 - 5 * 3600.0;
    while (points.front().time < cutoff)
        points.pop_front();
    buckets.follow(points);
    EXPECT_TRUE(buckets.complete());
    expectEveryRangeMatches(buckets, points, now);

    // A history replaced wholesale (other times): the sums start over, the totals stay right.
    now = now - 150;
    points = history(now, 3);
    buckets.follow(points);
    EXPECT_EQ(buckets.dayCount(), 0u);
    expectEveryRangeMatches(buckets, points, now);

    // Appended without follow(): stale sums are not used.
    while (buckets.buildSome(points, 7)) {
    }
    points.push_back(reading(now + 300, 4));
    expectEveryRangeMatches(buckets, points, now + 300);
}
