// The cleanup half of the storage state: showing a plan, running it in the
// application, handing it to a terminal as a script, closing it, and putting
// trashed items back from run lines or log entries.
#include "Havlorn/State/DiskState.h"

#include "HavlornCore/cleanup/Archiver.h"
#include "HavlornCore/disk/HomePath.h"
#include "HavlornCore/integrations/ShellQuote.h"
#include "HavlornLogic/foundation/SecretMasker.h"

#include <QtConcurrent/QtConcurrentRun>

namespace havlorn {

// The dry run and message of the plan shown before are dropped first, so neither is read as
// belonging to the new plan.
void DiskState::showPlan(CleanupPlan plan) {
    setPlanning(false);
    setDryRun(std::nullopt);
    setSheetMessage(std::nullopt);
    setPlan(std::move(plan));
}

void DiskState::startRun(const CleanupPlan& plan, CleanupRunner::Liveness liveness) {
    // One run at a time: the run lines and the stored runner describe a single run. The rule set
    // is dereferenced below, so a start without one has to end here.
    if (running_ || !ruleSet_ || shutDown_) return;
    RealHomes homes = setup_.homes;
    // The protected list is built around the home the plan was made for; the other homes keep
    // their values from the setup.
    homes.home = plan.home;
    auto runner =
        std::make_shared<CleanupRunner>(cleanupLog_, launcher_, trash_, Archiver::system(),
                                        DiskProtectedList::forHomes(homes, protectedPaths_), *ruleSet_,
                                        CleanupLogEntry::Trigger::manual, std::move(liveness));
    setRunner(runner);
    setRunning(true);
    setDryRun(std::nullopt);
    setSheetMessage(std::nullopt);
    setFreeBefore(std::nullopt);
    setFreeAfter(std::nullopt);
    std::vector<DiskRunLine> lines;
    lines.reserve(plan.steps.size());
    // One line for each step, in plan order. The step's id is the key by which apply() and
    // putBack() later match events and lines to steps.
    for (const CleanupStep& step : plan.steps)
        lines.push_back({step.id(), step.item.label, "Waiting", {}, {}});
    setRunLines(std::move(lines));
    // Read once: a folder picked later belongs to the next run.
    runCleanup(std::move(runner), plan, archiveFolder_);
}

// Takes its arguments by value because the coroutine goes on after startRun() has returned; a
// reference could then point at an object that is gone.
Task DiskState::runCleanup(std::shared_ptr<CleanupRunner> runner, CleanupPlan plan,
                           std::optional<std::string> archive) {
    // Every event becomes one queued apply(), in the order the runner sent
    // them; the end arrives after them. The pools are joined before this
    // object goes, so `this` outlives the job.
    auto job = QtConcurrent::run(&workPool_, [this, runner, plan = std::move(plan), archive] {
        const auto before = DiskScanner::freeSpace(plan.home);
        QMetaObject::invokeMethod(
            this, [this, before] { setFreeBefore(before); }, Qt::QueuedConnection);
        // The event is copied into the queued call, which may run after the runner's callback has
        // returned.
        runner->run(plan, archive, [this](const CleanupRunner::Event& event) {
            QMetaObject::invokeMethod(
                this, [this, event] { apply(event); }, Qt::QueuedConnection);
        });
        return DiskScanner::freeSpace(plan.home);
    });
    const std::optional<std::uint64_t> after = co_await await(scope_, job);
    // The free space is stored before the running flag falls, so code that sees the run as ended
    // finds the figure. Until then startRun() and dismissPlan() refuse to act.
    setFreeAfter(after);
    setRunning(false);
    setRunner(nullptr);
}

// Moves one run line along, from waiting to running to the text of its result. An event whose step
// has no line is ignored.
void DiskState::apply(const CleanupRunner::Event& event) {
    const auto line = std::find_if(runLines_.begin(), runLines_.end(),
                                   [&](const DiskRunLine& l) { return l.id == event.stepID; });
    if (line == runLines_.end()) return;
    const auto index = static_cast<std::size_t>(line - runLines_.begin());
    mutateRunLines([&](std::vector<DiskRunLine>& lines) {
        DiskRunLine& l = lines[index];
        switch (event.kind) {
        case CleanupRunner::Event::Kind::started:
            l.status = "Running";
            break;
        case CleanupRunner::Event::Kind::output:
            l.output.push_back(event.line);
            // Keeps the newest lines: with a limit of 3, a fourth line makes the size 4, and 4 - 3
            // = 1 line goes from the front.
            if (l.output.size() > runLineOutputLimit)
                l.output.erase(l.output.begin(),
                               l.output.begin() +
                                   static_cast<std::ptrdiff_t>(l.output.size() - runLineOutputLimit));
            break;
        case CleanupRunner::Event::Kind::finished:
            if (event.result) {
                l.status = event.result->logText();
                // putBack() needs this later: the kind decides whether it acts, and the trashed
                // path and identity go to the restore.
                l.result = event.result;
            }
            break;
        }
    });
}

void DiskState::dismissPlan() {
    // Refused during a run, as queued events still look up their lines. The archive folder is
    // cleared below as well, so a folder chosen for this plan does not carry over to the next.
    if (running_) return;
    setPlan(std::nullopt);
    setDryRun(std::nullopt);
    setSheetMessage(std::nullopt);
    setRunLines({});
    setFreeBefore(std::nullopt);
    setFreeAfter(std::nullopt);
    setArchiveFolder(std::nullopt);
}

void DiskState::runInTerminal(const CleanupPlan& plan) {
    if (shutDown_) return;
    handToTerminal(plan);
}

// The worker returns one text for each outcome, and that text becomes the sheet message. The run
// lines stay as they are, because steps in the terminal are not followed here.
Task DiskState::handToTerminal(CleanupPlan plan) {
    const Timestamp now = setup_.now();
    auto job = QtConcurrent::run(&workPool_, [this, plan = std::move(plan), now] {
        const std::string folder = (setup_.appSupport / cleanupFolder).string();
        std::string script;
        try {
            script = CleanupScript::write(plan, folder, now);
        } catch (const std::exception& error) {
            return "Couldn't write the script: " + std::string(error.what());
        }
        for (const CleanupStep& step : plan.commandSteps()) {
            CleanupLogEntry entry;
            entry.time = now;
            entry.planID = plan.id;
            entry.ruleID = step.item.ruleID;
            entry.path = HomePath::display(step.item.path, plan.home);
            entry.bytes = step.item.uniqueBytes;
            // Masked before it is stored, so secrets the masker recognises in the arguments stay
            // out of the log. The script is written from the plan, not from this text.
            entry.action = SecretMasker::maskCommandLine(
                ShellQuote::line(step.argv.value_or(std::vector<std::string>{})));
            entry.trigger = CleanupLogEntry::Trigger::terminal;
            // Two entries for each step, an attempt and a result, so two command steps give four.
            // How the command ends is not known here, so the result speaks only of the handover.
            for (const auto phase : {CleanupLogEntry::Phase::attempt, CleanupLogEntry::Phase::result}) {
                entry.phase = phase;
                if (phase == CleanupLogEntry::Phase::result) entry.result = "handed to a terminal";
                try {
                    cleanupLog_.append(entry);
                } catch (const std::exception&) {
                    // Lost; the next entry is still tried.
                }
            }
        }
        if (CleanupScript::openInTerminal(script, *setup_.terminal)) return std::string(terminalOpened);
        return std::string(terminalFailed) + HomePath::display(script, setup_.homes.home) + ".";
    });
    setSheetMessage(co_await await(scope_, job));
}

void DiskState::putBack(const DiskRunLine& line, const CleanupPlan& plan) {
    const auto step = std::find_if(plan.steps.begin(), plan.steps.end(),
                                   [&](const CleanupStep& s) { return s.id() == line.id; });
    if (step == plan.steps.end() || !line.result) return;
    const auto kind = line.result->kind;
    // Only trashed and archived steps are put back; for other kinds nothing is moved and nothing
    // is logged.
    if (kind != CleanupRunner::StepResult::Kind::trashed && kind != CleanupRunner::StepResult::Kind::archived)
        return;
    CleanupLogEntry entry;
    entry.time = setup_.now();
    entry.planID = plan.id;
    entry.ruleID = step->item.ruleID;
    entry.path = HomePath::display(step->item.path, setup_.homes.home);
    entry.bytes = step->item.uniqueBytes;
    entry.action = "put back";
    entry.phase = CleanupLogEntry::Phase::result;
    entry.trigger = CleanupLogEntry::Trigger::manual;
    const std::string id = line.id;
    // The job works on copies and does not touch this object; the line and the plan are references
    // that may be gone by the time it runs.
    auto job = QtConcurrent::run(&filePool_, [log = cleanupLog_, trashed = line.result->trashed,
                                              original = step->item.path, identity = line.result->identity,
                                              entry]() mutable {
        const PutBack::Outcome outcome = PutBack::restore(trashed, original, identity);
        entry.result = outcome.kind == PutBack::Outcome::Kind::restored ? "put back" : outcome.message();
        try {
            log.append(entry);
        } catch (const std::exception&) {
        }
        return outcome;
    });
    finishPutBack(job, id);
}

// Looks the line up again by id after the wait, since the lines may have been cleared or replaced
// meanwhile. In that case the restore stands and only the status text is dropped.
Task DiskState::finishPutBack(QFuture<PutBack::Outcome> job, std::string id) {
    const PutBack::Outcome outcome = co_await await(scope_, job);
    const auto found =
        std::find_if(runLines_.begin(), runLines_.end(), [&](const DiskRunLine& l) { return l.id == id; });
    if (found == runLines_.end()) co_return;
    const auto index = static_cast<std::size_t>(found - runLines_.begin());
    mutateRunLines([&](std::vector<DiskRunLine>& lines) {
        lines[index].status = outcome.message();
        // With the result cleared, putBack() returns early for this line, so an item is not
        // restored twice. After a failure the result stays and another try is possible.
        if (outcome.kind == PutBack::Outcome::Kind::restored) lines[index].result = std::nullopt;
    });
}

// Works from a log entry alone, without a plan or a run line, so the message goes back through the
// future instead of into a line.
QFuture<std::string> DiskState::putBack(const CleanupLogEntry& logged) {
    return QtConcurrent::run(
        &filePool_, [log = cleanupLog_, logged, home = setup_.homes.home, now = setup_.now()] {
            if (!logged.trashPath) return std::string(nothingToPutBack);
            // The log holds paths in display form; they are expanded against the home before files
            // are touched.
            const std::string original = HomePath::expand(logged.path, home);
            const PutBack::Outcome outcome =
                PutBack::restore(HomePath::expand(*logged.trashPath, home), original, logged.trashIdentity);
            CleanupLogEntry entry;
            entry.time = now;
            entry.planID = logged.planID;
            entry.ruleID = logged.ruleID;
            entry.path = HomePath::display(original, home);
            entry.bytes = logged.bytes;
            entry.action = "put back";
            entry.phase = CleanupLogEntry::Phase::result;
            entry.result = outcome.kind == PutBack::Outcome::Kind::restored ? "put back" : outcome.message();
            entry.trigger = CleanupLogEntry::Trigger::manual;
            try {
                log.append(entry);
            } catch (const std::exception&) {
            }
            return outcome.message();
        });
}

QFuture<std::vector<CleanupLogEntry>> DiskState::restorable(std::size_t limit) {
    return QtConcurrent::run(&filePool_, [log = cleanupLog_, limit] { return log.restorable(limit); });
}

} // namespace havlorn
