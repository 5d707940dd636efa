/*
 * Merges two socket scans into one sorted list of server rows. The user's listeners come first:
 * each is checked against the process snapshot, enriched through the lookups passed in, and its
 * ports are marked as claimed. Listeners from the second scan are then grouped on the ports left
 * over and given a verdict by the holder rule. A final sort works on rows that still carry the
 * uid, which is dropped when the servers are moved out.
 */
#include "HavlornCore/devservices/DevServerList.h"

#include "HavlornLogic/foundation/Text.h"

#include <algorithm>
#include <map>
#include <set>

namespace havlorn::DevServerList {

namespace {

struct Row {
    DevServer server;
    std::uint32_t uid = 0; // orders the entries without a pid
};

} // namespace

Holder holder(const ForeignListener& listener, std::uint32_t currentUID) {
    // The default Holder already carries the other-user reason, so only a match on the user's own
    // uid needs a different one.
    if (listener.uid != currentUID) return {};
    return {false, ProtectionReason::unseenProcess()};
}

std::size_t ownCount(const std::vector<DevServer>& servers) {
    return static_cast<std::size_t>(std::count_if(servers.begin(), servers.end(),
                                                  [](const DevServer& s) { return s.ownedByCurrentUser; }));
}

std::vector<DevServer> build(const ProcessSnapshot& snapshot, const std::vector<ListeningProcess>& listening,
                             const std::vector<ForeignListener>& foreign, const RepoLookup& repo,
                             const ProtectedList& protectedList, const ProtectionContext& context,
                             const FrameworkLookup& framework,
                             const std::unordered_set<std::int32_t>& ghostPIDs, double minimumAge) {
    std::vector<Row> rows;
    std::unordered_set<std::uint16_t> claimed;

    for (const auto& listener : listening) {
        const ProcessRecord* record = snapshot[listener.identity.pid];
        // A pid may have ended or been reused between the socket scan and the snapshot; comparing
        // the whole identity keeps one process's ports from being shown with another's name and
        // folder.
        if (!record || record->identity != listener.identity) continue;
        // Whole microseconds, so a listener aged exactly the minimum is listed.
        const std::int64_t ageMicros =
            snapshot.takenAt.microsSince1970() - static_cast<std::int64_t>(listener.identity.startTime);
        // With the default of 2.0 the bound is 2,000,000 microseconds: an age of 1,999,999 is
        // skipped, 2,000,000 is listed.
        if (ageMicros < static_cast<std::int64_t>(minimumAge * 1'000'000)) continue;

        std::optional<RepoStatus> status;
        // The lookup has to come before the protection check, because the subject below takes the
        // repository path.
        if (record->cwd) status = repo(*record->cwd);
        std::optional<std::string> repoPath;
        if (status) repoPath = status->repoPath();

        const ProtectionSubject subject(*record, listener.ports, repoPath);
        // Every terminal-attached process counts as a login shell here.
        auto protection = protectedList.reason(subject, context, ProtectionCheck{});
        // Only a listener that passed the checks above claims its ports; one skipped there leaves
        // them open to the foreign entries.
        claimed.insert(listener.ports.begin(), listener.ports.end());

        DevServer s;
        s.id = listener.identity.description();
        s.identity = listener.identity;
        s.pid = listener.identity.pid;
        s.ports = listener.ports;
        s.name = record->name;
        s.commandLine = record->commandLine();
        s.cwd = record->cwd;
        s.repo = std::move(status);
        s.startDate = listener.identity.startDate();
        s.footprint = record->footprint;
        s.ownedByCurrentUser = record->uid == context.currentUID;
        s.protection = std::move(protection);
        s.framework = framework(*record);
        s.isGhost = ghostPIDs.contains(record->pid());
        s.ppid = record->ppid;
        rows.push_back({std::move(s), record->uid});
    }

    // One entry per pid, or per uid for listeners without one; input order
    // within a group decides the name.
    struct Group {
        // Points into the caller's foreign vector, which outlives the groups.
        const ForeignListener* first = nullptr;
        std::set<std::uint16_t> ports;
    };
    std::map<std::int32_t, Group> byPid;
    std::map<std::uint32_t, Group> byUid;
    for (const auto& listener : foreign) {
        // The same socket can turn up in both scans; the own row, which knows more, wins by port
        // number.
        if (claimed.contains(listener.port)) continue;
        Group& group = listener.pid ? byPid[*listener.pid] : byUid[listener.uid];
        // Set as soon as a group is created, so foreignRow can dereference it without a check.
        if (!group.first) group.first = &listener;
        group.ports.insert(listener.port);
    }
    const auto foreignRow = [&](const Group& group) {
        DevServer s;
        // The set yields the ports ascending and without duplicates, so front() in the sort below
        // is the lowest one.
        s.ports.assign(group.ports.begin(), group.ports.end());
        const Holder h = holder(*group.first, context.currentUID);
        s.ownedByCurrentUser = h.ownedByCurrentUser;
        s.protection = h.reason;
        return Row{std::move(s), group.first->uid};
    };
    for (const auto& [pid, group] : byPid) {
        Row row = foreignRow(group);
        row.server.id = "foreign-" + text::formatInt(pid);
        row.server.pid = pid;
        row.server.name = group.first->processName;
        rows.push_back(std::move(row));
    }
    for (const auto& [uid, group] : byUid) {
        // The pid stays unset here, which sorts the row after those with a pid on the same first
        // port.
        Row row = foreignRow(group);
        row.server.id = "foreign-uid-" + text::formatUInt(uid);
        row.server.name = group.first->userName;
        rows.push_back(std::move(row));
    }

    // A ghost on 8080 comes before an ordinary server on 3000, since the ghost flag is compared
    // before the port.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        if (a.server.isGhost != b.server.isGhost) return a.server.isGhost;
        const std::uint16_t pa = a.server.ports.empty() ? 65535 : a.server.ports.front();
        const std::uint16_t pb = b.server.ports.empty() ? 65535 : b.server.ports.front();
        if (pa != pb) return pa < pb;
        if (a.server.pid.has_value() != b.server.pid.has_value()) return a.server.pid.has_value();
        // The line above has ruled out that only one side has a pid, so both dereferences hold.
        if (a.server.pid) return *a.server.pid < *b.server.pid;
        return a.uid < b.uid;
    });
    std::vector<DevServer> out;
    out.reserve(rows.size());
    for (auto& row : rows)
        out.push_back(std::move(row.server));
    return out;
}

} // namespace havlorn::DevServerList
