// The one time type of the code base: a point in time as whole microseconds
// since 1970-01-01T00:00:00Z, with the conversions for every stored form:
//   ISO 8601 text   "2026-03-01T09:30:00Z": written to the whole second (the
//                   fraction dropped, i.e. floored, never rounded); read
//                   strictly: exactly that shape, "Z" only, no fraction.
//   RFC 3339 text   read with an optional fraction and a "Z" or ±hh:mm offset.
//   seconds since 1970 (double), seconds since 2001-01-01T00:00:00Z (double),
//   microseconds since 1970 (int64).
// Durations are seconds as double (the design's unit).
// JSON: AgentSession.start and other in-memory times that a Part leaves open
// are written as ISO 8601 text like the logs.
// Thread-safe: plain value.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace havlorn {

class Timestamp {
  public:
    // Seconds between 1970-01-01 and 2001-01-01.
    static constexpr double kSecondsFrom1970To2001 = 978307200.0;

    constexpr Timestamp() = default;

    static Timestamp now();
    static constexpr Timestamp fromMicrosSince1970(std::int64_t us) { return Timestamp(us); }
    static Timestamp fromSecondsSince1970(double s);
    static Timestamp fromSecondsSince2001(double s);

    constexpr std::int64_t microsSince1970() const { return us_; }
    double secondsSince1970() const;
    double secondsSince2001() const;

    // "yyyy-MM-ddTHH:mm:ssZ" in UTC, fraction floored away.
    std::string iso8601() const;
    // Strict: "yyyy-MM-ddTHH:mm:ssZ" only; nullopt for anything else.
    static std::optional<Timestamp> parseIso8601(std::string_view text);
    // RFC 3339 date-time: fraction optional (any number of digits, kept to the
    // microsecond), zone "Z"/"z" or ±hh:mm. nullopt when malformed.
    static std::optional<Timestamp> parseRfc3339(std::string_view text);

    // This time with the fraction of a second dropped (what an ISO round trip gives).
    Timestamp wholeSeconds() const;

    // strftime's `format` of this time, to the whole second, in the local
    // zone (TZ); "" when the text would pass 127 bytes.
    std::string localText(const char* format) const;
    // The local zone's offset from UTC at this time, in seconds east.
    long localOffsetSeconds() const;
    // Local midnight of this time's day, as mktime places it across a DST change.
    Timestamp startOfLocalDay() const;

    Timestamp operator+(double seconds) const;
    Timestamp operator-(double seconds) const;
    Timestamp& operator+=(double seconds) { return *this = *this + seconds; }
    // Difference in seconds.
    double operator-(const Timestamp& other) const;

    constexpr auto operator<=>(const Timestamp&) const = default;

  private:
    constexpr explicit Timestamp(std::int64_t us) : us_(us) {}
    std::int64_t us_ = 0;
};

} // namespace havlorn
