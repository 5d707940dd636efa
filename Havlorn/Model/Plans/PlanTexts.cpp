/*
 * Turns plan window readings into the texts, fractions and states the views show. Percentages in
 * texts go through wholePercent, so the same reading shows the same number everywhere. The ring
 * caption and the banner both take their forecast from sessionOutcome. A missing window is
 * ordinary input, and each function has its own answer for it.
 */
#include "Havlorn/Model/Plans/PlanTexts.h"

#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/plan-usage/PlanAlertTracker.h"

#include <algorithm>
#include <cmath>

namespace havlorn::PlanTexts {

namespace {

PlanForecast::Outcome sessionOutcome(const Window& session, Timestamp now) {
    return PlanForecast::forecast(session.used, session.resets, PlanWindowKind::session, now);
}

} // namespace

std::int64_t wholePercent(double used) {
    // Converting an infinity or not-a-number to an integer is undefined, so both are answered
    // before the cast.
    if (!std::isfinite(used)) return 0;
    // Beyond ±2^62 the cast would overflow; such readings do not occur.
    const double floored = std::clamp(std::floor(used), -4.6e18, 4.6e18);
    return static_cast<std::int64_t>(floored);
}

std::string percentText(const std::optional<Window>& window) {
    if (!window) return "n/a";
    return text::formatInt(wholePercent(window->used)) + "%";
}

std::string accountCount(std::size_t accounts) {
    return text::formatInt(static_cast<std::int64_t>(accounts)) + (accounts == 1 ? " account" : " accounts");
}

std::optional<std::string> headerCount(bool enabled, bool anyTokenOrReading, std::size_t accounts) {
    if (!enabled || !anyTokenOrReading) return std::nullopt;
    return accountCount(accounts);
}

// No accounts still gives one column and five give three. Clamping before the cast also keeps a
// very large count within int.
int ringColumns(std::size_t accounts) { return static_cast<int>(std::clamp<std::size_t>(accounts, 1, 3)); }

double ringFill(const std::optional<Window>& session) {
    // Written as "not greater than zero" so that not-a-number gives an empty ring too, as negative
    // readings do.
    if (!session || !(session->used > 0)) return 0;
    return std::min(session->used / 100, 1.0);
}

std::string ringCaption(const std::optional<Window>& session, const std::string& status, const Clock& clock) {
    if (!session) return status;
    auto caption = PlanForecast::caption(sessionOutcome(*session, clock.now), session->resets, clock.timeZone,
                                         clock.locale, clock.now);
    return caption.empty() ? status : caption;
}

std::string ringAccessibleName(const std::string& name, const std::optional<Window>& session,
                               const std::string& caption) {
    // Without a window the spoken text says 0 percent, and the caption has to tell the listener
    // why.
    const auto percent = session ? wholePercent(session->used) : 0;
    return name + ", " + text::formatInt(percent) + " percent used, " + caption;
}

std::optional<Banner> banner(bool enabled, const std::string& busiestName,
                             const std::optional<Window>& busiestSession, const Clock& clock) {
    if (!enabled || !busiestSession) return std::nullopt;
    const auto outcome = sessionOutcome(*busiestSession, clock.now);
    // Tests the reading itself, not the rounded-down percent that the title shows.
    const bool over = busiestSession->used >= PlanAlertTracker::threshold;
    // Either reason is enough: a reading below the threshold still raises the banner when the
    // forecast says it runs out.
    if (!over && outcome.kind != PlanForecast::Outcome::Kind::runsOut) return std::nullopt;
    Banner b;
    b.title = busiestName + " at " + text::formatInt(wholePercent(busiestSession->used)) + "%";
    b.detail =
        PlanForecast::sentence(outcome, busiestSession->resets, clock.timeZone, clock.locale, clock.now);
    return b;
}

std::optional<Rings> agentRings(bool enabled, const std::optional<Window>& session,
                                const std::optional<Window>& week) {
    if (!enabled || (!session && !week)) return std::nullopt;
    Rings r;
    // Passed on unrounded, so the rings can draw fractions; ringsToolTip does its own rounding
    // down.
    if (session) r.session = session->used;
    if (week) r.week = week->used;
    return r;
}

std::string ringsToolTip(std::optional<double> session, std::optional<double> week) {
    return "Claude plan: session " + text::formatInt(wholePercent(session.value_or(0))) + "%, week " +
           text::formatInt(wholePercent(week.value_or(0))) + "%";
}

CardState cardState(bool enabled, const std::optional<Window>& session, const std::optional<Window>& week) {
    if (!enabled) return CardState::off;
    // A single window is enough for the usage state. The off test comes first, so readings still
    // at hand do not show while plan usage is off.
    if (!session && !week) return CardState::noData;
    return CardState::usage;
}

std::string sessionColumn(const std::optional<Window>& session, const std::string& status) {
    if (!session) return status;
    return "Session " + text::formatInt(wholePercent(session->used)) + "%";
}

std::string weekColumn(const std::optional<Window>& week) {
    // The status is not repeated here, since sessionColumn already shows it when the session is
    // missing.
    if (!week) return {};
    return "Week " + text::formatInt(wholePercent(week->used)) + "%";
}

} // namespace havlorn::PlanTexts
