/*
 * Walks the parent links of a snapshot from a process upwards and stores the chain under pid and
 * start time, so a reused pid never inherits an older chain. observe() fills records_, chain()
 * reads it, and prune() drops what has ended. seen_ holds the identities already settled, recorded
 * or not, which keeps a repeated observe() cheap. Restored records go in through the constructor
 * or merge() before observe(), so that their older chains win over a new walk. save() leaves the
 * dirty flag alone: call markSaved() once it has returned.
 */
#include "HavlornCore/sessions/AncestryRecorder.h"

#include "HavlornCore/sessions/LaunchJobs.h"

#include <unistd.h>

#include <unordered_map>

namespace havlorn {

Json AncestorEntry::toJson() const {
    Json j = Json::object();
    j["name"] = name;
    j["pid"] = pid;
    if (root) j["root"] = root->toJson();
    j["startTime"] = startTime;
    return j;
}

AncestorEntry AncestorEntry::fromJson(const Json& value) {
    json::ObjectReader r(value);
    AncestorEntry entry;
    entry.name = r.required<std::string>("name");
    entry.pid = r.required<std::int32_t>("pid");
    if (const Json* root = r.raw("root")) entry.root = AgentRootMatch::fromJson(*root);
    entry.startTime = r.required<std::uint64_t>("startTime");
    return entry;
}

Json AncestryRecorder::Record::toJson() const {
    Json j = Json::object();
    Json entries = Json::array();
    for (const auto& entry : chain)
        entries.push_back(entry.toJson());
    j["chain"] = entries;
    j["pid"] = pid;
    j["recordedAt"] = JSONStore::encodeDate(recordedAt);
    j["startTime"] = startTime;
    return j;
}

AncestryRecorder::Record AncestryRecorder::Record::fromJson(const Json& value) {
    json::ObjectReader r(value);
    Record record;
    const Json* chain = r.raw("chain");
    if (!chain) json::detail::fail("chain", "required key is missing or null");
    if (!chain->is_array()) json::detail::fail("chain", "expected an array");
    for (const auto& entry : *chain)
        record.chain.push_back(AncestorEntry::fromJson(entry));
    record.pid = r.required<std::int32_t>("pid");
    const Json* recordedAt = r.raw("recordedAt");
    if (!recordedAt) json::detail::fail("recordedAt", "required key is missing or null");
    record.recordedAt = JSONStore::decodeDate(*recordedAt, "recordedAt");
    record.startTime = r.required<std::uint64_t>("startTime");
    return record;
}

// Neither marks the recorder dirty nor fills seen_; observe() checks records_ by itself.
AncestryRecorder::AncestryRecorder(const std::vector<Record>& records) {
    for (const auto& record : records)
        records_.insert_or_assign(record.identity(), record);
}

void AncestryRecorder::observe(const ProcessSnapshot& snapshot, const SignatureEngine& engine,
                               MatchCache* cache) {
    // Orphans are adopted by the user's manager, not by pid 1: a walk that
    // reached it has left whatever started the process.
    const auto manager = LaunchJobs::userManagerPID(snapshot, static_cast<std::uint32_t>(::geteuid()));
    // Holds misses too: a shell with twenty children is matched once per call, even when it
    // matches nothing.
    std::unordered_map<ProcessIdentity, std::optional<AgentRootMatch>> memo;
    auto rootOf = [&](const ProcessRecord& ancestor) -> std::optional<AgentRootMatch> {
        if (cache) return cache->agentRoot(ancestor);
        auto it = memo.find(ancestor.identity);
        if (it != memo.end()) return it->second;
        return memo.emplace(ancestor.identity, engine.agentRoot(ancestor)).first->second;
    };

    for (const auto& [pid, record] : snapshot.processes) {
        const ProcessIdentity id = record.identity;
        if (seen_.count(id)) continue;
        // A restored chain may name parents that have since exited, which a walk now could no
        // longer find.
        if (records_.count(id)) continue;

        std::unordered_set<std::int32_t> visited{pid};
        std::vector<AncestorEntry> chain;
        bool rooted = false;
        // An own ancestor listed before its arguments were read (young, or
        // caught inside exec) may match a signature once they are: the
        // process is looked at again next pass.
        bool unsure = false;
        std::int32_t next = record.ppid;
        // With no manager found, the comparison with the empty optional is always true and pid 1
        // or 0 ends the walk.
        while (next > 1 && next != manager) {
            // Guards against a loop in the links: if 50 has parent 60 and 60 has parent 50, the
            // chain of 50 is just 60.
            if (!visited.insert(next).second) break;
            const ProcessRecord* ancestor = snapshot[next];
            if (!ancestor) break;
            auto root = rootOf(*ancestor);
            rooted = rooted || root.has_value();
            // Excluded are ancestors whose arguments may never appear: other users' processes,
            // zombies and kernel threads (parent pid 2). Counting them would have their
            // descendants walked again on every pass.
            unsure = unsure || (!ancestor->argv && ancestor->uid == record.uid &&
                                ancestor->status != ProcessStatus::zombie && ancestor->ppid != 2);
            // root is moved from here, so rooted has to be updated first.
            chain.push_back(AncestorEntry{ancestor->pid(), ancestor->identity.startTime, ancestor->name,
                                          std::move(root)});
            next = ancestor->ppid;
        }
        if (rooted) {
            records_.emplace(id, Record{id.pid, id.startTime, snapshot.takenAt, std::move(chain)});
            isDirty_ = true;
        }
        // A rooted chain is final even if another ancestor was unsure; that entry then keeps its
        // empty root.
        if (rooted || !unsure) seen_.insert(id);
    }

    // Keeps the set bounded and handles pid reuse: pid 4000 started at 10 is dropped once the
    // snapshot shows 4000 started at 90.
    std::erase_if(seen_, [&](const ProcessIdentity& id) {
        const ProcessRecord* live = snapshot[id.pid];
        return !live || live->identity.startTime != id.startTime;
    });
}

// For an identity already in seen_ without a record, this is the one way to gain a chain.
void AncestryRecorder::merge(const std::vector<Record>& records) {
    for (const auto& record : records)
        records_.insert_or_assign(record.identity(), record);
}

// Returns a copy, so the result outlives a later prune() or merge().
std::optional<std::vector<AncestorEntry>> AncestryRecorder::chain(const ProcessIdentity& identity) const {
    auto it = records_.find(identity);
    if (it == records_.end()) return std::nullopt;
    return it->second.chain;
}

// An empty set removes all records. seen_ is untouched, so a pruned process that observe() had
// settled is not recorded again while it stays in the snapshots.
void AncestryRecorder::prune(const std::unordered_set<ProcessIdentity>& alive) {
    const auto before = records_.size();
    std::erase_if(records_, [&](const auto& entry) { return alive.count(entry.first) == 0; });
    if (records_.size() != before) isDirty_ = true;
}

std::vector<AncestryRecorder::Record> AncestryRecorder::allRecords() const {
    std::vector<Record> out;
    out.reserve(records_.size());
    for (const auto& [id, record] : records_)
        out.push_back(record);
    return out;
}

Json AncestryRecorder::recordsToJson(const std::vector<Record>& records) {
    Json array = Json::array();
    for (const auto& record : records)
        array.push_back(record.toJson());
    return array;
}

// One bad element throws and discards the records decoded before it.
std::vector<AncestryRecorder::Record> AncestryRecorder::recordsFromJson(const Json& value) {
    if (!value.is_array()) throw DecodeError("ancestry: expected a JSON array");
    std::vector<Record> records;
    records.reserve(value.size());
    for (const auto& element : value)
        records.push_back(Record::fromJson(element));
    return records;
}

std::vector<AncestryRecorder::Record> AncestryRecorder::loadRecords(const JSONStore& store) {
    auto records =
        store.load<std::vector<Record>>(fileName, [](const Json& j) { return recordsFromJson(j); });
    return records ? std::move(*records) : std::vector<Record>{};
}

// If the write throws, isDirty_ is still as it was and the caller can try again later.
void AncestryRecorder::save(const JSONStore& store) const {
    store.saveDocument(recordsToJson(allRecords()), fileName);
}

} // namespace havlorn
