/*
 * Keeps the history twice: as points on the owner thread and as encoded texts in the writer's
 * mirror. The two stay equal because the owner changes its copy, then queues the matching
 * operations under mutex_, and the writer replays them in order before it writes the file. Calls
 * that change the history adopt the loaded points first, so they build on what the file held.
 * requested_ and finished_ count saves, which tells flush when the writer has caught up.
 */
#include "HavlornCore/vitals/MetricStore.h"

#include "HavlornCore/vitals/VitalsNumbers.h"
#include "HavlornLogic/foundation/Folders.h"
#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/shared-files/LockedFile.h"

#include <algorithm>
#include <chrono>

namespace havlorn {

namespace fs = std::filesystem;

namespace {

std::string encode(const MetricPoint& point) {
    return json::write(toJson(point), JsonStyle::CompactFieldOrder, false);
}

// Drops every element strictly older than cutoff, keeping the order of the
// rest. While the times ascend (`ordered`) the old ones are a prefix; a clock
// set back breaks that, and then the whole list is scanned until it ascends again.
template <typename Deque, typename TimeOf>
void pruneBefore(Deque& items, std::int64_t cutoff, bool& ordered, TimeOf timeOf) {
    // The test is strict: with times 10, 20, 30 and cutoff 20 only the 10 goes.
    while (!items.empty() && timeOf(items.front()) < cutoff)
        items.pop_front();
    if (ordered) return;
    // With times 30, 10, 40 and cutoff 20 the loop above stops at the 30 at once, and only this
    // full pass finds the 10 behind it.
    items.erase(std::remove_if(items.begin(), items.end(), [&](const auto& e) { return timeOf(e) < cutoff; }),
                items.end());
    ordered = std::is_sorted(items.begin(), items.end(),
                             [&](const auto& a, const auto& b) { return timeOf(a) < timeOf(b); });
}

// Equal neighbours count as ascending, and so does an empty list. Equal times fall on the same
// side of a cutoff, so the old elements still form a prefix.
template <typename Deque, typename TimeOf> bool ascending(const Deque& items, TimeOf timeOf) {
    return std::is_sorted(items.begin(), items.end(),
                          [&](const auto& a, const auto& b) { return timeOf(a) < timeOf(b); });
}

} // namespace

// The thread starts in the constructor body, when the mutex, conditions and flags it uses are
// already constructed.
MetricStore::MetricStore(fs::path url, std::function<void()> beforeLoad) : url_(std::move(url)) {
    writer_ = std::thread([this, hook = std::move(beforeLoad)]() mutable { writerMain(std::move(hook)); });
}

MetricStore::MetricStore() : MetricStore(folders::appSupportDirectory() / fileName) {}

MetricStore::~MetricStore() {
    {
        // The flag is set under the mutex so that the writer cannot test its wait condition, miss
        // the change and then sleep through the notification. The join below lasts until the load
        // and a wanted save are done.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    writer_.join();
}

bool MetricStore::loaded() const {
    std::lock_guard lock(mutex_);
    return loadDone_;
}

void MetricStore::waitUntilLoaded() { adoptLoad(); }

// The owner's half of the hand-over: waits for the load, then moves the loaded points in, once.
// adopted_ needs no lock because the writer does not touch it.
void MetricStore::adoptLoad() {
    if (adopted_) return;
    std::unique_lock lock(mutex_);
    settled_.wait(lock, [&] { return loadDone_; });
    points_ = std::move(loadedPoints_);
    ordered_ = ascending(points_, [](const MetricPoint& m) { return m.time.microsSince1970(); });
    adopted_ = true;
}

// Does not wait for the load: until it has ended the caller gets the empty deque. The reference
// stays bound to the same member, whose content later calls change.
const std::deque<MetricPoint>& MetricStore::points() {
    if (!adopted_ && loaded()) adoptLoad();
    return points_;
}

std::vector<MetricPoint> MetricStore::points(Timestamp since) {
    std::vector<MetricPoint> out;
    for (const auto& p : points())
        if (p.time >= since) out.push_back(p);
    return out;
}

void MetricStore::setPoints(std::vector<MetricPoint> points) {
    adoptLoad();
    // Encoding happens before the mutex is taken, so a long list does not hold up the writer.
    std::vector<Encoded> all;
    all.reserve(points.size());
    points_.clear();
    for (auto& p : points) {
        points_.push_back(p.finite());
        all.push_back({points_.back().time.microsSince1970(), encode(points_.back())});
    }
    ordered_ = ascending(points_, [](const MetricPoint& m) { return m.time.microsSince1970(); });
    // The writer is not woken here; the replacement waits in the queue until an append or save
    // sets saveWanted_.
    std::lock_guard lock(mutex_);
    queue_.push_back(Op{Op::Replace, {}, 0, std::move(all)});
}

void MetricStore::append(const MetricPoint& point) {
    adoptLoad();
    MetricPoint p = point.finite();
    Encoded encoded{p.time.microsSince1970(), encode(p)};
    // The cutoff follows the new point's own time, not the clock. With the default keep, a point
    // at second 3,000,000 gives a cutoff at second 408,000, held as 408,000,000,000 microseconds.
    const std::int64_t cutoff = (p.time - keep).microsSince1970();
    // Tested before the push, while back() is still the previous point. The writer makes the same
    // test on its mirror.
    if (!points_.empty() && p.time < points_.back().time) ordered_ = false;
    points_.push_back(std::move(p));
    pruneBefore(points_, cutoff, ordered_, [](const MetricPoint& m) { return m.time.microsSince1970(); });
    {
        // Both operations enter under one lock, in the order applied above, so the writer cannot
        // take the append without its prune.
        std::lock_guard lock(mutex_);
        queue_.push_back(Op{Op::Append, std::move(encoded), 0, {}});
        queue_.push_back(Op{Op::Prune, {}, cutoff, {}});
        ++requested_;
        saveWanted_ = true;
    }
    wake_.notify_one();
}

void MetricStore::save() {
    adoptLoad();
    {
        std::lock_guard lock(mutex_);
        ++requested_;
        saveWanted_ = true;
    }
    wake_.notify_one();
}

void MetricStore::flush() {
    std::unique_lock lock(mutex_);
    // Saves requested after this line are not waited for. If requested_ is 5 and finished_ is 3,
    // one round that picks up target 5 is enough, as finished_ then jumps to 5.
    const std::uint64_t target = requested_;
    settled_.wait(lock, [&] { return loadDone_ && finished_ >= target; });
}

MetricStore::WriterStats MetricStore::stats() const {
    std::lock_guard lock(mutex_);
    return stats_;
}

void MetricStore::writerMain(std::function<void()> beforeLoad) {
    if (beforeLoad) beforeLoad();
    load();
    // The writer's own copy: one encoded text per point, in stored order.
    std::deque<Encoded> mirror;
    bool ordered = true;
    // Only this thread touches loadedPoints_ until loadDone_ is set.
    for (const auto& p : loadedPoints_)
        mirror.push_back({p.time.microsSince1970(), encode(p)});
    ordered = ascending(mirror, [](const Encoded& e) { return e.time; });
    {
        // The mirror must be complete before the flag is set, because the owner may move
        // loadedPoints_ away as soon as it sees it.
        std::lock_guard lock(mutex_);
        loadDone_ = true;
    }
    settled_.notify_all();

    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || saveWanted_; });
        // A stop request alone ends the loop; a save still wanted gets its round first, and the
        // next pass leaves here.
        if (!saveWanted_) break;
        // Queue, flag and target are taken under the same lock, so a save requested during the
        // write sets the flag again and gets another round.
        std::vector<Op> ops = std::move(queue_);
        queue_.clear();
        saveWanted_ = false;
        const std::uint64_t target = requested_;
        const bool disabled = stats_.savingDisabled;
        // Replaying and writing run unlocked, so the owner can go on queueing while the disk is
        // busy.
        lock.unlock();

        for (auto& op : ops) {
            switch (op.kind) {
            case Op::Append:
                if (!mirror.empty() && op.point.time < mirror.back().time) ordered = false;
                mirror.push_back(std::move(op.point));
                break;
            case Op::Prune:
                pruneBefore(mirror, op.cutoff, ordered, [](const Encoded& e) { return e.time; });
                break;
            case Op::Replace:
                mirror.assign(std::make_move_iterator(op.all.begin()), std::make_move_iterator(op.all.end()));
                ordered = ascending(mirror, [](const Encoded& e) { return e.time; });
                break;
            }
        }
        // With saving disabled the operations are still replayed and finished_ still advances, as
        // it does after a failed write, so flush returns in either case.
        if (!disabled) writeFile(mirror);

        lock.lock();
        finished_ = target;
        settled_.notify_all();
    }
}

void MetricStore::load() {
    std::error_code ec;
    // symlink_status looks at the link itself, so a dangling link counts as present and goes on to
    // the read instead of passing for an empty history.
    if (!fs::exists(fs::symlink_status(url_, ec))) return; // no history yet
    std::deque<MetricPoint> decoded;
    bool good = false;
    if (auto bytes = readStateBytes(url_)) {
        if (auto parsed = json::parse(*bytes); parsed && parsed->is_array()) {
            try {
                // All or nothing: one element that fails to decode leaves good false, and the
                // points decoded before it are not published.
                for (const auto& element : *parsed)
                    decoded.push_back(metricPointFromJson(element).finite());
                good = true;
            } catch (const DecodeError&) {
            }
        }
    }
    if (good) {
        std::lock_guard lock(mutex_);
        loadedPoints_ = std::move(decoded);
        return;
    }
    // Starts empty, as the file cannot be read; keep it before a save replaces it.
    bool aside = false;
    try {
        copyAside(url_, Timestamp::now());
        aside = true;
    } catch (const std::exception&) {
    }
    std::lock_guard lock(mutex_);
    stats_.keptAside = aside;
    stats_.savingDisabled = !aside;
}

void MetricStore::writeFile(const std::deque<Encoded>& encoded) {
    const auto start = std::chrono::steady_clock::now();
    // Two brackets plus a comma between neighbours: three texts of 100 bytes give 2 + 2 + 300 =
    // 304. The empty case is split off because size() - 1 would wrap around.
    std::size_t size = 2 + (encoded.empty() ? 0 : encoded.size() - 1);
    for (const auto& e : encoded)
        size += e.text.size();
    std::string bytes;
    bytes.reserve(size);
    bytes.push_back('[');
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (i) bytes.push_back(',');
        // Each text is already a complete JSON object, so joining them with commas gives a valid
        // array without encoding old points again.
        bytes += encoded[i].text;
    }
    bytes.push_back(']');
    bool ok = false;
    try {
        folders::ensurePrivateDirectory(url_.parent_path());
    } catch (const std::exception&) {
        // The write below reports the real problem.
    }
    try {
        atomicWrite(url_, bytes);
        ok = true;
    } catch (const std::exception&) {
        // Silent: the points stay in memory and the next save tries again.
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Locked only after the disk work, so the owner is not kept waiting. The time counts for
    // failed writes too.
    std::lock_guard lock(mutex_);
    stats_.writeSeconds += seconds;
    if (ok) {
        ++stats_.writes;
        stats_.bytesWritten += bytes.size();
    } else {
        ++stats_.failedWrites;
    }
}

std::vector<MetricStore::CsvRow> MetricStore::csvRows(Timestamp since) {
    // The same filter as points(since), without copying the per-app maps.
    std::vector<CsvRow> rows;
    for (const auto& p : points()) {
        if (p.time < since) continue;
        // The values are matched by position, so they must follow the field order of CsvRow, where
        // diskRead comes before diskWrite, unlike in MetricPoint.
        rows.push_back({p.time, p.cpu, p.memoryUsed, p.memoryTotal, p.down, p.up, p.power, p.diskRead,
                        p.diskWrite, p.temperature, p.gpu});
    }
    return rows;
}

std::string MetricStore::csvText(const std::vector<CsvRow>& rows) {
    std::string out(csvHeader);
    out.push_back('\n');
    for (const auto& p : rows) {
        // The fields must keep the column order of csvHeader.
        out += p.time.iso8601();
        out += ',' + text::formatFixed(p.cpu, 1);
        out += ',' + text::formatUInt(p.memoryUsed);
        out += ',' + text::formatUInt(p.memoryTotal);
        out += ',' + text::formatInt(vitals::wholeInt64(p.down));
        out += ',' + text::formatInt(vitals::wholeInt64(p.up));
        out += ',' + text::formatFixed(p.power, 2);
        out += ',' + text::formatInt(vitals::wholeInt64(p.diskRead));
        out += ',' + text::formatInt(vitals::wholeInt64(p.diskWrite));
        // An absent value leaves its field empty but keeps the comma, so each line has eleven
        // columns; a row without both readings ends in ",,".
        out += ',' + (p.temperature ? text::formatFixed(*p.temperature, 1) : std::string());
        out += ',' + (p.gpu ? text::formatFixed(*p.gpu, 1) : std::string());
        out.push_back('\n');
    }
    return out;
}

std::string MetricStore::csv(Timestamp since) { return csvText(csvRows(since)); }

} // namespace havlorn
