/*
 * Keeps the model behind the apps view: the listing with its sizes, leftovers, orphans, and the
 * plan and run of an uninstall. Slow work goes to a thread pool through the start… methods, and
 * the matching coroutines await it and set the fields back on the object's own thread. Since the
 * state can change during an await, generation counters and the plan's id tell whether a result
 * still fits. A run needs a plan, and a plan needs a listing. Shutting down stops and drains the
 * pool before the coroutines are stopped.
 */
#include "Havlorn/State/AppsState.h"

#include "HavlornCore/apps/AppLeftoverFinder.h"
#include "HavlornCore/apps/AppLister.h"
#include "HavlornCore/apps/UninstallPlanner.h"
#include "HavlornCore/cleanup/Trashing.h"
#include "HavlornCore/desktop/DesktopEntry.h"
#include "HavlornCore/disk/HomePath.h"
#include "HavlornCore/trash/FreedesktopTrash.h"
#include "HavlornLogic/foundation/Text.h"

#include <QMetaObject>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace havlorn {

std::string_view toString(AppsSort sort) {
    switch (sort) {
    case AppsSort::size:
        return "Size";
    case AppsSort::name:
        return "Name";
    case AppsSort::lastOpened:
        return "Last Opened";
    }
    return "Size";
}

// The inverse of toString(): the text has to match exactly, so "name" finds nothing where "Name"
// does.
std::optional<AppsSort> appsSortFromString(std::string_view text) {
    for (const AppsSort s : allAppsSorts)
        if (toString(s) == text) return s;
    return std::nullopt;
}

std::string_view toString(AppsField field) {
    // The cases are generated from the field table, with tracker entries treated like the others,
    // so a field added there gets its name here without an edit.
    switch (field) {
#define HV_APPS_FIELD(name, Name, type, init)                                                                \
    case AppsField::name:                                                                                    \
        return #name;
#define HV_APPS_TRACKER HV_APPS_FIELD
#include "Havlorn/State/AppsStateFields.inc"
#undef HV_APPS_FIELD
#undef HV_APPS_TRACKER
    }
    return "";
}

// Sizes measured on the pool, applied together once per event-loop turn.
struct AppsState::SizeSlot {
    // Guards waiting and posted, which the pool and the object's thread share.
    std::mutex lock;
    AppsSizeMap waiting;
    // True from the first size that queues a call until applySizes() collects, so ten sizes
    // measured in between cause one call.
    bool posted = false;
    // One measurement at a time, even while a cancelled pass finishes its last.
    std::mutex measuring;
};

namespace {

// Adds the entries of `from` whose keys `into` lacks; whether any was added.
// Both maps are walked together in key order, each new entry put in place
// with a hint: a lookup per entry compared long paths a dozen times each.
// The new entries' nodes move over whole, keys and all.
template <typename Map> bool addMissing(Map& into, Map&& from) {
    bool added = false;
    // This position moves forward only, which works because both maps are sorted. With {a, c} and
    // from {b, c, d}, b goes in before c, the c already there is kept, d goes in at the end, and
    // the result is true.
    auto at = into.begin();
    for (auto it = from.begin(); it != from.end();) {
        while (at != into.end() && at->first < it->first)
            ++at;
        if (at != into.end() && at->first == it->first) {
            ++it;
            continue;
        }
        // The step past the entry happens before extract() unlinks its node, so the loop's
        // iterator stays valid.
        into.insert(at, from.extract(it++));
        added = true;
    }
    return added;
}

// The apps' indices in the order of their paths.
std::vector<std::size_t> pathOrder(const std::vector<InstalledApp>& apps) {
    std::vector<std::size_t> order(apps.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Gives indices, not paths: for the paths b, a the result is 1, 0.
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return apps[a].path < apps[b].path; });
    return order;
}

// Each key's place in their sorted order; equal keys keep their listing order.
std::vector<std::uint32_t> ranksOf(const std::vector<std::string>& keys) {
    std::vector<std::uint32_t> order(keys.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = std::uint32_t(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
    // Turns the order round: for pear, apple, fig the order is 1, 2, 0 and the ranks are 2, 0, 1,
    // so pear comes last. Equal keys still get different ranks.
    std::vector<std::uint32_t> ranks(keys.size());
    for (std::size_t r = 0; r < order.size(); ++r)
        ranks[order[r]] = std::uint32_t(r);
    return ranks;
}

} // namespace

// What a listing pass hands back to the GUI thread as a whole.
// Move-only, so the await moves it out of its future: a copy of a big
// listing on the GUI thread cost more than the views' whole rebuild.
struct AppsState::Listed {
    Listed() = default;
    Listed(Listed&&) = default;
    Listed& operator=(Listed&&) = default;
    Listed(const Listed&) = delete;
    Listed& operator=(const Listed&) = delete;

    AppListing listing;
    // A copy of the listing's apps for the size pass, made on the pool.
    std::shared_ptr<const std::vector<InstalledApp>> forSizes;
    AppsLastUsedMap lastUsed;
    AppsNoteMap icons;
    // keys[i] belongs to listing.apps[i], and byPath holds indices into the same list, so the apps
    // must not be reordered on their own.
    std::vector<AppKeys> keys;
    std::vector<std::size_t> byPath;
};

// One app's leftovers and its running processes, brought back together so both are shown for the
// same selection.
struct AppsState::Loaded {
    AppLeftoverReport report;
    std::vector<RunningAppInfo> running;
};

namespace {

// Runs on the pool and works from its arguments alone. It makes what the views would otherwise
// compute per row: last use, icon name, lower-case search keys and sort ranks.
AppsState::Listed
listApps(const AppsEnvironment& environment,
         const std::function<std::shared_ptr<AppUsageReading>(const AppsEnvironment&)>& makeUsage) {
    AppsState::Listed out;
    const AppLister lister(environment);
    out.listing = lister.list();
    // Without a usage reader the last use of each app is recorded as unknown, not left out.
    const auto usage = makeUsage ? makeUsage(environment) : nullptr;
    const DesktopIndex index = lister.index();
    // Filled in step with out.keys, so rank i below belongs to app i.
    std::vector<std::string> nfc, collation;
    for (const auto& app : out.listing.apps) {
        out.lastUsed[app.path] = usage ? usage->lastUsed(app) : AppLastUsed::unknown();
        // An icon is recorded when the desktop entry is found, can be read and names one.
        // Otherwise the app has no entry in the map, and icon() returns nothing.
        if (app.desktopID)
            if (const auto* e = index.find(*app.desktopID))
                if (auto entry = DesktopEntry::read(e->file, environment.languages); entry && entry->icon)
                    if (!entry->icon->empty()) out.icons[app.path] = *entry->icon;
        out.keys.push_back({text::lowercased(app.name), app.bundleID ? text::lowercased(*app.bundleID) : ""});
        nfc.push_back(text::nfc(app.name));
        collation.push_back(text::localizedStandardSortKey(app.name));
    }
    const auto nfcRanks = ranksOf(nfc), collationRanks = ranksOf(collation);
    for (std::size_t i = 0; i < out.keys.size(); ++i) {
        out.keys[i].nfcRank = nfcRanks[i];
        out.keys[i].collationRank = collationRanks[i];
    }
    out.byPath = pathOrder(out.listing.apps);
    out.forSizes = std::make_shared<const std::vector<InstalledApp>>(out.listing.apps);
    return out;
}

// Links to an app are left out of the size pass, so they have no size and order() counts them as 0
// bytes.
bool neverMeasured(const InstalledApp& app) {
    return app.exclusion == AppExclusion::symlink || app.exclusion == AppExclusion::alias;
}

} // namespace

AppsState::AppsState(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)), sizeSlot_(std::make_shared<SizeSlot>()) {
    // Qt needs the type registered under this name to carry it through a queued connection.
    qRegisterMetaType<AppsField>("havlorn::AppsField");
    pool_.setMaxThreadCount(poolThreads);
    environment_ = services_.environment;
    // Passes an outside stop on to this object's own source, which the pool jobs watch. The object
    // can thus also be stopped by itself, without touching the outside source.
    if (services_.stop.stop_possible())
        stopLink_.emplace(services_.stop, std::function<void()>([this] { stop_.request_stop(); }));
    if (!services_.makeTrash)
        services_.makeTrash = [](const AppsEnvironment& e) { return UninstallRunner::systemTrash(e); };
    sizeBatch_.setSingleShot(true);
    connect(&sizeBatch_, &QTimer::timeout, this, [this] { applySizes(); });
}

// The pool's jobs have to end before the members they work with are destroyed.
AppsState::~AppsState() { shutdown(); }

void AppsState::announce(AppsField field) {
    // The counters go up before the signal, so a view that calls order() from its slot already
    // finds the cached sizes out of date. The selection's own follow-up runs after the views have
    // been told.
    if (field == AppsField::listing) ++listingGeneration_;
    if (field == AppsField::sizes) ++sizesVersion_;
    Q_EMIT changed(field);
    if (field == AppsField::selectedPath) selectionDidChange();
}

// ---- protected paths -----------------------------------------------------------

void AppsState::updateProtectedPaths(const std::vector<std::string>& paths) {
    // Unchanged paths must not announce a new environment.
    if (environment().protectedPaths == paths) return;
    // Starts as a copy of the present environment, which is what remains when makeEnvironment
    // throws.
    AppsEnvironment next = environment();
    if (services_.makeEnvironment) {
        try {
            next = services_.makeEnvironment(paths);
        } catch (const std::exception&) {
            // The home cannot be read now: keep the places, take the paths.
        }
    }
    // Set in either case. It also makes the comparison at the top hold when the same paths come in
    // again.
    next.protectedPaths = paths;
    setEnvironment(std::move(next));
}

// ---- listing -------------------------------------------------------------------

void AppsState::reload() {
    // One listing at a time: a call during a pass is dropped, not queued.
    if (loading() || shutDown_) return;
    setLoading(true);
    runListing();
}

QFuture<AppsState::Listed> AppsState::startListing() {
    // The environment is copied into the job here, so a later change of protected paths does not
    // reach a pass under way.
    return QtConcurrent::run(&pool_, [environment = environment(), makeUsage = services_.makeUsage] {
        return listApps(environment, makeUsage);
    });
}

Task AppsState::runListing() {
    Listed listed = co_await await(scope_, startListing());
    // The listing waits for the sizes measured within sizeBatchMilliseconds
    // (on most machines all of them) and is shown with them: the views paint
    // it once, not bare and again a moment later with its sizes.
    heldListing_ = std::make_unique<Listed>(std::move(listed));
    // A size pass that ended before its await (a busy GUI thread) has shown
    // it already.
    measureSizes(heldListing_->forSizes);
    // Three cases: nothing to measure, so the listing is shown now; sizes still coming, so the
    // timer shows it at the latest; or applySizes() has shown it already and heldListing_ is
    // empty.
    if (!measuring()) {
        showListing();
    } else if (heldListing_) {
        lastSizes_.restart();
        sizeBatch_.start(sizeBatchMilliseconds);
    }
}

void AppsState::showListing() {
    // Several paths lead here, and the first one shows the listing while the rest find nothing
    // held.
    if (!heldListing_) return;
    // Taken out of the member first, so a nested call from one of the announcements below finds
    // nothing and returns.
    const std::unique_ptr<Listed> held = std::move(heldListing_);
    Listed& listed = *held;
    // What this pass replaces goes back into `listed`, freed on the pool:
    // thousands of strings, whose freeing was a good part of the GUI
    // thread's share of a pass.
    std::swap(keys_, listed.keys);
    // The keys belong to the listing about to be shown (a view answering its
    // announcement at once sorts with keys made on the spot).
    const bool sameListing = listing_ && *listing_ == listed.listing;
    // announce() raises the generation by one before it signals. At generation 4 the keys are
    // therefore stamped 5, and order() called from within the signal accepts them.
    keysListing_ = sameListing ? listingGeneration_ : listingGeneration_ + 1;
    std::swap(sizeIndex_.byPath, listed.byPath);
    sizeIndex_.byPathListing = keysListing_;
    if (!sameListing) {
        // The former listing ends up in shown and goes back into listed. On the first pass there
        // is none, and shown comes back empty.
        std::optional<AppListing> shown(std::move(listed.listing));
        std::swap(listing_, shown);
        if (shown) listed.listing = std::move(*shown);
        announce(AppsField::listing);
    }
    // A new listing repaints every row anyway: its last use is announced
    // without comparing thousands of entries first.
    if (!sameListing || lastUsed_ != listed.lastUsed) {
        std::swap(lastUsed_, listed.lastUsed);
        announce(AppsField::lastUsed);
    }
    // Icon names are added but not replaced or removed: the first name found for a path stays.
    if (addMissing(iconNames_, std::move(listed.icons))) announce(AppsField::iconNames);
    setLoading(false);

    // Ticks and the selection of apps that are gone go with them.
    if (!tickedApps().empty() || selectedPath()) {
        // The paths come from forSizes, because listed.listing may hold the former apps by now.
        std::set<std::string> present;
        for (const auto& app : *listed.forSizes)
            present.insert(app.path);
        std::set<std::string> kept;
        for (const auto& path : tickedApps())
            if (present.contains(path)) kept.insert(path);
        setTickedApps(std::move(kept));
        if (selectedPath() && !present.contains(*selectedPath())) setSelectedPath(std::nullopt);
    }
    // Orphans were judged against the former listing, so they are searched again. The old result
    // has to go first, since loadOrphans() returns at once while there is one.
    if (orphans()) {
        setOrphans(std::nullopt);
        loadOrphans();
    }
    // Listed cannot be copied, so the shared pointer makes the closure copyable. The last
    // reference, and with it the old strings, goes on the pool.
    pool_.start([junk = std::make_shared<Listed>(std::move(listed))]() mutable { junk.reset(); });
}

void AppsState::measureSizes(std::shared_ptr<const std::vector<InstalledApp>> apps) {
    // An earlier pass stops before its next app. The one it is measuring now is finished and still
    // counts.
    if (sizeCancel_) sizeCancel_->store(true);
    std::vector<std::size_t> pending;
    // Apps whose size is known from an earlier pass are not measured again.
    for (std::size_t i = 0; i < apps->size(); ++i)
        if (!sizes().contains((*apps)[i].path) && !neverMeasured((*apps)[i])) pending.push_back(i);
    sizeCancel_ = std::make_shared<std::atomic<bool>>(false);
    // Lets runSizes() tell whether it still speaks for the latest pass.
    const std::uint64_t generation = ++sizeGeneration_;
    if (pending.empty()) {
        setMeasuring(false);
        return;
    }
    setMeasuring(true);
    runSizes(generation, std::move(apps), std::move(pending));
}

QFuture<void> AppsState::startSizes(std::shared_ptr<const std::vector<InstalledApp>> apps,
                                    std::vector<std::size_t> pending) {
    QPointer<AppsState> self(this);
    auto job = [self, slot = sizeSlot_, cancel = sizeCancel_, stop = stop_.get_token(),
                measure = services_.measure, apps = std::move(apps), pending = std::move(pending)] {
        for (const std::size_t i : pending) {
            // Checked between apps, so stopping takes at most as long as the measurement under
            // way.
            if (cancel->load() || stop.stop_requested()) return;
            const InstalledApp& app = (*apps)[i];
            std::uint64_t bytes = 0;
            {
                // The slot is shared by successive passes: a new one waits here until the
                // cancelled one has finished its last app.
                std::lock_guard one(slot->measuring);
                bytes = measure ? measure(app) : AppLister::size(app);
            }
            std::lock_guard guard(slot->lock);
            slot->waiting[app.path] = bytes;
            // A call is already on its way and will collect this size with the others.
            if (slot->posted) continue;
            slot->posted = true;
            // Queued, so that sizesArrived() runs on this object's thread and not on the pool.
            QMetaObject::invokeMethod(
                self.get(),
                [self] {
                    if (self) self->sizesArrived();
                },
                Qt::QueuedConnection);
        }
    };
    return QtConcurrent::run(&pool_, std::move(job));
}

Task AppsState::runSizes(std::uint64_t generation, std::shared_ptr<const std::vector<InstalledApp>> apps,
                         std::vector<std::size_t> pending) {
    co_await await(scope_, startSizes(std::move(apps), std::move(pending)));
    // Collects what the last batch left without waiting for the timer.
    applySizes();
    // A cancelled pass ends here too, and must not switch off the sign of the one that replaced
    // it.
    if (generation == sizeGeneration_) setMeasuring(false);
}

// Sizes arrive faster than the views can take them: each batch re-sorts and
// repaints the apps list and grid. So a batch is announced at once when the
// last one is older than sizeBatchMilliseconds, else when it gets that old.
void AppsState::sizesArrived() {
    if (sizeBatch_.isActive()) return;
    // A timer that was never started has no elapsed time, so the first batch counts as old enough.
    // If the constant were 200, a batch after 150 ms would wait 50 more, and one after 900 ms
    // would not wait.
    const qint64 since = lastSizes_.isValid() ? lastSizes_.elapsed() : sizeBatchMilliseconds;
    sizeBatch_.start(int(std::max<qint64>(0, sizeBatchMilliseconds - since)));
}

void AppsState::applySizes() {
    // A held listing goes first, so the sizes below belong to apps already listed and both reach
    // the views in the same turn.
    if (!shutDown_) showListing();
    AppsSizeMap waiting;
    {
        // Sizes and flag are taken under one lock: a size measured just after it finds posted
        // false and queues a new call, so none is left lying.
        std::lock_guard guard(sizeSlot_->lock);
        waiting.swap(sizeSlot_->waiting);
        sizeSlot_->posted = false;
    }
    // A batch planned by the timer has just been collected, whether the timer or the end of a pass
    // led here.
    sizeBatch_.stop();
    if (waiting.empty() || shutDown_) return;
    lastSizes_.restart();
    // The first size found for a path stays for the life of the process. The
    // first batch is taken whole: merged entry by entry, a whole listing's
    // sizes cost the GUI thread more than its rebuild.
    mutateSizes([&](AppsSizeMap& sizes) {
        if (sizes.empty())
            sizes.swap(waiting);
        else
            addMissing(sizes, std::move(waiting));
    });
}

std::vector<InstalledApp> AppsState::apps(const std::string& query) const {
    std::vector<InstalledApp> out;
    if (!listing()) return out;
    const auto rows = order(query);
    out.reserve(rows.size());
    for (const std::size_t i : rows)
        out.push_back(listing()->apps[i]);
    return out;
}

// Gives the rows as indices into listing()->apps, filtered by the query and sorted. It uses the
// precomputed keys when they belong to this listing, and otherwise builds its own ranks.
std::vector<std::size_t> AppsState::order(const std::string& query) const {
    std::vector<std::size_t> out;
    if (!listing()) return out;
    const auto& all = listing()->apps;
    // The keys made with this listing, else (a listing set from outside) made here.
    const bool keyed = keys_.size() == all.size() && keysListing_ == listingGeneration_;
    std::vector<std::uint32_t> ranks;
    // The last-opened order needs no name ranks, as ties there keep the listing's order.
    if (!keyed && sort() != AppsSort::lastOpened) {
        const bool collation = sort() == AppsSort::name;
        std::vector<std::string> keys;
        keys.reserve(all.size());
        for (const auto& app : all)
            keys.push_back(collation ? text::localizedStandardSortKey(app.name) : text::nfc(app.name));
        ranks = ranksOf(keys);
    }
    // Equal sizes are ordered by the plain normalized name, while sorting by name uses the
    // locale's collation.
    const auto rankOf = [&](std::size_t i) {
        if (!keyed) return ranks[i];
        return sort() == AppsSort::name ? keys_[i].collationRank : keys_[i].nfcRank;
    };
    // A query of blanks alone becomes empty and filters nothing.
    const std::string needle = text::lowercased(text::trimWhitespace(query));
    // Sorted as indices with plain numbers for keys: comparing through the
    // size and name maps, or the names themselves, cost more than the whole
    // rebuild. Sizes and name ranks are packed into two words per row (ranks
    // are unique within a listing).
    struct Row {
        std::uint64_t first = 0;
        std::uint64_t second = 0;
        bool operator<(const Row& o) const { return first != o.first ? first < o.first : second < o.second; }
    };
    // Brings the size table up to date for the size order. The other orders bind the reference but
    // do not read it.
    const auto& bytes = sort() == AppsSort::size ? listedSizes() : sizeIndex_.bytes;
    std::vector<Row> rows;
    std::vector<std::pair<std::optional<Timestamp>, std::size_t>> opened;
    rows.reserve(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto& app = all[i];
        if (!needle.empty()) {
            const bool found =
                keyed
                    ? keys_[i].lowerName.find(needle) != std::string::npos ||
                          (app.bundleID && keys_[i].lowerID.find(needle) != std::string::npos)
                    : text::lowercased(app.name).find(needle) != std::string::npos ||
                          (app.bundleID && text::lowercased(*app.bundleID).find(needle) != std::string::npos);
            if (!found) continue;
        }
        // By size, the complement makes the largest sort first: 300 bytes becomes 2^64 - 301 and
        // 100 bytes 2^64 - 101. An unmeasured app counts as 0 and comes last. The second word
        // holds the name rank above and the index below: rank 2 and index 5 give 2 * 2^32 + 5 =
        // 8589934597.
        switch (sort()) {
        case AppsSort::size:
            // Largest first, then by name.
            rows.push_back({~bytes[i].value_or(0), (std::uint64_t(rankOf(i)) << 32) | i});
            break;
        case AppsSort::name:
            rows.push_back({rankOf(i), i});
            break;
        case AppsSort::lastOpened: {
            // Stays empty unless a real date is known.
            std::optional<Timestamp> date;
            if (const auto it = lastUsed().find(app.path);
                it != lastUsed().end() && it->second.kind == AppLastUsed::Kind::date)
                date = it->second.date;
            opened.emplace_back(date, i);
            break;
        }
        }
    }
    if (sort() == AppsSort::lastOpened) {
        // Newest first, and apps without a date after those with one. Two without a date compare
        // as equal, so the stable sort leaves them in listing order.
        std::stable_sort(opened.begin(), opened.end(), [](const auto& a, const auto& b) {
            if (!b.first) return a.first.has_value();
            return a.first && *a.first > *b.first;
        });
        out.reserve(opened.size());
        for (const auto& row : opened)
            out.push_back(row.second);
        return out;
    }
    // A merge sort: the listing comes in long runs of equal sizes.
    std::stable_sort(rows.begin(), rows.end());
    out.reserve(rows.size());
    // In both layouts the index is in the low 32 bits of the second word: 8589934597 gives back 5.
    for (const auto& row : rows)
        out.push_back(std::size_t(row.second & 0xffff'ffffu));
    return out;
}

// Returns a copy found by a linear search. An app no longer listed gives nothing, even if its path
// is still selected.
std::optional<InstalledApp> AppsState::app(const std::optional<std::string>& path) const {
    if (!path || !listing()) return std::nullopt;
    for (const auto& a : listing()->apps)
        if (a.path == *path) return a;
    return std::nullopt;
}

std::optional<std::string> AppsState::icon(const InstalledApp& app) const {
    const auto it = iconNames().find(app.path);
    if (it == iconNames().end()) return std::nullopt;
    return it->second;
}

// Sizes by position in the listing, with their total, rebuilt when the listing or the sizes have
// changed since. The reference points into the cache, so its contents change with the next
// rebuild.
const std::vector<std::optional<std::uint64_t>>& AppsState::listedSizes() const {
    SizeIndex& x = sizeIndex_;
    if (x.listing == listingGeneration_ && x.sizes == sizesVersion_) return x.bytes;
    static const std::vector<InstalledApp> none;
    const auto& all = listing() ? listing()->apps : none;
    // The path order made on the pool serves when it belongs to this listing. Otherwise it is
    // sorted here.
    if (x.byPathListing != listingGeneration_ || x.byPath.size() != all.size()) {
        x.byPath = pathOrder(all);
        x.byPathListing = listingGeneration_;
    }
    x.bytes.assign(all.size(), std::nullopt);
    x.total = 0;
    // Both in path order: one walk instead of a lookup per app.
    auto it = sizes().begin();
    // Sizes of apps no longer listed are stepped over. When the sizes run out, the remaining apps
    // keep the empty value set above.
    for (const std::size_t i : x.byPath) {
        const std::string& path = all[i].path;
        while (it != sizes().end() && it->first < path)
            ++it;
        if (it == sizes().end()) break;
        if (it->first != path) continue;
        x.bytes[i] = it->second;
        x.total += it->second;
    }
    x.listing = listingGeneration_;
    x.sizes = sizesVersion_;
    return x.bytes;
}

std::optional<std::uint64_t> AppsState::sizeOf(const InstalledApp& app) const {
    if (listing()) {
        const auto& all = listing()->apps;
        // A reference into the listing itself gives its index by address, which saves the lookup
        // by path. A copy of an app, as app() returns, takes the map below.
        if (!all.empty() && &app >= all.data() && &app < all.data() + all.size())
            return listedSizes()[std::size_t(&app - all.data())];
    }
    const auto it = sizes().find(app.path);
    if (it == sizes().end()) return std::nullopt;
    return it->second;
}

// Sizes are kept for apps measured earlier; only what is listed now counts,
// else an app just uninstalled stayed in the header's total.
std::uint64_t AppsState::totalBytes() const {
    // Called for its effect: it brings the cached total up to date.
    listedSizes();
    return sizeIndex_.total;
}

void AppsState::loadOrphans() {
    if (orphans() || loadingOrphans() || shutDown_) return;
    // The scan compares against a listing, so without one a listing pass is started here instead
    // of the scan.
    if (!listing()) {
        reload();
        return;
    }
    setLoadingOrphans(true);
    runOrphanScan();
}

QFuture<std::vector<OrphanGroup>> AppsState::startOrphanScan() {
    return QtConcurrent::run(&pool_, [environment = environment(), listing = *listing(),
                                      running = services_.runningApps, makeResolver = services_.makeResolver,
                                      now = services_.now] {
        // With no running-app service the scan works with an empty list. With no resolver it finds
        // no groups.
        const auto apps = running ? running->runningApps() : std::vector<RunningAppInfo>{};
        const auto resolver = makeResolver ? makeResolver(environment) : nullptr;
        if (!resolver) return std::vector<OrphanGroup>{};
        return OrphanFinder(environment, *resolver, now()).find(listing, apps, true);
    });
}

Task AppsState::runOrphanScan() {
    auto groups = co_await await(scope_, startOrphanScan());
    setOrphans(groups);
    setLoadingOrphans(false);
    std::set<std::string> found;
    for (const auto& g : groups)
        for (const auto& f : g.files)
            found.insert(f.path);
    // Ticks survive a new scan when their file was found again. The others go, so nothing out of
    // sight stays ticked.
    std::set<std::string> kept;
    for (const auto& path : tickedOrphans())
        if (found.contains(path)) kept.insert(path);
    setTickedOrphans(std::move(kept));
}

// ---- selection and ticks -------------------------------------------------------

void AppsState::selectionDidChange() {
    // Raised before anything else, so a load for the former selection is out of date even when
    // this one starts none.
    const std::uint64_t generation = ++loadGeneration_;
    setReport(std::nullopt);
    setTickedLeftovers({});
    setSelectedRunning({});
    setMessage(std::nullopt);
    const auto selected = app(selectedPath());
    if (!selected || !selected->canUninstall() || !listing() || shutDown_) {
        // Nothing will arrive for this selection, and a load still running is dropped.
        setLoadingReport(false);
        return;
    }
    setLoadingReport(true);
    runLeftoverLoad(generation, *selected);
}

QFuture<AppsState::Loaded> AppsState::startLeftoverLoad(const InstalledApp& app) {
    return QtConcurrent::run(&pool_, [environment = environment(), app, running = services_.runningApps] {
        Loaded out;
        out.report = AppLeftoverFinder(environment).leftovers(app, true);
        // Matching processes are kept as whole records, since one app can have several.
        if (running)
            for (auto& r : running->runningApps())
                if (r.belongs(app)) out.running.push_back(std::move(r));
        return out;
    });
}

Task AppsState::runLeftoverLoad(std::uint64_t generation, InstalledApp app) {
    const Loaded loaded = co_await await(scope_, startLeftoverLoad(app));
    // Both checks matter: after selecting A, then B, then A again, the path fits the first load
    // too, but its generation does not. The newer load clears the loading sign itself.
    if (generation != loadGeneration_ || selectedPath() != app.path) co_return;
    // Leftovers that count as pre-ticked start ticked. The rest are shown and left to the user.
    std::set<std::string> exact;
    for (const auto& l : loaded.report.leftovers)
        if (l.preTicked()) exact.insert(l.path);
    setReport(loaded.report);
    setTickedLeftovers(std::move(exact));
    setSelectedRunning(loaded.running);
    setLoadingReport(false);
}

void AppsState::toggleApp(const InstalledApp& app) {
    if (!app.canUninstall()) return;
    mutateTickedApps([&](std::set<std::string>& ticked) {
        // erase() returns how many it removed, so 0 means the path was not ticked and gets ticked
        // now.
        if (!ticked.erase(app.path)) ticked.insert(app.path);
    });
}

void AppsState::toggleLeftover(const AppLeftover& leftover) {
    mutateTickedLeftovers([&](std::set<std::string>& ticked) {
        if (!ticked.erase(leftover.path)) ticked.insert(leftover.path);
    });
}

void AppsState::toggleOrphan(const AppLeftover& file) {
    mutateTickedOrphans([&](std::set<std::string>& ticked) {
        if (!ticked.erase(file.path)) ticked.insert(file.path);
    });
}

void AppsState::toggleOrphanGroup(const std::vector<AppLeftover>& files) {
    mutateTickedOrphans([&](std::set<std::string>& ticked) {
        // Decided before the loop changes the set. A group with 2 of 3 files ticked becomes fully
        // ticked, and just a fully ticked one is cleared.
        const bool all = std::all_of(files.begin(), files.end(),
                                     [&](const AppLeftover& f) { return ticked.contains(f.path); });
        for (const auto& f : files)
            if (all)
                ticked.erase(f.path);
            else
                ticked.insert(f.path);
    });
}

std::vector<AppLeftover> AppsState::tickedOrphanFiles() const {
    std::vector<AppLeftover> out;
    if (!orphans()) return out;
    for (const auto& g : *orphans())
        for (const auto& f : g.files)
            if (tickedOrphans().contains(f.path)) out.push_back(f);
    return out;
}

// ---- plans ---------------------------------------------------------------------

void AppsState::planUninstall(bool fromTicks) {
    // One plan at a time, whether shown, running or still being made.
    if (plan() || running() || planning() || shutDown_) return;
    setMessage(std::nullopt);
    std::vector<std::string> paths;
    // Without a tick, even a call from the ticks falls back to the selected app.
    if (fromTicks && !tickedApps().empty())
        paths.assign(tickedApps().begin(), tickedApps().end()); // a set: code-point order
    else if (selectedPath())
        paths.push_back(*selectedPath());
    // The shown app takes the user's ticks; every other is searched on the pool.
    std::vector<PlanSlot> slots;
    for (const auto& path : paths) {
        // A path that has left the listing is passed over.
        const auto found = app(path);
        if (!found) continue;
        PlanSlot slot;
        slot.app = *found;
        if (const auto it = sizes().find(path); it != sizes().end()) slot.appBytes = it->second;
        // Only with the report at hand are the user's own ticks known. If it is still loading, the
        // slot stays without a ready selection and the pool searches it like the others.
        if (path == selectedPath() && report()) {
            UninstallSelection ready{*found, {}, report()->notRemoved, slot.appBytes};
            for (const auto& l : report()->leftovers)
                if (tickedLeftovers().contains(l.path)) ready.leftovers.push_back(l);
            slot.ready = std::move(ready);
        }
        slots.push_back(std::move(slot));
    }
    setPlanning(true);
    runPlanning(std::move(slots), false);
}

void AppsState::planOrphanRemoval() {
    if (plan() || running() || planning() || shutDown_) return;
    setMessage(std::nullopt);
    setPlanning(true);
    runPlanning({}, true);
}

QFuture<std::optional<UninstallPlan>> AppsState::startPlanning(std::vector<PlanSlot> slots,
                                                               bool orphanFiles) {
    // The ticked orphans and the time are read in the capture list, before the job starts, so
    // later clicks do not alter the plan being made.
    return QtConcurrent::run(&pool_,
                             [environment = environment(), slots = std::move(slots),
                              files = orphanFiles ? tickedOrphanFiles() : std::vector<AppLeftover>{},
                              orphanFiles, now = services_.now()]() -> std::optional<UninstallPlan> {
                                 const UninstallPlanner planner(environment);
                                 try {
                                     if (orphanFiles) return planner.planOrphans(files, now);
                                     std::vector<UninstallSelection> selections;
                                     const AppLeftoverFinder finder(environment);
                                     for (const auto& slot : slots) {
                                         if (slot.ready) {
                                             selections.push_back(*slot.ready);
                                             continue;
                                         }
                                         const auto report = finder.leftovers(slot.app, true);
                                         UninstallSelection s{slot.app, {}, report.notRemoved, slot.appBytes};
                                         // The user has not seen these leftovers, so just the
                                         // pre-ticked ones go into the plan.
                                         for (const auto& l : report.leftovers)
                                             if (l.preTicked()) s.leftovers.push_back(l);
                                         selections.push_back(std::move(s));
                                     }
                                     return planner.plan(selections, now);
                                 } catch (const UninstallRefusal&) {
                                     // A refusal becomes an empty result, which runPlanning()
                                     // turns into a message. Other exceptions are not caught here.
                                     return std::nullopt;
                                 }
                             });
}

Task AppsState::runPlanning(std::vector<PlanSlot> slots, bool orphanFiles) {
    auto made = co_await await(scope_, startPlanning(std::move(slots), orphanFiles));
    setPlanning(false);
    if (!made) {
        setMessage(orphanFiles ? tickFilesFirst : pickAnApp);
        co_return;
    }
    presentPlan(std::move(*made));
}

void AppsState::presentPlan(UninstallPlan plan) {
    // The traces of the last plan go before the new one is set, so a view that answers to the plan
    // does not pair it with old results.
    setResults({});
    setPutBackNotes({});
    setUseFinder(false);
    setPlanRunning({});
    setPlanRunningID(std::nullopt);
    setPlan(plan);
    lookUpRunning(std::move(plan));
}

QFuture<AppsRunningMap> AppsState::startLookup(const UninstallPlan& plan) {
    return QtConcurrent::run(&pool_, [runner = makeRunner(), plan] { return runner->runningApps(plan); });
}

Task AppsState::lookUpRunning(UninstallPlan plan) {
    auto found = co_await await(scope_, startLookup(plan));
    // The plan may have been dismissed or replaced during the lookup, and what was found for the
    // old one must not be shown on the new one.
    if (!this->plan() || this->plan()->id != plan.id) co_return;
    setPlanRunning(std::move(found));
    // Set after the map: planLookedUp() goes by this id, so it turns true once the running apps
    // are in place.
    setPlanRunningID(plan.id);
}

std::shared_ptr<UninstallRunner> AppsState::makeRunner() const {
    return std::make_shared<UninstallRunner>(services_.log, services_.makeTrash(environment()), nullptr,
                                             services_.runningApps, environment(), services_.quitTimeout,
                                             services_.pollInterval);
}

bool AppsState::planLookedUp() const { return plan() && planRunningID() == plan()->id; }

namespace {
// The check for empty is needed because all_of is true for no records. One process that cannot be
// asked makes the whole app unaskable.
bool askable(const std::vector<RunningAppInfo>& records) {
    return !records.empty() &&
           std::all_of(records.begin(), records.end(), [](const RunningAppInfo& r) { return r.canQuit; });
}
} // namespace

bool AppsState::planCanQuit() const {
    if (!planLookedUp()) return false;
    return std::any_of(planRunning().begin(), planRunning().end(),
                       [](const auto& entry) { return askable(entry.second); });
}

// Goes through the plan's apps and not the map, so the names come in the plan's order.
std::vector<std::string> AppsState::planRunningNames(bool canAsk) const {
    std::vector<std::string> out;
    if (!plan()) return out;
    for (const auto& a : plan()->apps)
        if (const auto it = planRunning().find(a.path);
            it != planRunning().end() && askable(it->second) == canAsk)
            out.push_back(a.name);
    return out;
}

// ---- run and results -----------------------------------------------------------

void AppsState::run(bool quitFirst) {
    if (!plan() || running() || shutDown_) return;
    // Set before the coroutine starts, so a second click returns at the check above.
    setRunning(true);
    runPlan(*plan(), quitFirst);
}

QFuture<AppsResultMap> AppsState::startRun(UninstallPlan plan, bool quitFirst) {
    QPointer<AppsState> self(this);
    // Each finished target shows at once; the runner's map replaces them at the end.
    UninstallRunner::EventSink onEvent = [self](const UninstallRunner::Event& event) {
        if (event.kind != UninstallRunner::Event::Kind::finished || !event.result) return;
        // Events come from the pool, so path and result are copied and handed over in a queued
        // call. After shutdown they are dropped.
        QMetaObject::invokeMethod(
            self.get(),
            [self, path = event.text, result = *event.result] {
                if (self && !self->shutDown_)
                    self->mutateResults(
                        [&](AppsResultMap& results) { results.insert_or_assign(path, result); });
            },
            Qt::QueuedConnection);
    };
    // No administrator mover on Linux: useFinder never reaches the runner.
    return QtConcurrent::run(
        &pool_, [runner = makeRunner(), plan = std::move(plan), quitFirst, onEvent = std::move(onEvent),
                 stop = stop_.get_token()] { return runner->run(plan, quitFirst, false, onEvent, stop); });
}

// Outside the coroutine: with g++ 12 the same conditional inside the co_await
// called the empty function.
QFuture<void> AppsState::settlePause() {
    const double seconds = settleMilliseconds / 1000.0;
    return services_.sleep ? services_.sleep(seconds) : pauses_.sleep(seconds);
}

Task AppsState::runPlan(UninstallPlan plan, bool quitFirst) {
    auto results = co_await await(scope_, startRun(std::move(plan), quitFirst));
    // The targets' own events, still on their way, land before the whole map
    // replaces them. A pause that ends early changes nothing but its length.
    try {
        co_await await(scope_, settlePause());
    } catch (const TaskStopped&) {
        // A pause that was merely cut short is ignored. If the whole scope is stopping, the
        // exception has to go on, so that the coroutine ends here.
        if (scope_.stopped()) throw;
    }
    // The results are complete before running turns false, since summary() speaks once both hold.
    setResults(std::move(results));
    setRunning(false);
}

std::optional<std::string> AppsState::summary() const {
    if (!plan() || running() || results().empty()) return std::nullopt;
    return UninstallRunner::summary(*plan(), results());
}

std::optional<std::string> AppsState::trashLocation(const UninstallTarget& target) const {
    const auto it = results().find(target.path);
    // Gives a place for trashed targets alone, which is what the put-back methods go by.
    if (it == results().end() || !it->second.isTrashed()) return std::nullopt;
    return it->second.trashPath;
}

std::vector<std::string> AppsState::trashLocations() const {
    std::vector<std::string> out;
    if (!plan()) return out;
    for (const auto& t : plan()->targets)
        if (auto where = trashLocation(t)) out.push_back(std::move(*where));
    return out;
}

void AppsState::putBack(const UninstallTarget& target) {
    if (!plan()) return;
    const auto where = trashLocation(target);
    if (!where) return;
    const auto& result = results().at(target.path);
    // The Trash the runner moved it into: the environment's data home.
    FreedesktopTrash::Places places;
    places.homeTrash = environment().dataHome + "/Trash";
    const PutBack::Outcome outcome =
        FreedesktopTrash(places, TrashSyscalls::system()).restore(*where, target.path, result.trashIdentity);
    const std::string note = outcome.message();
    mutatePutBackNotes([&](AppsNoteMap& notes) { notes.insert_or_assign(target.path, note); });
    // The result is replaced after a restore, so the target is no longer held as trashed and
    // putBackAll() passes it over.
    if (outcome.kind == PutBack::Outcome::Kind::restored)
        mutateResults([&](AppsResultMap& results) {
            results.insert_or_assign(target.path, UninstallRunner::Result::skipped(putBackText));
        });
    CleanupLogEntry entry;
    entry.time = services_.now();
    entry.planID = plan()->id;
    entry.ruleID = std::string(target.ruleID());
    entry.path = HomePath::display(target.path, plan()->home);
    // An unknown size is logged as 0.
    entry.bytes = target.bytes.value_or(0);
    entry.action = "put back";
    entry.phase = CleanupLogEntry::Phase::result;
    // A failed put back is logged as well, with its note as the result.
    entry.result = outcome.kind == PutBack::Outcome::Kind::restored ? std::string("put back") : note;
    entry.trigger = CleanupLogEntry::Trigger::manual;
    try {
        services_.log.append(entry);
    } catch (const std::exception&) {
        // What the put back did stands; the row's note already says it.
    }
}

void AppsState::putBackAll() {
    if (!plan()) return;
    // A copy, because putBack() changes state and announces it while the loop is running.
    const auto targets = plan()->targets;
    for (const auto& t : targets)
        if (trashLocation(t)) putBack(t);
}

void AppsState::putBackElsewhere(std::string_view ruleID) {
    // Another view has put something back. It matters here if the rule is one for apps and a
    // listing was loaded before.
    if (!ruleID.starts_with("app-") || !listing()) return;
    reload();
}

void AppsState::dismissPlan() {
    if (running()) return;
    // Read before the results are cleared: it tells a plan that ran from one that was merely
    // closed.
    const bool ran = !results().empty();
    setPlan(std::nullopt);
    setResults({});
    setPutBackNotes({});
    setPlanRunning({});
    setPlanRunningID(std::nullopt);
    // A plan closed without a run keeps ticks and selection, so the user can change them and plan
    // again.
    if (!ran) return;
    setTickedApps({});
    setTickedOrphans({});
    setSelectedPath(std::nullopt);
    reload();
}

// ---- stop ----------------------------------------------------------------------

void AppsState::stop() {
    // The size pass has a flag of its own besides the stop token, and both are set here.
    if (sizeCancel_) sizeCancel_->store(true);
    stop_.request_stop();
}

void AppsState::shutdown() {
    if (shutDown_) return;
    // Set before the wait, so calls already queued find it when they are delivered and leave the
    // state alone.
    shutDown_ = true;
    sizeBatch_.stop();
    stop();
    // Blocks until the running jobs have returned, which is why stop() comes first. The scope
    // follows once no job is left to finish one of its awaits.
    pool_.waitForDone();
    scope_.stop();
}

} // namespace havlorn
