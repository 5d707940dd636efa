// The words and choices of the Reaper settings pane: the runaway-CPU texts,
// the trigger rule rows, the schedule and minimum-age choices, the dry-run
// caption, the dry-run review's rows and the session-end hook's lines.
// Thread-safe: pure functions and constant tables.
#pragma once

#include "Havlorn/Model/Settings/StepperModel.h"

#include "HavlornCore/control/KillLogSummary.h"
#include "HavlornCore/reaper/ReaperRules.h"

#include <array>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn::ReaperTexts {

struct Choice {
    std::string_view label;
    double seconds;
};

inline constexpr std::array<Choice, 7> scheduleChoices = {{{"5 min", 300},
                                                           {"15 min", 900},
                                                           {"30 min", 1800},
                                                           {"1 h", 3600},
                                                           {"2 h", 7200},
                                                           {"6 h", 21600},
                                                           {"24 h", 86400}}};
inline constexpr std::array<Choice, 4> ageChoices = {
    {{"Any age", 0}, {"1 h", 3600}, {"6 h", 21600}, {"24 h", 86400}}};

inline constexpr StepperModel runawayRange{ReaperRules::runawayCPUMin, ReaperRules::runawayCPUMax, 50};
std::string runawayCaption(double percent);   // "Over 150% for 3 readings in a row, then quit the tree"
std::string runawayLimitText(double percent); // "CPU above 150%"
inline constexpr std::string_view runawayNote = "Only trees left behind by an agent, with the origin rules "
                                                "below. Never the app you're using, build tools "
                                                "or anything running in a terminal. Dry run applies.";
inline constexpr std::string_view whatNote =
    "Exact origins only by default. Protected processes and unknown agents are never caught automatically.";

// The three trigger rows in their shown order: session end, schedule, login.
struct RuleRow {
    ReaperRules::Rule rule;
    std::string title;
    std::string caption;
    bool on = false;
    bool operator==(const RuleRow&) const = default;
};
std::vector<RuleRow> ruleRows(const ReaperRules& rules);
std::string dryRunCaption(const std::optional<bool>& dryRunOverride);

// ---- the dry-run review
inline constexpr int reviewRows = 6;
struct ReviewRow {
    std::string id;
    std::string command;
    std::string detail; // label · origin · would quit … · time
    std::optional<std::string> bytes;
    bool operator==(const ReviewRow&) const = default;
};
struct Review {
    std::optional<std::string> summary; // "12 in 7 days · would free 1.2 GB"
    std::optional<std::string> emptyText;
    std::vector<ReviewRow> rows;
    bool confirm = false; // "Looks right?" with its two buttons
    bool operator==(const Review&) const = default;
};
using TimeText = std::function<std::string(Timestamp)>;
Review review(const DryRunReview& review, bool dryRun, const TimeText& timeText);

// ---- the session-end hook
std::string hookStatus(bool installed);
std::string hookButton(bool installed);
std::string hookExplanation(const std::filesystem::path& settingsFile);
// From isInstalled() read after the action: the state the file is now in.
std::string hookMessage(bool installedAfter);
std::string hookErrorMessage(const std::exception& error);
inline constexpr std::string_view toolMissing = "Hooks need Havlorn's command line tool, which ships beside "
                                                "Havlorn. Run Havlorn from its package or build "
                                                "folder.";

} // namespace havlorn::ReaperTexts
