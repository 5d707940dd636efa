// Item building: raw candidates of all jobs to the result's DiskItems.
#include "HavlornCore/disk/ActivityRule.h"
#include "HavlornCore/disk/DiskScanner.h"
#include "HavlornCore/disk/HomePath.h"
#include "HavlornCore/disk/LivenessGuard.h"
#include "HavlornLogic/foundation/Text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <random>
#include <vector>

namespace havlorn {

namespace {

// The quotient is cut toward zero, so 1.9 days count as 1. A `since` later than `now` gives 0 up
// to a full day ahead and a negative count beyond that, which is why callers clamp the result or
// test its sign.
std::int64_t wholeDays(Timestamp now, Timestamp since) {
    return static_cast<std::int64_t>(std::trunc((now - since) / 86400.0));
}

// A kill recorded for the project, a folder holding it, or a folder inside it.
std::optional<Timestamp> latestKill(const std::map<std::string, Timestamp>& killedRepos,
                                    const std::string& project) {
    std::optional<Timestamp> latest;
    for (const auto& [repo, at] : killedRepos) {
        if (HomePath::isInside(project, repo) || HomePath::isInside(repo, project))
            if (!latest || at > *latest) latest = at;
    }
    return latest;
}

} // namespace

std::vector<DiskItem> DiskScanner::buildItems(std::vector<RawItem> raw, const DiskScanOptions& options,
                                              const LivenessInput& liveness, const DiskCache& cache,
                                              const DiskProtectedList& protection) {
    // Path order decides which item is charged for a file hard linked into several of them: the
    // first one met pays, the later ones see it as shared. Without the sort the split would depend
    // on the order the jobs delivered.
    std::stable_sort(raw.begin(), raw.end(),
                     [](const RawItem& a, const RawItem& b) { return a.path < b.path; });
    // Identities met in earlier items, sorted: merged with each item's sorted
    // table, it costs 16 bytes an entry where a hash set costs about 50.
    std::vector<FileIdentity> seen;
    std::vector<FileIdentity> merged;
    const Timestamp now = options.now;
    std::vector<DiskItem> items;
    items.reserve(raw.size());

    for (RawItem& candidate : raw) {
        const LeftoverRule& rule = candidate.rule;
        const Measurement& m = candidate.measurement;

        // Bytes of this item's multiply linked files that an earlier item already holds. With
        // `seen` {2, 5} and a table {5: 100 bytes, 7: 40 bytes}, 2 is copied, 5 matches and adds
        // 100, 7 is new, and `merged` ends as {2, 5, 7}. Both inputs must follow the order of
        // LinkTable::before, or matches are missed.
        std::uint64_t shared = 0;
        if (!m.multiLinks.empty()) {
            merged.clear();
            merged.reserve(seen.size() + m.multiLinks.size());
            auto old = seen.begin();
            for (const auto& [identity, bytes] : m.multiLinks) {
                while (old != seen.end() && LinkTable::before(*old, identity))
                    merged.push_back(*old++);
                // Stepping past the match keeps the identity from being stored twice, since it is
                // pushed once below.
                if (old != seen.end() && *old == identity) {
                    shared += bytes;
                    ++old;
                }
                merged.push_back(identity);
            }
            merged.insert(merged.end(), old, seen.end());
            // The union becomes `seen` for the next item.
            seen.swap(merged);
            merged = {};
            // Only the sharing figure needs the table; the item keeps none of it.
            candidate.measurement.multiLinks.release();
        }
        // The subtraction is unsigned, so the shared part is capped at the item's size: 100 bytes
        // with 130 shared gives 0 instead of wrapping round.
        const std::uint64_t attributed = m.bytes - std::min(m.bytes, shared);

        // These start from the rule and are adjusted by the steps below. The order of those steps
        // is also the order in which the reasons are listed.
        DiskSafety safety = rule.safety;
        std::string listingID = rule.id;
        std::optional<ProjectActivity> activity;
        std::vector<std::string> reasons;
        std::optional<Timestamp> killedAt;
        if (!rule.verified) safety = atLeast(safety, DiskSafety::review);

        if (candidate.projectPath) {
            const std::string& project = *candidate.projectPath;
            const auto touched = ActivityRule::lastTouched(project, cache.lastSeenLiveInside(project));
            // An unknown age is handled like recent use: the item needs review and is listed under
            // the rule's active ID, or its plain ID if it has none.
            if (!touched) {
                activity = ProjectActivity::unknown();
                safety = atLeast(safety, DiskSafety::review);
                listingID = rule.activeID.value_or(rule.id);
                reasons.emplace_back("Couldn't tell when this project was last used");
            } else if (now - *touched > static_cast<double>(options.rules.staleProjectDays) * 86400.0) {
                activity = ProjectActivity::stale(*touched);
                reasons.push_back("Untouched for " +
                                  text::counted(std::max<std::int64_t>(0, wholeDays(now, *touched)), "day"));
            } else {
                activity = ProjectActivity::active(*touched);
                // A rule without an active safety keeps its own safety and ID even for a project
                // in use, and no reason is added.
                if (rule.activeSafety) {
                    safety = atLeast(safety, *rule.activeSafety);
                    listingID = rule.activeID.value_or(rule.id);
                    const auto days = wholeDays(now, *touched);
                    reasons.push_back(days >= 1 ? "Project touched " + text::counted(days, "day") + " ago"
                                                : std::string("Project touched today"));
                }
            }

            const auto kill = latestKill(options.killedRepos, project);
            const auto dated = activity ? activity->date() : std::nullopt;
            // The kill counts unless the project was touched more than two minutes after it. For a
            // kill at second 1000, a last touch at 1120 still qualifies, while 1121 means the
            // project was used again.
            if (kill && dated && *dated <= *kill + 120.0) {
                killedAt = kill;
                const auto days = wholeDays(now, *kill);
                std::string text = days <= 0
                                       ? std::string("Its dev server was killed today")
                                       : "Its dev server was killed " + text::counted(days, "day") + " ago";
                // Goes to the front, ahead of the activity reason added above.
                reasons.insert(reasons.begin(), std::move(text));
            }
        }

        // Needs both an age limit in the rule and a measured newest time. A newest time in the
        // future reads as 0 days.
        if (rule.category == DiskCategory::agentHistory && rule.olderThan && m.newest)
            reasons.push_back("Newest chat is " +
                              text::counted(std::max<std::int64_t>(0, wholeDays(now, *m.newest)), "day") +
                              " old");
        if (!rule.verified) reasons.emplace_back(LeftoverRule::unverifiedReason);
        if (candidate.lookupFailed) {
            safety = atLeast(safety, DiskSafety::review);
            reasons.push_back("Couldn't ask " + rule.tool + " where its cache is");
        }
        // What couldn't be read is missing from the sum, so the size is a lower bound. A cancelled
        // measurement is raised to review as well, and both end up in the same flag of the item.
        if (m.noAccess) {
            safety = atLeast(safety, DiskSafety::review);
            reasons.emplace_back("Some folders couldn't be read, so the size is at least this");
        }
        if (m.cancelled) safety = atLeast(safety, DiskSafety::review);

        // A copy, so that this item's action can be dropped while the rule keeps its own.
        CleanAction clean = rule.clean;
        if (clean.kind == CleanAction::Kind::gitWorktreeRemove ||
            clean.kind == CleanAction::Kind::gitWorktreePrune) {
            if (candidate.mainRepoPath) {
                reasons.push_back("Worktree of " + HomePath::display(*candidate.mainRepoPath, options.home));
            } else {
                // Without a main repository there is nothing to run the worktree command against.
                // Safety is assigned outright here, replacing whatever the earlier steps settled
                // on.
                reasons.emplace_back("Not a linked git worktree, so Havlorn leaves it alone");
                clean = CleanAction::none();
                safety = DiskSafety::reportOnly;
            }
        }
        if (candidate.staleEntry) reasons.emplace_back("Its folder is already gone");

        // A path without a leading slash isn't looked up on disk, and neither is a stale entry,
        // whose folder is gone. Both go without an identity and skip the protection check below.
        const bool absolute = candidate.path.starts_with('/');
        std::optional<FileIdentity> identity;
        if (absolute && !candidate.staleEntry) identity = FileIdentity::of(candidate.path);

        std::vector<DiskChild> children;
        children.reserve(m.children.size());
        for (const auto& [name, bytes] : m.children)
            children.push_back({name, bytes});
        // Sorting has to come before the cut to `maxChildren`, so that the largest children are
        // the ones kept. Equal sizes stay in measured order.
        std::stable_sort(children.begin(), children.end(),
                         [](const DiskChild& a, const DiskChild& b) { return a.bytes > b.bytes; });
        if (children.size() > maxChildren) children.resize(maxChildren);

        DiskItem item(listingID, rule.label, rule.tool, candidate.path, rule.category, safety, m.bytes,
                      m.uniqueBytes, m.files, m.newest, identity, clean, rule.ifRemoved, std::move(reasons),
                      std::nullopt, rule.verified, candidate.projectPath, activity, m.noAccess || m.cancelled,
                      m.containsGit, std::move(children), candidate.mainRepoPath);
        // `bytes` keeps the full size, while this figure leaves out what earlier items were
        // charged for. Two items sharing one 100-byte file both report 100 bytes but are
        // attributed 100 and 0, so totals built on it count the file once.
        item.attributedBytes = attributed;
        if (candidate.isNewest) item.newestSession = true;
        item.serverKilledAt = killedAt;

        std::optional<std::string> blocked;
        if (absolute && !candidate.staleEntry)
            blocked =
                protection.reason(candidate.path, m.containsGit, clean.kind == CleanAction::Kind::trash);
        // Asked after protection, whose reason wins, and after the fields above are set, because
        // the guard is handed the item itself.
        if (!blocked) blocked = LivenessGuard::blocked(item, &rule, liveness, candidate.isNewest, now);
        item.blocked = std::move(blocked);
        items.push_back(std::move(item));
    }

    // Lower safety values come first, then items whose server was killed, then the larger unique
    // size. The path settles ties, so equal sizes don't swap places between scans.
    std::stable_sort(items.begin(), items.end(), [](const DiskItem& a, const DiskItem& b) {
        if (a.safety != b.safety) return a.safety < b.safety;
        if (a.serverKilledAt.has_value() != b.serverKilledAt.has_value()) return a.serverKilledAt.has_value();
        if (a.uniqueBytes != b.uniqueBytes) return a.uniqueBytes > b.uniqueBytes;
        return a.path < b.path;
    });
    return items;
}

// The local start time keeps IDs readable, and the random suffix tells apart scans started within
// the same second. The suffix isn't padded: 255 is written as "ff".
std::string DiskScanner::scanID(Timestamp startedAt) {
    std::random_device device;
    const std::uint32_t random = static_cast<std::uint32_t>(device());
    // 32 bits need at most 8 hex digits, so the conversion can't run out of room. `to_chars`
    // writes no terminator, hence the string is cut at `result.ptr`.
    char hex[9];
    const auto result = std::to_chars(hex, hex + sizeof hex, random, 16);
    return startedAt.localText("%Y%m%dT%H%M%S") + "-" + std::string(hex, result.ptr);
}

} // namespace havlorn
