/*
 * Works through a plan one step at a time and turns each outcome into a StepResult that goes to
 * the log, the events and the returned map. A step passes a fresh preflight and an attempt line,
 * then runs its command or moves its item to the Trash, and ends with a result line. The stop flag
 * and the running process are shared between the run thread and stop() under one mutex. A move
 * that archives stages the copy first, then moves the original, and commits the copy last.
 */
#include "HavlornCore/cleanup/CleanupRunner.h"

#include "HavlornCore/cleanup/CleanupPlanner.h"
#include "HavlornCore/disk/HomePath.h"
#include "HavlornCore/integrations/ShellQuote.h"
#include "HavlornLogic/foundation/SecretMasker.h"

#include <cerrno>
#include <filesystem>

namespace havlorn {
namespace {

using Kind = CleanupRunner::StepResult::Kind;

constexpr std::string_view changedSinceScan = "Changed since the scan";

// Quotes the words before masking, so the masker sees one whole command line and the log keeps the
// word boundaries.
std::string maskedLine(const std::vector<std::string>& argv) {
    return SecretMasker::maskCommandLine(ShellQuote::line(argv));
}

// A stop command ahead of an archiving move reads as that command followed by ", then archive".
// Both command lines are masked, because this text ends up in the log.
std::string actionText(const CleanupStep& step, bool archived) {
    std::string text = step.action == CleanupStep::Action::trash
                           ? (archived ? "archive" : "trash")
                           : maskedLine(step.argv.value_or(std::vector<std::string>{}));
    if (step.stopFirst) text = maskedLine(*step.stopFirst) + ", then " + text;
    return text;
}

// Turns "/a/b//" into "/a/b" but leaves "/" alone, since the root must not become an empty path.
std::string trimmedSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

std::string CleanupRunner::StepResult::logText() const {
    switch (kind) {
    case Kind::trashed:
        return "moved to Trash";
    case Kind::archived:
        return "archived and moved to Trash";
    case Kind::failed:
        return "failed: " + text;
    case Kind::skipped:
        return "skipped: " + text;
    case Kind::done:
        return "done";
    case Kind::stopped:
        return "stopped";
    case Kind::timedOut:
        return "timed out";
    }
    // Reached only for a value outside the enum. The switch has no default, so a compiler can warn
    // when a new kind is left out.
    return {};
}

// The ids are compared exactly with an item's ruleID. Items of a rule not listed here go to the
// Trash without a copy, even when an archive folder was chosen.
const std::set<std::string>& CleanupRunner::archivableRules() {
    static const std::set<std::string> rules = {"codex-sessions", "codex-archived", "claude-projects"};
    return rules;
}

CleanupRunner::CleanupRunner(CleanupLog log, ProcessLaunching& launcher, Trashing& trash, Archiver archiver,
                             DiskProtectedList protectedList, LeftoverRuleSet ruleSet,
                             CleanupLogEntry::Trigger trigger, Liveness liveness)
    : log_(std::move(log)), launcher_(launcher), trash_(trash), archiver_(std::move(archiver)),
      protectedList_(std::move(protectedList)), ruleSet_(std::move(ruleSet)), trigger_(trigger),
      liveness_(std::move(liveness)) {}

std::optional<std::string> CleanupRunner::archiveProblem(const std::string& folder,
                                                         const CleanupPlan& plan) const {
    // lexically_normal() resolves dots in the text only and keeps a trailing slash, so
    // "/x/a/../b/" becomes "/x/b/" and then "/x/b" before it is compared.
    const std::string p = trimmedSlash(std::filesystem::path(folder).lexically_normal().string());
    for (const CleanupStep& step : plan.steps)
        // Text and real paths: a link inside a chat folder must not pass.
        if (Archiver::overlaps(p, step.item.path))
            return std::string("Pick an archive folder outside what's being cleaned up");
    if (protectedList_.reason(p, false, false))
        return std::string("Pick another archive folder: that one is protected");
    return std::nullopt;
}

// The flag is never cleared, so a runner that was stopped once starts no further step or command.
bool CleanupRunner::isStopped() {
    const std::lock_guard lock(mutex_);
    return stopped_;
}

void CleanupRunner::stop() {
    std::shared_ptr<LaunchedProcess> running;
    {
        // Setting the flag and reading current_ under one lock closes the gap with runCommand():
        // either the process is seen here, or runCommand() sees the flag when it stores the
        // process.
        const std::lock_guard lock(mutex_);
        stopped_ = true;
        running = current_;
    }
    // Called without the lock, so the run thread can still take the mutex. The shared pointer
    // keeps the process alive even if runCommand() resets current_ meanwhile.
    if (running) running->stop();
}

std::map<std::string, CleanupRunner::StepResult>
CleanupRunner::run(const CleanupPlan& plan, const std::optional<std::string>& archiveTo,
                   const OnEvent& onEvent) {
    std::map<std::string, StepResult> results;
    const auto send = [&](Event event) {
        if (onEvent) onEvent(event);
    };
    if (archiveTo) {
        // The folder is judged once, before the first step. A refusal gives each step a skipped
        // result and a finished event, with no started event and no log line.
        if (const auto problem = archiveProblem(*archiveTo, plan)) {
            for (const CleanupStep& step : plan.steps) {
                results.insert_or_assign(step.id(), StepResult::skipped(*problem));
                send({Event::Kind::finished, step.id(), {}, StepResult::skipped(*problem)});
            }
            return results;
        }
    }
    for (const CleanupStep& step : plan.steps) {
        // Steps not reached after a stop get neither an event nor an entry in the map, so the
        // caller can tell them from steps that were tried.
        if (isStopped()) return results;
        send({Event::Kind::started, step.id(), {}, std::nullopt});
        StepResult result = runStep(plan, step, archiveTo, onEvent);
        results.insert_or_assign(step.id(), result);
        send({Event::Kind::finished, step.id(), {}, std::move(result)});
    }
    return results;
}

CleanupRunner::StepResult CleanupRunner::runStep(const CleanupPlan& plan, const CleanupStep& step,
                                                 const std::optional<std::string>& archiveTo,
                                                 const OnEvent& onEvent) {
    const DiskItem& item = step.item;
    const bool trashing = step.action == CleanupStep::Action::trash;
    // Needs all three: a chosen folder, a move to the Trash and a listed rule. Other Trash steps
    // in the same run move without a copy.
    const bool archived = archiveTo && trashing && archivableRules().count(item.ruleID) > 0;

    // One entry serves both log lines, so they agree on plan, path, size and action; only time,
    // phase and the result fields change between them.
    CleanupLogEntry entry;
    entry.planID = plan.id;
    entry.ruleID = item.ruleID;
    entry.path = HomePath::display(item.path, plan.home);
    entry.bytes = step.bytes();
    entry.action = actionText(step, archived);
    entry.trigger = trigger_;

    // Every outcome after this point goes through here, except a failure to write the attempt
    // line. The result is returned even when its line can't be written, because the action has
    // already happened.
    const auto finish = [&](StepResult result) {
        entry.time = Timestamp::now();
        entry.phase = CleanupLogEntry::Phase::result;
        entry.result = result.logText();
        if (result.kind == Kind::trashed || result.kind == Kind::archived) {
            entry.trashPath = HomePath::display(result.trashed, plan.home);
            entry.trashIdentity = result.identity;
        }
        try {
            log_.append(entry);
        } catch (const std::exception&) {
            // The attempt line stays and reads as interrupted.
        }
        return result;
    };

    LivenessInput liveness = liveness_ ? liveness_() : LivenessInput();
    // Passes the step's own action instead of leaving forTrash absent, so the item is judged for
    // what is about to happen. A skip here leaves a result line without an attempt line.
    const auto verdict = CleanupPlanner::preflight(item, protectedList_, ruleSet_[item.ruleID], liveness,
                                                   trashing, Timestamp::now());
    if (verdict.skipReason) return finish(StepResult::skipped(*verdict.skipReason));
    if (step.terminalOnly())
        return finish(StepResult::skipped("This tool asks you to confirm, so it runs in a terminal only"));

    entry.time = Timestamp::now();
    entry.phase = CleanupLogEntry::Phase::attempt;
    try {
        log_.append(entry);
    } catch (const std::exception&) {
        // Returns without finish(), as the log has just refused a line and there is no attempt to
        // close.
        return StepResult::failed("couldn't write the cleanup log, so nothing ran");
    }

    if (!trashing)
        return finish(
            runCommand(step, step.argv.value_or(std::vector<std::string>{}), step.timeout, onEvent));

    if (step.stopFirst) {
        // An empty stop command fails the step, so the item isn't moved while the tool may still
        // be running.
        if (step.stopFirst->empty())
            return finish(StepResult::failed("the stop command is empty, so nothing moved"));
        // Its output events carry this step's id, since runCommand() takes the id from the step.
        const StepResult stop = runCommand(step, *step.stopFirst, stopFirstTimeout, onEvent);
        // A stop by the user is kept apart from a stop command that failed, which is reported as a
        // failure.
        if (stop.kind == Kind::stopped) return finish(StepResult::stopped());
        if (stop.kind != Kind::done)
            return finish(StepResult::failed(step.stopFirst->front() + " didn't stop (" + stop.logText() +
                                             "), so nothing moved"));
    }
    // The last look at the stop flag: once the move has begun, a stop() takes effect only before
    // the next step.
    if (isStopped()) return finish(StepResult::stopped());
    return finish(move(plan, step, archived ? archiveTo : std::nullopt));
}

std::string CleanupRunner::moveToTrash(const CleanupStep& step, const std::optional<std::string>& archiveTo,
                                       std::string& copy) {
    const std::string& path = step.item.path;
    // The fresh look measured the folder for a while: read it again now,
    // before anything is copied.
    const auto now = FileIdentity::of(path);
    // An item without a recorded identity is refused too, as there is nothing to compare it with.
    // ESTALE is the signal that move() turns into a skip instead of a failure.
    if (!step.item.identity || now != step.item.identity)
        throw TrashError(ESTALE, std::string(changedSinceScan));
    if (!archiveTo) return trash_.trash(path, *step.item.identity);

    const Archiver::Staged staged = archiver_.stage(path, *archiveTo);
    std::string where;
    try {
        // The Trash compares once more right before its move: a folder
        // swapped while it was copied stays, and so must no copy of it.
        where = trash_.trash(path, *step.item.identity);
    } catch (...) {
        // Whatever the Trash threw, the original was not reported as moved, so the staged copy is
        // dropped before the error goes on to move().
        Archiver::discard(staged);
        throw;
    }
    try {
        // The original already lies in the Trash here, so a failed commit must not make the step
        // read as failed.
        copy = Archiver::commit(staged);
    } catch (const std::exception&) {
        copy = staged.copy; // a name taken meanwhile: the copy keeps its own
    }
    return where;
}

CleanupRunner::StepResult CleanupRunner::move(const CleanupPlan& plan, const CleanupStep& step,
                                              const std::optional<std::string>& archiveTo) {
    // Handlers are tried in order, so the specific errors stand before std::exception, which would
    // otherwise take those derived from it.
    try {
        std::string copy;
        const std::string where = moveToTrash(step, archiveTo, copy);
        // Put back finds it again by these, size and change time included.
        if (archiveTo) return StepResult::archivedTo(copy, where, FileIdentity::withTimes(where));
        return StepResult::trashedTo(where, FileIdentity::withTimes(where));
    } catch (const Archiver::ArchiveError& e) {
        const std::string shown = HomePath::display(e.path, plan.home);
        if (e.kind == Archiver::ArchiveError::Kind::exists)
            return StepResult::failed(shown + " already exists");
        return StepResult::failed("the copy at " + shown + " didn't match, so the original stays");
    } catch (const TrashError& e) {
        // A changed item is a skip, not a failure: it was left where it was.
        if (e.code().value() == ESTALE) return StepResult::skipped(std::string(changedSinceScan));
        return StepResult::failed(e.what());
    } catch (const std::exception& e) {
        return StepResult::failed(e.what());
    }
}

CleanupRunner::StepResult CleanupRunner::runCommand(const CleanupStep& step,
                                                    const std::vector<std::string>& argv, double timeout,
                                                    const OnEvent& onEvent) {
    if (isStopped()) return StepResult::stopped();
    const std::string program = argv.empty() ? std::string() : argv.front();
    std::shared_ptr<LaunchedProcess> process;
    try {
        // A relative working folder would depend on where Havlorn runs.
        const auto& cwd = step.item.projectPath;
        // An empty path or one such as "work/app" is refused, "/work/app" passes, and an item
        // without a project hands the launcher no folder.
        if (cwd && (cwd->empty() || cwd->front() != '/'))
            return StepResult::failed("couldn't start " + program);
        process = launcher_.launch(argv, cwd);
    } catch (const std::exception&) {
        return StepResult::failed("couldn't start " + program);
    }
    if (!process) return StepResult::failed("couldn't start " + program);

    bool stopNow = false;
    {
        const std::lock_guard lock(mutex_);
        current_ = process;
        // A stop() that came between the launch and this lock found no process to end. Reading the
        // flag here catches that case, and the process is stopped just below.
        stopNow = stopped_;
    }
    if (stopNow) process->stop();

    const std::string id = step.id();
    // The callback holds its own copies of the id and onEvent because it runs on the launcher's
    // reader thread. Each line is masked before it leaves.
    const ProcessExit exit = process->wait(timeout, [id, onEvent](const std::string& line) {
        if (onEvent) onEvent({Event::Kind::output, id, SecretMasker::maskCommandLine(line), std::nullopt});
    });
    {
        const std::lock_guard lock(mutex_);
        // Lets go of the finished process, so a later stop() doesn't act on it.
        current_.reset();
    }

    switch (exit.kind) {
    case ProcessExit::Kind::exited:
        if (exit.code == 0) return StepResult::done();
        return StepResult::failed("exit " + std::to_string(exit.code));
    case ProcessExit::Kind::signalled:
        // A signal that follows a stop() counts as stopped. Without one, a command ended by signal
        // 15 fails with "signal 15".
        if (isStopped()) return StepResult::stopped();
        return StepResult::failed("signal " + std::to_string(exit.code));
    case ProcessExit::Kind::timedOut:
        return StepResult::timedOut();
    case ProcessExit::Kind::stopped:
        return StepResult::stopped();
    case ProcessExit::Kind::unknown:
        break;
    }
    // Never read an unknown outcome as success.
    return StepResult::failed(std::string(ProcessExit::unknownText));
}

} // namespace havlorn
