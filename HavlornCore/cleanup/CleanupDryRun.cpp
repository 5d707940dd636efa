/*
 * Each planned step is first put through the planner's preflight, and only a step that passes is
 * described as a move to the Trash or a command. Where the tool has a preview form and a runner
 * was given, that form is run and its output attached to the line. A preview that fails loses only
 * this output, never the line itself.
 */
#include "HavlornCore/cleanup/CleanupDryRun.h"

#include "HavlornCore/integrations/ShellQuote.h"
#include "HavlornCore/cleanup/CleanupPlanner.h"
#include "HavlornCore/disk/HomePath.h"
#include "HavlornLogic/foundation/Text.h"

namespace havlorn::CleanupDryRun {

// The go previews are rebuilt from the program word alone, so other arguments of the step are not
// carried over: a step starting with "go" under go-modcache gives go clean -n -modcache. The
// hf-cache and mlx-models previews keep the whole command and add --dry-run at the end. A rule not
// named here gives none, so its command is never run as a preview.
std::optional<std::vector<std::string>> toolDryRun(const CleanupStep& step) {
    if (step.action != CleanupStep::Action::toolCommand || !step.argv || step.argv->empty())
        return std::nullopt;
    const std::vector<std::string>& argv = *step.argv;
    const std::string& rule = step.item.ruleID;
    if (rule == "go-modcache") return std::vector<std::string>{argv.front(), "clean", "-n", "-modcache"};
    if (rule == "go-buildcache") return std::vector<std::string>{argv.front(), "clean", "-n", "-cache"};
    if (rule == "hf-cache" || rule == "mlx-models") {
        std::vector<std::string> preview = argv;
        preview.push_back("--dry-run");
        return preview;
    }
    return std::nullopt;
}

std::vector<Line> run(const CleanupPlan& plan, const DiskProtectedList& protectedList,
                      const LeftoverRuleSet& ruleSet, const LivenessInput& liveness, CommandRunning* runner,
                      Timestamp now) {
    std::vector<Line> lines;
    lines.reserve(plan.steps.size() + plan.skipped.size());
    for (const CleanupStep& step : plan.steps) {
        // Liveness and the time come from the caller and are the same for all steps, so they are
        // only as fresh as what was passed in.
        const auto verdict = CleanupPlanner::preflight(step.item, protectedList, ruleSet[step.item.ruleID],
                                                       liveness, std::nullopt, now);
        if (verdict.skipReason) {
            lines.push_back({step.item, Line::Outcome::skip(*verdict.skipReason), std::nullopt});
            continue;
        }
        if (step.action == CleanupStep::Action::trash) {
            lines.push_back({step.item,
                             Line::Outcome::wouldTrash(HomePath::display(step.item.path, plan.home)),
                             std::nullopt});
            continue;
        }
        std::optional<std::string> output;
        if (const auto preview = toolDryRun(step); preview && runner) {
            CommandOptions options;
            options.timeout = previewTimeout;
            // Keeps the tool's error stream out of the text shown as its preview.
            options.mergeStandardError = false;
            // -1: not started, stopped at the time limit or killed; nothing to keep.
            const CommandResult result = runner->run(*preview, options);
            // Any exit code from 0 up keeps the output, a tool's own failure included. The bytes
            // are made valid UTF-8 before the cut, which counts whole characters.
            if (result.status >= 0)
                output = text::graphemePrefix(text::sanitizeUtf8(result.output), outputLimit);
        }
        // The line shows the step's real command, not the preview that was just run.
        lines.push_back(
            {step.item,
             Line::Outcome::wouldRun(ShellQuote::line(step.argv.value_or(std::vector<std::string>{}))),
             std::move(output)});
    }
    // These keep the reason the plan gave them and get no new preflight.
    for (const CleanupPlan::Skip& skipped : plan.skipped)
        lines.push_back({skipped.item, Line::Outcome::skip(skipped.reason), std::nullopt});
    return lines;
}

} // namespace havlorn::CleanupDryRun
