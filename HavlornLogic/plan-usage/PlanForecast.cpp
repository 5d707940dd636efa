/*
 * Projects a plan's usage in a straight line from the start of its window and words the result.
 * The forecast yields an outcome that the sentence and caption turn into text, with times
 * formatted by the clock function through ICU. The burn chart calls the same forecast for its
 * projection, so chart and text agree when given the same inputs.
 */
#include "HavlornLogic/plan-usage/PlanForecast.h"

#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/plan-usage/PlanUsageParser.h"

#include <unicode/calendar.h>
#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace havlorn::PlanForecast {
namespace {

// ICU counts time in milliseconds since 1970, as a double.
UDate toUDate(Timestamp t) { return static_cast<UDate>(t.microsSince1970()) / 1000.0; }

// The default comparison goes through the fields in order, so year, month, day must stay in this
// sequence for later days to compare greater.
struct DayKey {
    int32_t year, month, day;
    auto operator<=>(const DayKey&) const = default;
};

// Sets the calendar to the given time and reads the day in that calendar's time zone, so two
// results compare properly only when they come from calendars with the same zone.
DayKey dayIn(icu::Calendar& calendar, Timestamp t) {
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(toUDate(t), status);
    return DayKey{calendar.get(UCAL_EXTENDED_YEAR, status), calendar.get(UCAL_MONTH, status),
                  calendar.get(UCAL_DATE, status)};
}

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a replacement that contains the searched text
    // cannot loop forever.
    for (std::size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
        s.replace(pos, from.size(), to);
}

// "2 h", "25 min", "3 d"; nullopt under a minute.
std::optional<std::string> leadText(Timestamp at, Timestamp resets) {
    // Each unit is cut, not rounded: 119 minutes reads "1 h" and 47 hours reads "1 d".
    const std::int64_t minutes = PlanUsageParser::wholeSecondsBetween(at, resets) / 60;
    if (minutes < 1) return std::nullopt;
    if (minutes < 60) return text::formatInt(minutes) + " min";
    if (minutes < 1440) return text::formatInt(minutes / 60) + " h";
    return text::formatInt(minutes / 1440) + " d";
}

} // namespace

Timestamp windowStart(Timestamp resets, PlanWindowKind kind) { return resets - length(kind); }

Outcome forecast(double used, std::optional<Timestamp> resets, PlanWindowKind kind, Timestamp now) {
    // Comes before the reset checks, so a used-up plan is reported as full even when its reset
    // time is absent or past.
    if (used >= 100) return Outcome::full();
    if (!resets || *resets <= now) return Outcome::unknown();
    const Timestamp start = windowStart(*resets, kind);
    const double elapsed = now - start;
    // Early in a window a small burst would project to an extreme rate, so no forecast is made
    // yet.
    if (elapsed < minimumElapsed) return Outcome::unknown();
    // The negated test also catches NaN, and it keeps the division below away from zero.
    if (!(used >= minimumUsed)) return Outcome::unknown();
    // Time used so far is scaled up to 100%. With 50% used after 7,200 seconds, the allowance ends
    // 14,400 seconds after the start; a reset at 18,000 seconds then means it runs out. Running
    // out exactly at the reset counts as on pace.
    const Timestamp emptyAt = start + elapsed * 100.0 / used;
    if (emptyAt < *resets) return Outcome::runsOut(emptyAt);
    return Outcome::onPace();
}

// Returns an empty string when ICU reports a failure at one of the checks below.
std::string clock(Timestamp date, Timestamp now, const std::string& timeZone, const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale icuLocale(locale.c_str());
    std::unique_ptr<icu::TimeZone> zone(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)));
    icu::GregorianCalendar calendar(*zone, icuLocale, status);
    if (U_FAILURE(status)) return {};

    // Compares calendar days in the user's zone, not elapsed hours: from 11 pm, a time two hours
    // ahead already gets its weekday.
    const bool laterDay = date > now && dayIn(calendar, date) > dayIn(calendar, now);
    // The letter j lets the locale choose between a 12-hour and a 24-hour clock.
    const icu::UnicodeString skeleton(laterDay ? u"EEE jmm" : u"jmm");

    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icuLocale, status));
    if (U_FAILURE(status)) return {};
    const icu::UnicodeString pattern = generator->getBestPattern(skeleton, status);
    if (U_FAILURE(status)) return {};
    icu::SimpleDateFormat formatter(pattern, icuLocale, status);
    if (U_FAILURE(status)) return {};
    // Hands the formatter the requested zone; without this it would format in the process's
    // default zone.
    formatter.setCalendar(calendar);

    icu::UnicodeString formatted;
    formatter.format(toUDate(date), formatted);
    std::string out;
    formatted.toUTF8String(out);
    // ICU locale data can place a narrow no-break space before the day-period marker; a plain
    // space keeps the text uniform.
    replaceAll(out, "\u202F", " ");
    replaceAll(out, "AM", "am");
    replaceAll(out, "PM", "pm");
    return out;
}

std::optional<std::string> sentence(const Outcome& outcome, std::optional<Timestamp> resets,
                                    const std::string& timeZone, const std::string& locale) {
    return sentence(outcome, resets, timeZone, locale, Timestamp::now());
}

std::optional<std::string> sentence(const Outcome& outcome, std::optional<Timestamp> resets,
                                    const std::string& timeZone, const std::string& locale, Timestamp now) {
    switch (outcome.kind) {
    case Outcome::Kind::runsOut: {
        std::string out = "At this rate you hit 100% at " + clock(outcome.at, now, timeZone, locale);
        if (resets) {
            // The lead is left out when the gap is under a minute, and the sentence simply ends
            // after the time.
            if (const auto lead = leadText(outcome.at, *resets)) out += ", " + *lead + " before the reset";
        }
        return out + ".";
    }
    case Outcome::Kind::unknown:
        return std::nullopt;
    case Outcome::Kind::onPace:
        return std::string("On pace: at this rate it lasts until the reset.");
    case Outcome::Kind::full:
        if (!resets) return std::string("Used up.");
        return "Used up. It resets at " + clock(*resets, now, timeZone, locale) + ".";
    }
    return std::nullopt;
}

std::string caption(const Outcome& outcome, std::optional<Timestamp> resets, const std::string& timeZone,
                    const std::string& locale) {
    return caption(outcome, resets, timeZone, locale, Timestamp::now());
}

std::string caption(const Outcome& outcome, std::optional<Timestamp> resets, const std::string& timeZone,
                    const std::string& locale, Timestamp now) {
    switch (outcome.kind) {
    case Outcome::Kind::runsOut:
        return "empty " + clock(outcome.at, now, timeZone, locale);
    case Outcome::Kind::onPace:
        return "on pace";
    case Outcome::Kind::unknown:
    // Neither kind has a short wording of its own, so both fall through to the reset time, or to
    // empty text without one.
    case Outcome::Kind::full:
        break;
    }
    if (!resets) return {};
    return "resets " + clock(*resets, now, timeZone, locale);
}

std::optional<Burn> burn(const std::vector<PlanSample>& samples, double used, std::optional<Timestamp> resets,
                         PlanWindowKind kind, Timestamp now) {
    if (!resets) return std::nullopt;
    Burn out;
    out.start = windowStart(*resets, kind);
    out.end = *resets;
    // Drops samples from earlier windows and any dated after now; both ends are included.
    std::copy_if(samples.begin(), samples.end(), std::back_inserter(out.points),
                 [&](const PlanSample& s) { return s.at >= out.start && s.at <= now; });
    std::stable_sort(out.points.begin(), out.points.end(),
                     [](const PlanSample& a, const PlanSample& b) { return a.at < b.at; });
    // Usage starts at zero in each window, so the curve gets that point unless a sample sits
    // exactly at the start.
    if (out.points.empty() || out.points.front().at > out.start)
        out.points.insert(out.points.begin(), PlanSample{out.start, 0});
    // Brings the curve up to the current value, but skips this when the last point is at most a
    // second old, to avoid two points in nearly the same place.
    if (now - out.points.back().at > 1.0) out.points.push_back(PlanSample{now, used});

    const Outcome outcome = forecast(used, resets, kind, now);
    if (outcome.kind == Outcome::Kind::runsOut) {
        out.projection = PlanSample{outcome.at, 100};
    } else if (outcome.kind == Outcome::Kind::onPace) {
        // Extends the average rate to the reset: 20% after 7,200 seconds of an 18,000-second
        // window projects to 50%. Unknown and full outcomes get no projection.
        const double projected = used * (*resets - out.start) / std::max(1.0, now - out.start);
        out.projection = PlanSample{*resets, std::min(100.0, projected)};
    }
    return out;
}

} // namespace havlorn::PlanForecast
