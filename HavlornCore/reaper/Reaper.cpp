/*
 * Filters the ghosts through the rules, then handles the chosen ones in order. A dry run builds a
 * log record from the ghost alone, while a real run kills the tree and builds the record from the
 * kill's report. Records collect in a vector and are appended after the last tree, so a failing
 * log cannot stop a kill. The totals are worked out on demand from the ghosts and reports kept in
 * the result.
 */
#include "HavlornCore/reaper/Reaper.h"

#include "HavlornLogic/foundation/SecretMasker.h"

#include <limits>

namespace havlorn {

namespace {

// Compares `a` with the room left above `b`, because `a + b` would already have wrapped: with b =
// 10, any a above max - 10 gives max.
std::uint64_t addSaturating(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                             : a + b;
}

} // namespace

int ReapResult::caught() const {
    if (dryRun) return 0;
    int n = 0;
    for (const auto& r : reports)
        if (r.status.kind() == KillReport::Status::Kind::done) ++n;
    return n;
}

std::uint64_t ReapResult::freedBytes() const {
    if (dryRun) return 0;
    std::uint64_t sum = 0;
    for (const auto& r : reports)
        sum = addSaturating(sum, r.freedBytes);
    return sum;
}

std::uint64_t ReapResult::wouldFree() const {
    std::uint64_t sum = 0;
    for (const auto& g : ghosts)
        sum = addSaturating(sum, g.footprint);
    return sum;
}

KillLogEntry::Trigger logTrigger(const ReapTrigger& trigger) {
    return trigger.kind == ReapTrigger::Kind::cli ? KillLogEntry::Trigger::cli
                                                  : KillLogEntry::Trigger::reaper;
}

ReapResult Reaper::run(const Run& request) const {
    ReapResult result{request.trigger, request.dryRun, {}, {}};
    // An explicit `logAs` wins over the trigger's own mapping, and dry-run and real records share
    // the result.
    const auto recordTrigger = request.logAs.value_or(logTrigger(request.trigger));
    for (const auto& g : request.ghosts)
        if (request.rules.selects(g, request.trigger, request.now, request.minimumAgeOverride))
            result.ghosts.push_back(g);

    // Adds up the readings of the members that have one: 40 and 25 give 65. With no reading at all
    // it stays nullopt, which keeps "not measured" apart from 0 percent. The root counts only if
    // it is listed among the members.
    const auto cpuOf = [&](const Ghost& g) -> std::optional<double> {
        std::optional<double> sum;
        for (const auto& m : g.members)
            if (auto it = request.cpuPercent.find(m); it != request.cpuPercent.end())
                sum = sum.value_or(0) + it->second;
        return sum;
    };
    const auto repoText = [](const Ghost& g) -> std::optional<std::string> {
        if (!g.repo) return std::nullopt;
        return g.repo->folderName();
    };
    const auto repoPath = [](const Ghost& g) -> std::optional<std::string> {
        if (!g.repo) return std::nullopt;
        return g.repo->repoPath();
    };

    std::vector<KillLogEntry> records;
    for (const auto& g : result.ghosts) {
        if (request.dryRun) {
            KillLogEntry e;
            e.time = request.now;
            e.pid = g.root.pid();
            std::vector<std::string> words;
            // A known but empty argv gives an empty command; the name stands in only when argv is
            // unknown.
            if (g.root.argv)
                words.assign(g.root.argv->begin(), g.root.argv->end());
            else
                words = {g.root.name};
            std::string command;
            // Masking runs on the separate words, before joining, so the masker still sees where
            // each argument begins and ends.
            for (const auto& w : SecretMasker::mask(words))
                command += (command.empty() ? "" : " ") + w;
            e.command = command;
            e.origin = request.originLabel(g.origin);
            e.repo = repoText(g);
            e.freedBytes = 0;
            e.signal = "";
            e.result = std::string(KillLogEntry::resultDryRun);
            e.trigger = recordTrigger;
            e.rule = request.rule;
            e.cpuPercent = cpuOf(g);
            e.wouldFreeBytes = g.footprint;
            records.push_back(std::move(e));
            continue;
        }
        // Stands in when the caller passed no snapshot; being static, it outlives the reference
        // bound to it.
        static const ProcessSnapshot empty;
        const ProcessSnapshot& snapshot = request.snapshot ? *request.snapshot : empty;
        KillReport report = killer_.kill(g.root.identity, snapshot, g.ports, repoPath(g), options_);
        // A tree that had already gone was not stopped by this reap, so it gets no log record. Its
        // report is still returned, which keeps `reports` in step with `ghosts` in a real run.
        const bool gone = report.status.kind() == KillReport::Status::Kind::refused &&
                          report.status.refusal() &&
                          report.status.refusal()->kind() == SkipReason::Kind::gone;
        if (!gone)
            records.push_back(KillLogEntry::from(report, g.root, request.originLabel(g.origin), repoText(g),
                                                 recordTrigger, request.now, repoPath(g), request.rule,
                                                 cpuOf(g)));
        // The move must come after the record is built, since that reads the report.
        result.reports.push_back(std::move(report));
    }
    if (!records.empty()) {
        try {
            log_.append(records);
        } catch (const std::exception&) {
            // The trees stay quit; the records of this reap are lost.
        }
    }
    return result;
}

} // namespace havlorn
