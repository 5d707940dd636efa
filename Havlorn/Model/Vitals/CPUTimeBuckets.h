// Top CPU time over a long range without walking every reading: the sums of
// each calendar day's topCPU, kept beside the store's ordered readings. A
// range's totals are the whole days' sums plus the readings of the partial
// days at its ends. The days are summed a few at a time (newest first), so
// the first build never holds the event loop; follow() keeps them in step
// with appends and prunes, and starts over when the history was replaced
// (seen as readings whose times or count do not match the sums).
// Until a day is summed its readings are read directly, so totals are
// always complete.
// Thread-safety: one owner thread.
#pragma once

#include "Havlorn/Model/Vitals/OverviewVitals.h"

#include <QDate>
#include <QTimeZone>

#include <deque>
#include <map>
#include <string>

namespace havlorn {

class CPUTimeBuckets {
  public:
    explicit CPUTimeBuckets(QTimeZone zone = QTimeZone::systemTimeZone());

    // Takes in readings appended and drops days pruned since the last call.
    void follow(const std::deque<MetricPoint>& points);
    // Sums up to `days` more days; false once every day is summed.
    bool buildSome(const std::deque<MetricPoint>& points, int days);
    bool complete() const;
    std::size_t dayCount() const { return days_.size(); }
    void clear();

    // Σ topCPU of the readings at or after `since`.
    std::map<std::string, double> totals(const std::deque<MetricPoint>& points, Timestamp since) const;

  private:
    struct Day {
        std::size_t count = 0;
        std::map<std::string, double> seconds;
    };
    QDate dayOf(Timestamp time) const;
    Timestamp startOf(QDate day) const;
    Day sumDay(const std::deque<MetricPoint>& points, QDate day) const;
    std::size_t countSince(const std::deque<MetricPoint>& points, QDate day) const;

    QTimeZone zone_;
    std::map<QDate, Day> days_; // a run of consecutive days up to the newest reading's
    std::optional<Timestamp> newest_;
    std::optional<Timestamp> oldest_;
};

} // namespace havlorn
