// Timestamp: conversions by integer civil-date arithmetic (proleptic Gregorian,
// UTC), independent of TZ, the C locale and timegm.
#include "HavlornLogic/foundation/Time.h"

#include <cmath>
#include <ctime>
#include <limits>

namespace havlorn {
namespace {

// The conversions below scale by this before splitting a count, so one microsecond is the finest
// step a Timestamp holds.
constexpr std::int64_t kMicrosPerSecond = 1'000'000;
constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr std::int64_t kMicros1970To2001 = 978'307'200LL * kMicrosPerSecond;

// Floor division and the matching non-negative remainder.
constexpr std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    // Integer division truncates toward zero, so an inexact quotient of operands with different
    // signs is one too high. For -1 / 1,000,000 it gives 0, and the decrement makes it -1, which
    // puts a time just before 1970 in the preceding second.
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}
// With a positive b the result lies in 0..b-1, so -1 modulo 1,000,000 is 999,999.
constexpr std::int64_t floorMod(std::int64_t a, std::int64_t b) { return a - floorDiv(a, b) * b; }

// Days since 1970-01-01 of a civil date (H. Hinnant's algorithm).
constexpr std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // January and February count as months of the previous year, so a leap day falls at the very
    // end of the shifted year and moves no later month.
    y -= m <= 2;
    const std::int64_t era = floorDiv(y, 400);
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Days since 1 March. The -3 wraps in unsigned arithmetic and still comes out right: March
    // gives month 0, and 1 January gives month 10 and day 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146,097 days, and 719,468 moves day zero from 0000-03-01 to
    // 1970-01-01. For 1970-01-01, era 4 and doe 135,080 sum to 719,468, leaving 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// Inverse of daysFromCivil: it undoes the shift, then peels off era, year, month and day, still
// counting years from March.
constexpr Civil civilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = floorDiv(z, 146097);
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Taking out the leap days first keeps the division by 365 from running over. On the last day
    // of an era, 146,096 - 100 + 4 - 1 = 145,999 yields year 399, not 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Month counted from March as 0. Day 306 gives 10, which the lines below turn into 1 January.
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {y + (m <= 2), m, d};
}

// Compile-time anchors for both directions. 11,323 days of 86,400 seconds are the 978,307,200
// seconds between the two epochs.
static_assert(daysFromCivil(1970, 1, 1) == 0);
static_assert(daysFromCivil(2001, 1, 1) == 11323);
static_assert(civilFromDays(11323).year == 2001);

constexpr bool isLeap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

constexpr unsigned daysInMonth(std::int64_t y, unsigned m) {
    constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // m must be 1..12, since it indexes the table unchecked.
    return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

std::int64_t saturate(long double v) {
    constexpr auto lo = -std::numeric_limits<std::int64_t>::max(); // negatable
    constexpr auto hi = std::numeric_limits<std::int64_t>::max();
    // NaN must be caught first: it fails both range tests below, and converting it to an integer
    // is undefined.
    if (std::isnan(v)) return 0;
    if (v <= static_cast<long double>(lo)) return lo;
    // Where long double cannot represent the maximum exactly, the bound rounds up to 2^63, so >=
    // is needed to keep that value away from the cast.
    if (v >= static_cast<long double>(hi)) return hi;
    return static_cast<std::int64_t>(v);
}

// Seconds (double) to whole microseconds, rounded to nearest; NaN -> 0,
// out of range saturates.
std::int64_t secondsToMicros(double s) {
    return saturate(std::nearbyint(static_cast<long double>(s) * kMicrosPerSecond));
}

std::int64_t addSaturating(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return r;
}

// Microseconds to seconds with the whole seconds kept exact.
double microsToSeconds(std::int64_t us) {
    // Flooring keeps the fraction non-negative: -1,500,000 splits into -2 seconds and 500,000
    // microseconds, which sum to -1.5.
    const std::int64_t s = floorDiv(us, kMicrosPerSecond);
    const std::int64_t f = floorMod(us, kMicrosPerSecond);
    return static_cast<double>(s) + static_cast<double>(f) / 1e6;
}

// ---- parsing -----------------------------------------------------------------

struct Cursor {
    std::string_view s;
    std::size_t i = 0;

    bool digits(std::size_t n, unsigned& out) {
        // i never passes s.size(), so the subtraction cannot wrap. On failure neither the position
        // nor out changes.
        if (s.size() - i < n) return false;
        unsigned v = 0;
        for (std::size_t k = 0; k < n; ++k) {
            const char c = s[i + k];
            if (c < '0' || c > '9') return false;
            v = v * 10 + static_cast<unsigned>(c - '0');
        }
        out = v;
        i += n;
        return true;
    }
    bool literal(char c) {
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    bool atEnd() const { return i == s.size(); }
    // The '\0' at the end matches no digit or sign, so callers need no separate end test.
    char peek() const { return i < s.size() ? s[i] : '\0'; }
};

struct Fields {
    unsigned year, month, day, hour, minute, second;
};

// "YYYY-MM-DD" sep "HH:MM:SS", range-checked. sepLower allows 't' as well.
bool readDateTime(Cursor& c, Fields& f, bool sepLower) {
    // A mismatch leaves the cursor partly advanced, so a caller has to give up on false rather
    // than try another form.
    if (!c.digits(4, f.year) || !c.literal('-') || !c.digits(2, f.month) || !c.literal('-') ||
        !c.digits(2, f.day))
        return false;
    if (!c.literal('T') && !(sepLower && c.literal('t'))) return false;
    if (!c.digits(2, f.hour) || !c.literal(':') || !c.digits(2, f.minute) || !c.literal(':') ||
        !c.digits(2, f.second))
        return false;
    // The month is checked before the day because daysInMonth uses it as an index.
    if (f.month < 1 || f.month > 12) return false;
    if (f.day < 1 || f.day > daysInMonth(f.year, f.month)) return false;
    // A leap second written as :60 is refused.
    if (f.hour > 23 || f.minute > 59 || f.second > 59) return false;
    return true;
}

std::int64_t fieldsToSeconds(const Fields& f) {
    return daysFromCivil(f.year, f.month, f.day) * kSecondsPerDay + std::int64_t{f.hour} * 3600 +
           std::int64_t{f.minute} * 60 + std::int64_t{f.second};
}

// v must be below 100, or the tens place would not be a digit.
void append2(std::string& out, unsigned v) {
    out.push_back(static_cast<char>('0' + v / 10));
    out.push_back(static_cast<char>('0' + v % 10));
}

} // namespace

Timestamp Timestamp::now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return Timestamp(static_cast<std::int64_t>(ts.tv_sec) * kMicrosPerSecond + ts.tv_nsec / 1000);
}

Timestamp Timestamp::fromSecondsSince1970(double s) { return Timestamp(secondsToMicros(s)); }

Timestamp Timestamp::fromSecondsSince2001(double s) {
    // Rounding comes before the epoch shift, so the shift itself is exact integer arithmetic
    // unless it saturates.
    return Timestamp(addSaturating(secondsToMicros(s), kMicros1970To2001));
}

double Timestamp::secondsSince1970() const { return microsToSeconds(us_); }

double Timestamp::secondsSince2001() const {
    std::int64_t d;
    // Overflow needs a time near the bottom of the range; the subtraction is then done in double,
    // at lower precision.
    if (__builtin_sub_overflow(us_, kMicros1970To2001, &d))
        return secondsSince1970() - kSecondsFrom1970To2001;
    return microsToSeconds(d);
}

namespace {

std::tm localCalendar(Timestamp t) {
    // wholeSeconds floors first, which makes the division exact. At -500,000 microseconds this
    // gives second -1, where plain division would give 0.
    const auto seconds = static_cast<std::time_t>(t.wholeSeconds().microsSince1970() / kMicrosPerSecond);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    return local;
}

} // namespace

std::string Timestamp::localText(const char* format) const {
    const std::tm local = localCalendar(*this);
    char buffer[128];
    // strftime returns 0 when the text and its terminator do not fit and leaves the buffer
    // unspecified, so the string is built from the length.
    const std::size_t length = std::strftime(buffer, sizeof buffer, format, &local);
    return std::string(buffer, length);
}

long Timestamp::localOffsetSeconds() const { return localCalendar(*this).tm_gmtoff; }

Timestamp Timestamp::startOfLocalDay() const {
    std::tm local = localCalendar(*this);
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    local.tm_isdst = -1; // midnight may fall on the other side of a DST change
    return fromSecondsSince1970(static_cast<double>(std::mktime(&local)));
}

std::string Timestamp::iso8601() const {
    // Both splits floor, so -1 microsecond becomes second -1, day -1 and second of day 86,399:
    // 1969-12-31T23:59:59Z.
    const std::int64_t secs = floorDiv(us_, kMicrosPerSecond);
    const std::int64_t days = floorDiv(secs, kSecondsPerDay);
    const auto sod = static_cast<unsigned>(floorMod(secs, kSecondsPerDay));
    const Civil c = civilFromDays(days);

    std::string out;
    out.reserve(20);
    std::int64_t y = c.year;
    if (y < 0) {
        out.push_back('-');
        y = -y;
    }
    std::string year = std::to_string(y);
    // Year 33 becomes "0033". Years above 9999 or below 0 come out longer, a shape parseIso8601
    // does not accept.
    if (year.size() < 4) out.append(4 - year.size(), '0');
    out.append(year);
    out.push_back('-');
    append2(out, c.month);
    out.push_back('-');
    append2(out, c.day);
    out.push_back('T');
    append2(out, sod / 3600);
    out.push_back(':');
    append2(out, sod / 60 % 60);
    out.push_back(':');
    append2(out, sod % 60);
    out.push_back('Z');
    return out;
}

std::optional<Timestamp> Timestamp::parseIso8601(std::string_view text) {
    Cursor c{text};
    Fields f{};
    if (!readDateTime(c, f, false)) return std::nullopt;
    if (!c.literal('Z') || !c.atEnd()) return std::nullopt;
    // Four-digit years keep the product near 2.5e17 at most, well inside int64.
    return Timestamp(fieldsToSeconds(f) * kMicrosPerSecond);
}

std::optional<Timestamp> Timestamp::parseRfc3339(std::string_view text) {
    Cursor c{text};
    Fields f{};
    if (!readDateTime(c, f, true)) return std::nullopt;
    std::int64_t micros = 0;
    if (c.literal('.')) {
        std::size_t n = 0;
        while (c.peek() >= '0' && c.peek() <= '9') {
            // Digits after the sixth are consumed but dropped, so the fraction is truncated, not
            // rounded.
            if (n < 6) micros = micros * 10 + (c.peek() - '0');
            ++n;
            ++c.i;
        }
        if (n == 0) return std::nullopt;
        // Scales a short fraction up to microseconds: ".5" leaves 5 with n = 1, and five
        // multiplications make 500,000.
        for (; n < 6; ++n)
            micros *= 10;
    }
    std::int64_t offset = 0;
    if (c.literal('Z') || c.literal('z')) {
        // UTC
    } else if (c.peek() == '+' || c.peek() == '-') {
        const bool minus = c.peek() == '-';
        ++c.i;
        unsigned oh = 0, om = 0;
        if (!c.digits(2, oh) || !c.literal(':') || !c.digits(2, om)) return std::nullopt;
        if (oh > 23 || om > 59) return std::nullopt;
        // "+02:00" gives 7,200 seconds, so 09:30 at that offset becomes 07:30 UTC.
        offset = static_cast<std::int64_t>(oh) * 3600 + static_cast<std::int64_t>(om) * 60;
        if (minus) offset = -offset;
    } else {
        return std::nullopt;
    }
    if (!c.atEnd()) return std::nullopt;
    // Local time minus its offset is UTC.
    return Timestamp((fieldsToSeconds(f) - offset) * kMicrosPerSecond + micros);
}

Timestamp Timestamp::wholeSeconds() const {
    return Timestamp(floorDiv(us_, kMicrosPerSecond) * kMicrosPerSecond);
}

Timestamp Timestamp::operator+(double seconds) const {
    return Timestamp(addSaturating(us_, secondsToMicros(seconds)));
}

Timestamp Timestamp::operator-(double seconds) const {
    // The negation cannot overflow, because saturate stops at minus the maximum instead of the
    // int64 minimum.
    return Timestamp(addSaturating(us_, -secondsToMicros(seconds)));
}

double Timestamp::operator-(const Timestamp& other) const {
    std::int64_t d;
    if (__builtin_sub_overflow(us_, other.us_, &d))
        return (static_cast<double>(us_) - static_cast<double>(other.us_)) / 1e6;
    return microsToSeconds(d);
}

} // namespace havlorn
