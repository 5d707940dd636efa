// What the cleanup sheet shows for a plan and the storage state's run
// fields: its title, the summary line, the five cards with their rows, the
// buttons with their enabling and tooltips, and the run and dry-run lines.
// Thread-safe: pure functions.
#pragma once

#include "HavlornCore/cleanup/CleanupDryRun.h"
#include "HavlornCore/cleanup/CleanupPlan.h"
#include "HavlornCore/cleanup/CleanupRunner.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace havlorn {

struct ConfirmRowModel {
    std::string label;
    std::string detail;
    std::optional<std::uint64_t> bytes;
    std::optional<std::string> note;
    bool operator==(const ConfirmRowModel&) const = default;
};

struct ConfirmGroupModel {
    std::string title;
    std::string symbol;
    std::size_t count = 0;
    std::optional<std::uint64_t> bytes;
    std::optional<std::string> footer;
    // Holders are plain sentences: label only.
    std::vector<ConfirmRowModel> rows;
    bool operator==(const ConfirmGroupModel&) const = default;
};

struct SheetButton {
    std::string label;
    bool enabled = true;
    std::optional<std::string> tooltip;
    bool operator==(const SheetButton&) const = default;
};

struct CleanupSheetModel {
    enum class Phase { review, running, finished };

    struct Input {
        const CleanupPlan* plan = nullptr;
        bool running = false;
        bool hasRunLines = false;
        bool hasDryRun = false;
        std::optional<std::uint64_t> freeBefore;
        std::optional<std::uint64_t> freeAfter;
    };

    Phase phase = Phase::review;
    std::string title;
    // Review: "Frees about …", beside summaryNote. Run: the free space before
    // and after, or while they are not both known the subtitle's sentence.
    std::string summary;
    bool hasArchivable = false;
    // Non-empty cards only, in their fixed order.
    std::vector<ConfirmGroupModel> cards;
    SheetButton copyScript, dryRun, cancel, runInTerminal, cleanUp;
    bool operator==(const CleanupSheetModel&) const = default;

    static constexpr const char* subtitle = "Each step is checked again right before it runs.";
    // The card of what goes to the Trash; the uninstall sheet's says the same.
    static constexpr const char* moveTitle = "Will move to Trash";
    static constexpr const char* summaryNote = "Free space is measured before and after.";
    static constexpr const char* dryRunHeading = "Dry run: nothing ran or moved.";
    static constexpr std::size_t toolOutputLines = 8;
    static CleanupSheetModel of(const Input& input);
    // "Would run: …", "Would move to the Trash: …", "Skipped: …".
    static std::string dryRunText(const CleanupDryRun::Line& line);
    // "terminal", "trash" or "hand.raised".
    static std::string dryRunSymbol(const CleanupDryRun::Line& line);
    // The tool's own output, its first eight lines; none when it printed nothing.
    static std::optional<std::string> toolOutput(const CleanupDryRun::Line& line);
    // Shown under a run line: its last six output lines.
    static std::vector<std::string> outputTail(const std::vector<std::string>& output);
    // Put back is offered once the run has ended, on lines still in the Trash.
    static bool offersPutBack(const std::optional<CleanupRunner::StepResult>& result, bool running);
};

} // namespace havlorn
