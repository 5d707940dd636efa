// Today's running totals of bytes received, sent, read from disk and written,
// kept by the monitor and stored in the user defaults under "monitor.today"
// as JSON {"day","down","up","read","written"} ("day" in seconds since 2001,
// the stored form the design fixed), with "netSince", "boot", "rx", "tx",
// "diskSince" and "diskWhileOpen" beside them when known (older values
// decode without). The caller gives the start of the current day (local
// calendar); a stored value of another day, or one that does not decode,
// gives fresh totals.
// Thread-safety: plain value.
#pragma once

#include "HavlornLogic/foundation/Time.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace havlorn {

struct DayTotals {
    static constexpr const char* defaultsKey = "monitor.today";

    Timestamp day;
    double down = 0;
    double up = 0;
    double read = 0;
    double written = 0;
    // When the network totals began to count today, when that was not the
    // day's start: Havlorn started on a day the machine did not boot, with
    // nothing of the day before it to go on. Absent: since midnight.
    std::optional<Timestamp> netSince;
    // The kernel's counters at the last reading and the boot they belong to,
    // so a start later in the same boot adds what moved while Havlorn was closed.
    std::string boot;
    std::uint64_t rx = 0;
    std::uint64_t tx = 0;
    // The disk totals come from the apps' rates, counted only while Havlorn
    // runs: when today's count began after midnight, and whether Havlorn was
    // closed for part of the day since.
    std::optional<Timestamp> diskSince;
    bool diskWhileOpen = false;
    bool operator==(const DayTotals&) const = default;

    static DayTotals fresh(Timestamp startOfToday) {
        DayTotals t;
        t.day = startOfToday;
        return t;
    }
    // The stored data when it decodes and belongs to startOfToday, else fresh.
    static DayTotals load(const std::optional<std::string>& stored, Timestamp startOfToday);
    // All five keys required, numbers only; nullopt otherwise.
    static std::optional<DayTotals> decode(std::string_view text);
    // Non-finite or negative totals are written as 0, so one bad figure
    // cannot make the stored value undecodable.
    std::string encode() const;
};

} // namespace havlorn
