/*
 * Builds the wording and row data for the reaper rules, the dry-run review and the session-end
 * hook. Rule captions come from ReaperRules, numbers from StepperModel and sizes from
 * ByteCountFormatter, so this code mainly joins and selects. The review is the one larger step: it
 * condenses a log summary into an optional headline and either a capped list of rows or a line for
 * the empty case.
 */
#include "Havlorn/Model/Settings/ReaperTexts.h"

#include "HavlornCore/integrations/HookInstaller.h"
#include "HavlornLogic/widget-feed/ByteCountFormatter.h"

#include <algorithm>

namespace havlorn::ReaperTexts {

namespace {
// Wrapped in std::string where it is used, because + can't join a string_view to a literal.
constexpr std::string_view dot = " \u00B7 ";
}

std::string runawayCaption(double percent) {
    return "Over " + StepperModel::wholeText(percent) + "% for 3 readings in a row, then quit the tree";
}

std::string runawayLimitText(double percent) { return "CPU above " + StepperModel::wholeText(percent) + "%"; }

std::vector<RuleRow> ruleRows(const ReaperRules& rules) {
    using Rule = ReaperRules::Rule;
    return {
        {Rule::sessionEnd, "When a session ends", rules.sessionEndCaption(), rules.isOn(Rule::sessionEnd)},
        {Rule::schedule, "Every " + ReaperRules::intervalText(rules.interval), rules.scheduleCaption(),
         rules.isOn(Rule::schedule)},
        {Rule::atLogin, "At login", rules.loginCaption(), rules.isOn(Rule::atLogin)},
    };
}

std::string dryRunCaption(const std::optional<bool>& dryRunOverride) {
    // Only the presence of an override counts, not its value: an override of false gets the first
    // caption too.
    return dryRunOverride ? "Logs what it would quit, quits nothing."
                          : "On for the first 7 days. Logs what it would quit.";
}

Review review(const DryRunReview& review, bool dryRun, const TimeText& timeText) {
    Review out;
    // The headline depends on total and the rows on items, so a headline can appear together with
    // the empty text.
    if (review.total > 0) {
        std::string summary = std::to_string(review.total) + " in 7 days";
        if (review.wouldFreeBytes != 0)
            summary +=
                std::string(dot) + "would free " + ByteCountFormatter::memoryString(review.wouldFreeBytes);
        out.summary = std::move(summary);
    }
    // Returning here leaves confirm false: with no rows there is nothing to confirm.
    if (review.items.empty()) {
        out.emptyText = dryRun ? "Nothing yet. When a rule matches, what it would quit shows here."
                               : "Dry run is off. Turn it on to review rules before they quit anything.";
        return out;
    }
    // Nine items give six rows, taken from the front in the order received. The explicit type is
    // needed because reviewRows is an int.
    const auto shown = std::min<std::size_t>(review.items.size(), reviewRows);
    for (std::size_t i = 0; i < shown; ++i) {
        const auto& item = review.items[i];
        std::string detail = item.label;
        if (item.origin) detail += std::string(dot) + *item.origin;
        // An item with an origin and a count of 3 reads "label · origin · would quit 3 times ·
        // time".
        detail +=
            std::string(dot) + (item.count == 1 ? std::string("would quit")
                                                : "would quit " + std::to_string(item.count) + " times");
        detail += std::string(dot) + timeText(item.last);
        std::optional<std::string> bytes;
        if (item.wouldFreeBytes > 0) bytes = ByteCountFormatter::memoryString(item.wouldFreeBytes);
        out.rows.push_back({item.id(), item.command, std::move(detail), std::move(bytes)});
    }
    // Asked only while dry run is on and at least one row is listed.
    out.confirm = dryRun;
    return out;
}

std::string hookStatus(bool installed) { return installed ? "Hook installed" : "No hook"; }

std::string hookButton(bool installed) { return installed ? "Remove hook" : "Preview and install…"; }

std::string hookExplanation(const std::filesystem::path& settingsFile) {
    return "Adds a session-end hook to " + settingsFile.string() +
           " that runs havlorn reap for that session. A backup is kept, and removing it restores your file "
           "exactly.";
}

std::string hookMessage(bool installedAfter) {
    return installedAfter ? "Hook installed. Backup saved next to the settings file." : "Hook removed.";
}

std::string hookErrorMessage(const std::exception& error) {
    // The pointer form of dynamic_cast gives null for other exception types, which then fall
    // through to the general text.
    if (const auto* hook = dynamic_cast<const HookInstaller::HookError*>(&error)) return hook->message();
    return std::string("Couldn't change the Claude Code settings: ") + error.what();
}

} // namespace havlorn::ReaperTexts
