// Carries out a reviewed CleanupPlan inside the application: each step in
// order (a tool's own clean command, a git worktree command, or a move to
// the Trash, optionally after stopping a tool and after archiving agent
// chats), with a fresh look right before it acts and an attempt line before
// and a result line after in the cleanup log; nothing acts when the attempt
// line cannot be written. Right before a move (and before an archive copy)
// the item's identity is read again and the Trash compares it once more under
// the parent it opened, so a folder swapped meanwhile is left alone and no
// copy of it is kept.
// Callers: the storage window (one runner per run), the command-line tool.
// Thread-safety: run() is called once, on a background thread, and blocks;
// stop() may be called from any thread at any time. Output events come from
// the launcher's reader thread, so onEvent must be callable from any thread.
#pragma once

#include "HavlornCore/cleanup/Archiver.h"
#include "HavlornCore/cleanup/CleanupLauncher.h"
#include "HavlornCore/cleanup/CleanupLog.h"
#include "HavlornCore/cleanup/CleanupPlan.h"
#include "HavlornCore/cleanup/Trashing.h"
#include "HavlornCore/disk/DiskProtectedList.h"
#include "HavlornCore/disk/FileIdentity.h"
#include "HavlornCore/disk/LeftoverRuleSet.h"
#include "HavlornCore/disk/LivenessInput.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace havlorn {

class CleanupRunner {
  public:
    // Seconds a step's stop-first command may take.
    static constexpr double stopFirstTimeout = 120.0;

    struct StepResult {
        enum class Kind { trashed, archived, failed, skipped, done, stopped, timedOut };
        Kind kind = Kind::done;
        std::string trashed;                  // trashed, archived: where it lies in the Trash
        std::string copy;                     // archived: the copy in the archive folder
        std::optional<FileIdentity> identity; // trashed, archived: of what lies in the Trash
        std::string text;                     // failed, skipped: why

        static StepResult trashedTo(std::string where, std::optional<FileIdentity> identity) {
            return {Kind::trashed, std::move(where), {}, identity, {}};
        }
        static StepResult archivedTo(std::string copy, std::string where,
                                     std::optional<FileIdentity> identity) {
            return {Kind::archived, std::move(where), std::move(copy), identity, {}};
        }
        static StepResult failed(std::string why) { return {Kind::failed, {}, {}, {}, std::move(why)}; }
        static StepResult skipped(std::string why) { return {Kind::skipped, {}, {}, {}, std::move(why)}; }
        static StepResult done() { return {Kind::done, {}, {}, {}, {}}; }
        static StepResult stopped() { return {Kind::stopped, {}, {}, {}, {}}; }
        static StepResult timedOut() { return {Kind::timedOut, {}, {}, {}, {}}; }

        // The result line's text, shown in the run view.
        std::string logText() const;

        bool operator==(const StepResult&) const = default;
    };

    struct Event {
        enum class Kind { started, output, finished };
        Kind kind = Kind::started;
        std::string stepID;
        std::string line;                 // output: the line with secrets masked
        std::optional<StepResult> result; // finished

        bool operator==(const Event&) const = default;
    };

    using Liveness = std::function<LivenessInput()>;
    using OnEvent = std::function<void(const Event&)>;

    // Rule ids whose items are copied to the archive folder, when one was
    // chosen, before they go to the Trash.
    static const std::set<std::string>& archivableRules();

    // The launcher and the Trash must outlive the runner.
    CleanupRunner(CleanupLog log, ProcessLaunching& launcher, Trashing& trash, Archiver archiver,
                  DiskProtectedList protectedList, LeftoverRuleSet ruleSet, CleanupLogEntry::Trigger trigger,
                  Liveness liveness);

    // Why that archive folder cannot be used for the plan, or none.
    std::optional<std::string> archiveProblem(const std::string& folder, const CleanupPlan& plan) const;

    // One result per step that started (or per step when the archive folder
    // is refused), by step id. Never throws. Called once.
    std::map<std::string, StepResult>
    run(const CleanupPlan& plan, const std::optional<std::string>& archiveTo, const OnEvent& onEvent);

    // Ends the run: the running command's group is stopped and no later
    // step starts. Any thread, any time, more than once.
    void stop();

  private:
    StepResult runStep(const CleanupPlan& plan, const CleanupStep& step,
                       const std::optional<std::string>& archiveTo, const OnEvent& onEvent);
    StepResult runCommand(const CleanupStep& step, const std::vector<std::string>& argv, double timeout,
                          const OnEvent& onEvent);
    StepResult move(const CleanupPlan& plan, const CleanupStep& step,
                    const std::optional<std::string>& archiveTo);
    // Where the item now lies; `copy` is set to the archive copy when archiving.
    std::string moveToTrash(const CleanupStep& step, const std::optional<std::string>& archiveTo,
                            std::string& copy);
    bool isStopped();

    CleanupLog log_;
    ProcessLaunching& launcher_;
    Trashing& trash_;
    Archiver archiver_;
    DiskProtectedList protectedList_;
    LeftoverRuleSet ruleSet_;
    CleanupLogEntry::Trigger trigger_;
    Liveness liveness_;

    std::mutex mutex_;
    bool stopped_ = false;
    std::shared_ptr<LaunchedProcess> current_;
};

} // namespace havlorn
