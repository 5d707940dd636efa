/*
 * Runs one snapshot through the ghost pipeline: the recorder observes it, the classifier sorts it
 * with the recorder's chains, and a last pass totals each ghost's footprint. Scans and agent root
 * lookups share one match cache, which is built from the engine and so has to change whenever the
 * engine does. The recorder starts from the ancestry file and grows by later merges and by each
 * scan.
 */
#include "HavlornCore/ghosts/GhostScanner.h"

#include "HavlornCore/sessions/LaunchJobs.h"
#include "HavlornCore/ghosts/GhostClassifier.h"
#include "HavlornCore/signatures/SignatureLoader.h"

#include <unistd.h>
#include <unordered_set>

namespace havlorn {

namespace {

std::filesystem::path ancestryPath(const JSONStore& store) {
    return store.directory() / std::string(AncestryRecorder::fileName);
}

} // namespace

// The stamp is taken before the read: a write in between shows as a change
// next time rather than being missed.
GhostScanner::GhostScanner(SignatureEngine engine, const JSONStore& store)
    : store_(store), ancestryStamp_(FileStamp::of(ancestryPath(store))), engine_(std::move(engine)),
      recorder_(std::make_shared<AncestryRecorder>(AncestryRecorder::loadRecords(store))),
      cache_(std::make_shared<MatchCache>(engine_)) {}

bool GhostScanner::reloadAncestryIfChanged() {
    auto stamp = FileStamp::of(ancestryPath(store_));
    if (stamp == ancestryStamp_) return false;
    // Stored even when the file has gone: the empty stamp then differs from that of a file that
    // comes back, so the returning file is read.
    ancestryStamp_ = stamp;
    if (!stamp) return false; // gone: keep what was read
    recorder_->merge(AncestryRecorder::loadRecords(store_));
    return true;
}

void GhostScanner::replaceEngine(SignatureEngine engine) {
    // The engine goes first because the new cache is built from it. Assigning through the pointer
    // keeps the same MatchCache object, so references handed out by cache() stay valid.
    engine_ = std::move(engine);
    *cache_ = MatchCache(engine_);
}

SignatureEngine GhostScanner::loadEngine(const std::filesystem::path& executablePath) {
    return SignatureLoader::loadEngine(executablePath);
}

GhostReport GhostScanner::scan(const ProcessSnapshot& snapshot, const ProtectedList& protectedList,
                               const ProtectionContext& context, double minimumAge) const {
    // Observing comes before classifying, so the chain lookup below can also draw on what this
    // snapshot added.
    recorder_->observe(snapshot, engine_, cache_.get());
    const GhostClassifier classifier(engine_, protectedList, context, minimumAge, cache_.get());
    const auto jobs = LaunchJobs::runningPIDs(static_cast<std::uint32_t>(::getuid()));
    GhostReport report = classifier.classify(
        snapshot, [this](const ProcessIdentity& id) { return recorder_->chain(id); }, jobs);
    for (auto& ghost : report.ghosts) {
        // Summed by pid from this snapshot; a member the snapshot does not list adds nothing, so
        // footprints of 30 and 50 plus one unlisted member give 80.
        std::uint64_t footprint = 0;
        for (const auto& member : ghost.members)
            if (const ProcessRecord* record = snapshot[member.pid]) footprint += record->footprint;
        ghost.footprint = footprint;
    }
    return report;
}

std::optional<ProcessRecord> GhostScanner::agentRoot(std::int32_t atOrAbove,
                                                     const ProcessSnapshot& snapshot) const {
    using Kind = SignatureSet::AgentRoot::Kind;
    // Parent pids come from the snapshot and could form a loop; a pid seen twice fails the insert
    // and ends the walk.
    std::unordered_set<std::int32_t> visited;
    std::int32_t p = atOrAbove;
    while (p >= 2 && visited.insert(p).second) {
        const ProcessRecord* record = snapshot[p];
        if (!record) return std::nullopt;
        // The starting process is tested too. With 900 under shell 850 under agent 800, the walk
        // fails on 900 and 850 and returns 800's record.
        if (auto match = cache_->agentRoot(*record);
            match && (match->kind == Kind::agent || match->kind == Kind::ide))
            return *record;
        p = record->ppid;
    }
    return std::nullopt;
}

} // namespace havlorn
