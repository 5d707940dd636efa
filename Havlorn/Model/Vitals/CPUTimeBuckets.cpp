/*
 * Adds up CPU seconds per name over long ranges from per-day sums instead of walking each reading.
 * buildSome fills days_ from the newest day backwards, follow adjusts those sums after readings
 * were appended or pruned, and totals joins them with direct reads for days it can't take from a
 * sum. newest_ and oldest_ hold the times of the last and first readings the sums were matched to;
 * when they or the counts disagree with the history, follow drops everything and buildSome starts
 * again. The binary searches need the readings in time order.
 */
#include "Havlorn/Model/Vitals/CPUTimeBuckets.h"

#include <QDateTime>

#include <algorithm>

namespace havlorn {

namespace {

void addReadings(std::map<std::string, double>& totals, Readings readings) { addCPUTime(totals, readings); }

// Half open: a reading at exactly midnight belongs to the new day only, so neighbouring days never
// share one.
Readings between(const std::deque<MetricPoint>& points, Timestamp from, Timestamp to) {
    const auto before = [](const MetricPoint& point, Timestamp t) { return point.time < t; };
    const auto first = std::lower_bound(points.begin(), points.end(), from, before);
    const auto last = std::lower_bound(first, points.end(), to, before);
    return Readings(first, last);
}

} // namespace

CPUTimeBuckets::CPUTimeBuckets(QTimeZone zone) : zone_(std::move(zone)) {}

QDate CPUTimeBuckets::dayOf(Timestamp time) const {
    return QDateTime::fromMSecsSinceEpoch(time.microsSince1970() / 1000, zone_).date();
}

Timestamp CPUTimeBuckets::startOf(QDate day) const {
    return Timestamp::fromMicrosSince1970(day.startOfDay(zone_).toMSecsSinceEpoch() * 1000);
}

CPUTimeBuckets::Day CPUTimeBuckets::sumDay(const std::deque<MetricPoint>& points, QDate day) const {
    // The end is the next day's own start, not 24 hours on, because a day with a clock change can
    // last 23 or 25 hours.
    const auto readings = between(points, startOf(day), startOf(day.addDays(1)));
    Day out;
    out.count = readings.size();
    addReadings(out.seconds, readings);
    return out;
}

std::size_t CPUTimeBuckets::countSince(const std::deque<MetricPoint>& points, QDate day) const {
    return std::size_t(points.end() - readingsSince(points, startOf(day)).begin());
}

void CPUTimeBuckets::clear() {
    days_.clear();
    newest_.reset();
    oldest_.reset();
}

bool CPUTimeBuckets::complete() const {
    return oldest_ && !days_.empty() && days_.begin()->first <= dayOf(*oldest_);
}

void CPUTimeBuckets::follow(const std::deque<MetricPoint>& points) {
    if (days_.empty() || points.empty()) {
        clear();
        return;
    }
    // Appended: the readings after the newest one summed.
    if (newest_ && points.back().time > *newest_) {
        // Readings at newest_ itself are already summed, so the search steps past them.
        auto first = std::upper_bound(points.begin(), points.end(), *newest_,
                                      [](Timestamp t, const MetricPoint& point) { return t < point.time; });
        for (; first != points.end(); ++first) {
            auto& day = days_[dayOf(first->time)];
            ++day.count;
            for (const auto& [name, seconds] : first->topCPU)
                day.seconds[name] += seconds;
        }
        newest_ = points.back().time;
    }
    // Pruned: days before the oldest reading go, and its own day is summed again.
    if (oldest_ && points.front().time > *oldest_) {
        const auto firstDay = dayOf(points.front().time);
        days_.erase(days_.begin(), days_.lower_bound(firstDay));
        // The sum is replaced, not added to, so readings appended to this day just above are not
        // counted twice.
        if (auto found = days_.find(firstDay); found != days_.end()) found->second = sumDay(points, firstDay);
        oldest_ = points.front().time;
    }
    // Anything else (a replaced history) shows as a count that does not match.
    std::size_t counted = 0;
    for (const auto& [day, sums] : days_)
        counted += sums.count;
    if (days_.empty() || newest_ != points.back().time || oldest_ != points.front().time ||
        counted != countSince(points, days_.begin()->first))
        clear();
}

bool CPUTimeBuckets::buildSome(const std::deque<MetricPoint>& points, int days) {
    if (points.empty()) {
        clear();
        return false;
    }
    if (days_.empty()) {
        newest_ = points.back().time;
        oldest_ = points.front().time;
    }
    const QDate first = dayOf(points.front().time);
    // Resumes at the day before the oldest one summed. A day without readings still gets an empty
    // entry, so the walk moves past it.
    QDate next = days_.empty() ? dayOf(points.back().time) : days_.begin()->first.addDays(-1);
    for (int i = 0; i < days && next >= first; ++i, next = next.addDays(-1))
        days_[next] = sumDay(points, next);
    return !complete();
}

std::map<std::string, double> CPUTimeBuckets::totals(const std::deque<MetricPoint>& points,
                                                     Timestamp since) const {
    std::map<std::string, double> totals;
    const auto readings = readingsSince(points, since);
    if (readings.empty()) return totals;
    // Sums taken before the last append or prune are not used.
    const bool current = newest_ == points.back().time && oldest_ == points.front().time;
    QDate day = dayOf(readings.front().time);
    const QDate last = dayOf(points.back().time);
    // The partial day at the start: read up to the next midnight.
    Timestamp from = since;
    for (; day <= last; day = day.addDays(1)) {
        const Timestamp start = startOf(day);
        const Timestamp end = startOf(day.addDays(1));
        const auto found = days_.find(day);
        // A sum serves only if the range covers its whole day. With since at Tuesday 15:00 and the
        // newest reading on Thursday, Tuesday is read from 15:00 to midnight, while Wednesday and
        // Thursday come from their sums.
        if (current && found != days_.end() && from <= start) {
            for (const auto& [name, seconds] : found->second.seconds)
                totals[name] += seconds;
        } else {
            addReadings(totals, between(points, std::max(from, start), end));
        }
        from = end;
    }
    return totals;
}

} // namespace havlorn
