/*
 * Builds the whole state of the cleanup sheet from a plan and a few run flags, so the view has
 * nothing left to decide. CleanupSheetModel::of settles the phase first, then the title and
 * summary that depend on it, then fills five cards and finally sets the buttons from the same step
 * lists. The remaining functions each word or trim one line of a dry run or a finished run and
 * share no state with the model.
 */
#include "Havlorn/Model/Storage/CleanupSheetModel.h"

#include "HavlornCore/disk/DiskSize.h"
#include "HavlornCore/disk/HomePath.h"
#include "HavlornCore/integrations/ShellQuote.h"
#include "HavlornLogic/foundation/Text.h"

namespace havlorn {

namespace {

std::uint64_t sumOf(const std::vector<CleanupStep>& steps) {
    std::uint64_t sum = 0;
    for (const auto& s : steps)
        sum += s.bytes();
    return sum;
}

} // namespace

CleanupSheetModel CleanupSheetModel::of(const Input& in) {
    CleanupSheetModel m;
    // Stands in when there is no plan, so the code below needs no null checks. It must live as
    // long as the reference that may bind to it.
    const CleanupPlan empty;
    const CleanupPlan& plan = in.plan ? *in.plan : empty;
    const auto commands = plan.commandSteps();
    const auto trash = plan.trashSteps();
    // Running is tested first, because lines can already exist while a run is still going. Review
    // is what remains when there is neither a run nor any lines from one.
    m.phase = in.running ? Phase::running : in.hasRunLines ? Phase::finished : Phase::review;
    // Only plan.steps is counted, not plan.copyOnly or plan.skipped. A plan with nothing but
    // skipped items is therefore titled "Nothing to clean up", yet still shows its Skipped card.
    const std::size_t n = plan.steps.size();
    if (in.running)
        m.title = "Cleaning up\u2026";
    else if (in.hasRunLines)
        m.title = "Cleanup finished";
    else if (n > 0)
        m.title = "Clean up " + text::counted(std::int64_t(n), "item") + "?";
    else
        m.title = "Nothing to clean up";

    // After review, both readings are needed for the comparison; with only one of them the general
    // sentence is shown instead.
    if (m.phase == Phase::review)
        m.summary = "Frees about " + DiskSize::text(plan.totalBytes());
    else if (in.freeBefore && in.freeAfter)
        m.summary = "Free space: " + DiskSize::text(*in.freeBefore) + " before, " +
                    DiskSize::text(*in.freeAfter) +
                    " now. Space from the Trash comes back when you empty it.";
    else
        m.summary = subtitle;

    // Becomes true once any command step is terminal-only, and is used at the end for the tooltip
    // of Clean Up.
    bool terminalOnly = false;
    for (const auto& s : trash)
        if (CleanupRunner::archivableRules().contains(s.item.ruleID)) m.hasArchivable = true;

    ConfirmGroupModel run{"Will run", "terminal", commands.size(), sumOf(commands), std::nullopt, {}};
    for (const auto& s : commands) {
        terminalOnly = terminalOnly || s.terminalOnly();
        run.rows.push_back({s.item.label, ShellQuote::line(s.argv.value_or(std::vector<std::string>{})),
                            s.item.uniqueBytes,
                            s.terminalOnly() ? "Asks you to confirm, so it runs in a terminal only"
                                             : "Re-downloaded or rebuilt when needed"});
    }
    // Paths are shortened to their home form and then passed through terminalSafe, because a file
    // name may hold control characters.
    ConfirmGroupModel move{
        moveTitle, "trash", trash.size(), sumOf(trash), "Space comes back when you empty the Trash.", {}};
    for (const auto& s : trash)
        move.rows.push_back({s.item.label, text::terminalSafe(HomePath::display(s.item.path, plan.home)),
                             s.item.uniqueBytes, s.note});
    // The byte total stays unset instead of 0, as a process that holds a target has no size to
    // free.
    ConfirmGroupModel stop{"Will stop first", "hand.raised", plan.holders.size(),
                           std::nullopt,      std::nullopt,  {}};
    // The whole sentence goes into the label; detail, bytes and note stay empty. The process name
    // comes from outside the app, so it is escaped as well.
    for (const auto& h : plan.holders)
        stop.rows.push_back(
            {text::terminalSafe(h.name) + " (PID " + std::to_string(h.pid) +
                 ") runs from a target, so it's skipped. Stop it from the tray, then try again.",
             {},
             std::nullopt,
             std::nullopt});
    // The total starts as 0 and not as unset, because the loop adds through the optional, which
    // must hold a value by then. The skipped card relies on the same.
    ConfirmGroupModel copy{
        "Copy and run yourself", "doc.on.clipboard", plan.copyOnly.size(), 0, std::nullopt, {}};
    for (const auto& c : plan.copyOnly) {
        *copy.bytes += c.item.uniqueBytes;
        copy.rows.push_back(
            {c.item.label, text::terminalSafe(c.command), c.item.uniqueBytes, c.item.clean.note});
    }
    ConfirmGroupModel skipped{"Skipped", "forward", plan.skipped.size(), 0, std::nullopt, {}};
    for (const auto& s : plan.skipped) {
        *skipped.bytes += s.item.uniqueBytes;
        skipped.rows.push_back({s.item.label, text::terminalSafe(HomePath::display(s.item.path, plan.home)),
                                s.item.uniqueBytes, s.reason});
    }
    // Goes over pointers so that the cards can be moved out instead of copied; the five locals
    // must not be read after this. The list fixes the order on the sheet, and an empty group is
    // left out.
    for (auto* card : {&run, &move, &stop, &copy, &skipped})
        if (card->count > 0) m.cards.push_back(std::move(*card));

    // The script and the terminal run need at least one command step, while the dry run and Clean
    // Up accept any step. Of these buttons, only Clean Up is also disabled during a run.
    m.copyScript = {"Copy Script", !commands.empty(), std::nullopt};
    m.dryRun = {in.hasDryRun ? "Show Plan" : "Dry Run", n > 0, std::nullopt};
    m.cancel = {"Cancel", true, std::nullopt};
    m.runInTerminal = {"Run in a terminal", !commands.empty(),
                       trash.empty() ? std::nullopt
                                     : std::optional<std::string>(
                                           "Moves to the Trash stay in Havlorn, so they can be put back")};
    m.cleanUp = {"Clean Up", n > 0 && !in.running,
                 terminalOnly ? std::optional<std::string>(
                                    "Steps that ask you to confirm are left for Run in a terminal")
                              : std::nullopt};
    return m;
}

// The outcome's own text follows a prefix chosen by its kind. A kind outside the three cases falls
// through to the bare text.
std::string CleanupSheetModel::dryRunText(const CleanupDryRun::Line& line) {
    using K = CleanupDryRun::Line::Outcome::Kind;
    switch (line.outcome.kind) {
    case K::wouldRun:
        return "Would run: " + line.outcome.text;
    case K::wouldTrash:
        return "Would move to the Trash: " + line.outcome.text;
    case K::skip:
        return "Skipped: " + line.outcome.text;
    }
    return line.outcome.text;
}

std::string CleanupSheetModel::dryRunSymbol(const CleanupDryRun::Line& line) {
    using K = CleanupDryRun::Line::Outcome::Kind;
    switch (line.outcome.kind) {
    case K::wouldRun:
        return "terminal";
    case K::wouldTrash:
        return "trash";
    case K::skip:
        return "hand.raised";
    }
    return "terminal";
}

std::optional<std::string> CleanupSheetModel::toolOutput(const CleanupDryRun::Line& line) {
    if (!line.toolOutput) return std::nullopt;
    std::string all = *line.toolOutput;
    // A closing line feed ends the last line; it starts no empty one.
    while (!all.empty() && all.back() == '\n')
        all.pop_back();
    // Output made only of line feeds counts as none, the same as output that was never recorded.
    if (all.empty()) return std::nullopt;
    std::size_t from = 0;
    for (std::size_t n = 0; n < toolOutputLines; ++n) {
        const std::size_t end = all.find('\n', from);
        if (end == std::string::npos) return all;
        // At the eighth line feed the text is cut just before it, so ten lines come back as the
        // first eight without a closing line feed. Shorter output runs out of line feeds earlier
        // and is returned whole.
        if (n + 1 == toolOutputLines) return all.substr(0, end);
        from = end + 1;
    }
    return all;
}

std::vector<std::string> CleanupSheetModel::outputTail(const std::vector<std::string>& output) {
    // The size test keeps the unsigned subtraction from wrapping: 8 lines start at index 2, while
    // 6 or fewer are all kept.
    const std::size_t from = output.size() > 6 ? output.size() - 6 : 0;
    return {output.begin() + static_cast<std::ptrdiff_t>(from), output.end()};
}

bool CleanupSheetModel::offersPutBack(const std::optional<CleanupRunner::StepResult>& result, bool running) {
    using K = CleanupRunner::StepResult::Kind;
    // A missing result gives false, as does any kind other than trashed or archived.
    return !running && result && (result->kind == K::trashed || result->kind == K::archived);
}

} // namespace havlorn
