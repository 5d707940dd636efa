/*
 * Turns one read of the snapshot into the plain texts and tints a widget shows. widgetContent
 * picks the not-running card, the overview or a single tile; the last two are built from the same
 * small helpers, so a figure reads alike in both. spokenText flattens the finished content into
 * one string for screen readers. The functions keep no state, and the caller passes in the time
 * and the clock setting.
 */
#include "HavlornWidgets/WidgetTiles.h"

#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/widget-feed/WidgetCopy.h"
#include "HavlornLogic/widget-feed/WidgetFeed.h"

#include <cmath>
#include <limits>

namespace havlorn {

namespace {

std::string decimal(std::int64_t n) { return text::formatInt(n); }

std::string memoryValue(const WidgetSnapshot& s) { return decimal(WidgetCopy::memoryPercent(s)) + "%"; }

// Without a plan the title is "AI plan" and the value "Off", so neither helper dereferences an
// empty plan.
std::string planTitle(const WidgetSnapshot& s) { return s.plan ? s.plan->account : "AI plan"; }
std::string planText(const WidgetSnapshot& s) { return s.plan ? planValue(*s.plan) : "Off"; }
std::string planDetail(const WidgetSnapshot& s, const ClockSetting& clock, Timestamp now) {
    return WidgetCopy::planDetail(s, clock.timeZone, clock.locale, now);
}

} // namespace

std::string planValue(const WidgetSnapshot::Plan& plan) {
    // The snapshot carries no infinities; anything out of range is clamped
    // rather than left undefined.
    const double floored = std::floor(plan.used);
    std::int64_t whole = 0;
    // NaN goes first: it fails both range tests below and would reach the cast, which is undefined
    // for it. The bounds are not symmetric because 2^63 is one past the largest int64 while -2^63
    // still fits.
    if (std::isnan(floored))
        whole = 0;
    else if (floored >= std::ldexp(1.0, 63))
        whole = std::numeric_limits<std::int64_t>::max();
    else if (floored < -std::ldexp(1.0, 63))
        whole = std::numeric_limits<std::int64_t>::min();
    else
        whole = static_cast<std::int64_t>(floored);
    return decimal(whole) + "%";
}

FigureTile widgetTile(WidgetKind kind, const WidgetSnapshot& s, const ClockSetting& clock, Timestamp now) {
    switch (kind) {
    case WidgetKind::leftBehind:
        return {"exclamationmark.triangle", "Left behind", decimal(s.ghosts), WidgetCopy::ghostsDetail(s),
                s.ghosts > 0 ? Tint::warning : Tint::primary};
    case WidgetKind::agents:
        return {"sparkles", "Agents", decimal(s.agents), WidgetCopy::agentsDetail(s), Tint::primary};
    case WidgetKind::memory:
        return {"memorychip", "Memory", memoryValue(s), WidgetCopy::memoryDetail(s), Tint::primary};
    // The tint tests the unrounded figure, yet agrees with the text: 89.99 shows 89% in the
    // primary tint, 90.0 shows 90% in the warning tint.
    case WidgetKind::plan:
        return {"gauge.with.needle", planTitle(s), planText(s), planDetail(s, clock, now),
                s.plan && s.plan->used >= 90 ? Tint::warning : Tint::primary};
    case WidgetKind::freed:
        return {"leaf", "Freed this week", WidgetCopy::bytes(s.freedThisWeek), WidgetCopy::freedDetail(s),
                Tint::primary};
    }
    return {};
}

OverviewTiles overviewTiles(const WidgetSnapshot& s, const ClockSetting& clock, Timestamp now) {
    return {{{
        {"Left behind", decimal(s.ghosts), WidgetCopy::ghostsDetail(s)},
        {"Memory", memoryValue(s), WidgetCopy::memoryDetail(s)},
        {"Agents", decimal(s.agents), WidgetCopy::agentsDetail(s)},
        {planTitle(s), planText(s), planDetail(s, clock, now)},
    }}};
}

std::string spokenText(const WidgetContent& content) {
    const auto join = [](std::initializer_list<const std::string*> parts, std::string_view between) {
        std::string out;
        for (const std::string* part : parts) {
            // An empty part is skipped together with its separator: "Agents", "3" and no detail
            // give "Agents, 3".
            if (part->empty()) continue;
            if (!out.empty()) out += between;
            out += *part;
        }
        return out;
    };
    if (const auto* tile = std::get_if<FigureTile>(&content))
        return join({&tile->title, &tile->value, &tile->detail}, ", ");
    if (const auto* overview = std::get_if<OverviewTiles>(&content)) {
        std::string out;
        for (const auto& cell : overview->cells) {
            if (!out.empty()) out += ". ";
            out += join({&cell.title, &cell.value, &cell.detail}, ", ");
        }
        return out;
    }
    const auto& card = std::get<NotRunning>(content);
    // title() and body() return temporaries, so they need names here before join can take their
    // addresses.
    const std::string title = card.title(), body = card.body();
    return join({&title, &body}, ". ");
}

WidgetContent widgetContent(DesktopWidget widget, const SnapshotEntry& entry, const ClockSetting& clock) {
    // This test comes first because the staleness check and both builders below read the snapshot.
    if (!entry.snapshot) return NotRunning{false};
    if (WidgetFeed::isStale(*entry.snapshot, entry.date)) return NotRunning{true};
    const auto tile = info(widget).tile;
    if (!tile) return overviewTiles(*entry.snapshot, clock, entry.date);
    return widgetTile(*tile, *entry.snapshot, clock, entry.date);
}

} // namespace havlorn
