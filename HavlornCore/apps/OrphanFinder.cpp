/*
 * Finds what gone apps left behind by testing each indexed candidate in turn. Launchers are judged
 * by whether their program still exists, other entries by whether their name looks like an app ID;
 * both must then be unclaimed and old enough. Survivors are collected by ID across the folders and
 * sorted for display. The index can be passed in, so one listing can serve several searches.
 */
#include "HavlornCore/apps/OrphanFinder.h"

#include "HavlornCore/apps/AppLeftoverFinder.h"
#include "HavlornLogic/foundation/Text.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>

namespace havlorn {
namespace {

Timestamp secondsToTime(std::int64_t s) { return Timestamp::fromMicrosSince1970(s * 1'000'000); }

// True when the longer ID adds at least one character after a dot. "org.foo.App.Helper" extends
// "org.foo.App"; "org.foo.Apple" does not, since "l" stands where the dot must be, and neither
// does "org.foo.App." with nothing after it.
bool extends(const std::string& longer, const std::string& prefix) {
    return longer.size() > prefix.size() + 1 && longer.starts_with(prefix) && longer[prefix.size()] == '.';
}

} // namespace

// Files without a measured size count as 0, so the sum is a lower bound.
std::uint64_t OrphanGroup::bytes() const {
    std::uint64_t sum = 0;
    for (const auto& f : files)
        sum += f.bytes.value_or(0);
    return sum;
}

// Files without a date are passed over; if none has one, the result is empty.
std::optional<Timestamp> OrphanGroup::newest() const {
    std::optional<Timestamp> out;
    for (const auto& f : files)
        if (f.modified && (!out || *out < *f.modified)) out = f.modified;
    return out;
}

// Walks the text dot by dot. "org.foo.App" has three pieces and passes; "foo.App" has too few;
// "org..App", "org.foo.App." and the empty text fail on an empty piece. An underscore fails too.
bool OrphanFinder::looksLikeBundleID(std::string_view text) {
    std::size_t pieces = 0;
    std::size_t pos = 0;
    while (true) {
        const auto end = std::min(text.find('.', pos), text.size());
        const auto piece = text.substr(pos, end - pos);
        if (piece.empty()) return false;
        for (const char c : piece)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'))
                return false;
        ++pieces;
        if (end == text.size()) break;
        pos = end + 1;
    }
    return pieces >= 3;
}

// Havlorn's prefix is compared without case, the two sets with it. Relations count both ways: an
// installed "org.foo.App" claims "org.foo.App.Helper", and an installed helper claims its parent.
// The resolver comes last, asked only when the sets gave no answer.
bool OrphanFinder::isClaimed(const std::string& id, const std::set<std::string>& installedIDs,
                             const std::set<std::string>& runningIDs, bool askResolver) const {
    if (text::lowercased(id).starts_with("app.havlorn.")) return true;
    if (installedIDs.contains(id) || runningIDs.contains(id)) return true;
    for (const auto* set : {&installedIDs, &runningIDs})
        for (const auto& k : *set)
            if (extends(id, k) || extends(k, id)) return true;
    return askResolver && resolver_->isKnown(id);
}

std::vector<OrphanGroup> OrphanFinder::find(const AppListing& listing,
                                            const std::vector<RunningAppInfo>& running, bool measure) const {
    return find(listing, running, measure, LibraryIndex::build(environment_));
}

std::vector<OrphanGroup> OrphanFinder::find(const AppListing& listing,
                                            const std::vector<RunningAppInfo>& running, bool measure,
                                            const LibraryIndex& index) const {
    std::set<std::string> runningIDs;
    for (const auto& r : running)
        if (r.bundleID) runningIDs.insert(*r.bundleID);
    const std::set<std::string> installedIDs = listing.bundleIDs();

    std::map<std::string, std::vector<AppLeftover>> groups;
    for (const LibraryFolder folder : libraryfolder::allCases) {
        const bool launcher = libraryfolder::isLauncher(folder);
        for (const auto& c : index.candidates(folder)) {
            std::string id;
            if (launcher) {
                // The index knows every launcher's own ID, so only the
                // listing and the running apps can claim one.
                struct stat st {};
                // A bare name such as "foo" depends on the search path, so its absence cannot be
                // shown here and the entry is left alone. stat follows links, so a link whose
                // target is gone counts as a missing program.
                if (!c.program || c.program->empty() || c.program->front() != '/' ||
                    ::stat(c.program->c_str(), &st) == 0)
                    continue;
                if (isClaimed(c.launcherStem, installedIDs, runningIDs, false)) continue;
                id = c.launcherStem;
            } else {
                if (!looksLikeBundleID(c.name) || isClaimed(c.name, installedIDs, runningIDs)) continue;
                id = c.name;
            }
            AppLeftover item{c.path,     folder,       AppLeftover::Confidence::orphan, id,
                             c.identity, std::nullopt, secondsToTime(c.modifiedSeconds)};
            // Replaces both the size and the date set above. Without measuring, the size stays
            // empty and the date is the entry's own.
            if (measure) std::tie(item.bytes, item.modified) = AppLeftoverFinder::measureCandidate(c);
            // Anything touched in the last week may still be in use.
            if (item.modified && now_ - *item.modified < recentWindow) continue;
            // The entry's own date is tested as well, because measuring may have put another in
            // its place. An entry changed 6 days ago is dropped, one changed 8 days ago stays.
            if (c.modifiedSeconds > 0 && now_ - secondsToTime(c.modifiedSeconds) < recentWindow) continue;
            // A cache folder and a settings folder with the same name land in one group.
            groups[id].push_back(std::move(item));
        }
    }
    std::vector<OrphanGroup> out;
    for (auto& [id, files] : groups) {
        std::sort(files.begin(), files.end(),
                  [](const AppLeftover& a, const AppLeftover& b) { return a.path < b.path; });
        out.push_back(OrphanGroup{id, std::move(files)});
    }
    // Without measuring, each group sums to 0, so the order falls back to the ID.
    std::stable_sort(out.begin(), out.end(), [](const OrphanGroup& a, const OrphanGroup& b) {
        const auto ab = a.bytes(), bb = b.bytes();
        return ab != bb ? ab > bb : a.bundleID < b.bundleID;
    });
    return out;
}

} // namespace havlorn
