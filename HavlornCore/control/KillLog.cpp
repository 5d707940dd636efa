/*
 * Stores kill records as one JSON line each and answers questions about them by reading the file
 * again on each call. Changes run inside withLockFile on the same lock name, so append, rotate and
 * clear exclude one another, while read goes straight to the file. The queries lastKills and
 * freedBytes build on entries, so lines that do not decode are missing from their results too. The
 * CSV export works on whatever records the caller passes.
 */
#include "HavlornCore/control/KillLog.h"

#include "HavlornLogic/foundation/SecretMasker.h"
#include "HavlornLogic/shared-files/LockedFile.h"
#include "HavlornLogic/shared-files/LogRotation.h"

#include <limits>

namespace havlorn {

namespace {

std::string encodeLines(const std::vector<KillLogEntry>& entries) {
    std::string bytes;
    for (const auto& e : entries) {
        bytes += e.encodeLine();
        bytes += '\n';
    }
    return bytes;
}

// Tests the room left before adding, since the sum itself would wrap. With a at the maximum minus
// 5 and b at 10, 10 is more than 5 and the maximum is returned.
std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max()
                                                             : a + b;
}

// A field with a comma, quote or line feed is wrapped in quotes and its inner quotes are doubled:
// a "b" becomes "a ""b""". Other fields pass unchanged.
std::string csvField(std::string_view field) {
    if (field.find_first_of(",\"\n") == std::string_view::npos) return std::string(field);
    std::string out = "\"";
    for (const char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

} // namespace

KillLog::KillLog(const std::filesystem::path& directory) : url_(directory / fileName) {}

void KillLog::append(const std::vector<KillLogEntry>& entries) const {
    if (entries.empty()) return;
    // Encode before the lock: a bad record fails without touching the file,
    // and the lock is held only for the one write.
    const std::string bytes = encodeLines(entries);
    withLockFile(lockName, directory(), [&](const std::filesystem::path&) { appendWholeLine(url_, bytes); });
}

void KillLog::append(const KillLogEntry& entry) const { append(std::vector<KillLogEntry>{entry}); }

KillLog::Read KillLog::read(std::optional<Timestamp> since) const {
    Read out;
    const auto file = readStateTail(url_);
    if (file.found == StateFileRead::Found::refused) out.problem = file.problem;
    for (const auto line : splitLines(file.bytes)) {
        auto entry = KillLogEntry::decodeLine(line);
        if (!entry) continue;
        if (since && entry->time < *since) continue;
        out.entries.push_back(std::move(*entry));
    }
    return out;
}

std::vector<KillLogEntry> KillLog::entries(std::optional<Timestamp> since) const {
    return read(since).entries;
}

void KillLog::rotate(Timestamp now) const {
    LogRotation rotation;
    // The age is judged against the time passed in, so a record dated later than now has a
    // negative age and is kept. Lines that fail to decode get their own verdict, apart from
    // expired ones.
    rotation.judge = [now](std::string_view line) {
        const auto entry = KillLogEntry::decodeLine(line);
        if (!entry) return LogRotation::Verdict::unreadable;
        return now - entry->time >= maxAge ? LogRotation::Verdict::drop : LogRotation::Verdict::keep;
    };
    rotation.maxKept = maxEntries;
    rotation.maxBadCopyBytes = maxBadCopyBytes;
    withLockFile(lockName, directory(), [&](const std::filesystem::path&) { rotation.rotate(url_, now); });
}

void KillLog::clear() const {
    // Holding the lock keeps an append from landing between the old file and its empty replacement
    // and being lost.
    withLockFile(lockName, directory(), [&](const std::filesystem::path&) { atomicWrite(url_, ""); });
}

std::map<std::string, Timestamp> KillLog::lastKills(std::string_view home) const {
    std::map<std::string, Timestamp> out;
    for (const auto& e : entries()) {
        // Dry runs, refusals and failures stopped nothing; partly stopped kills still count.
        // Records without a repository path have no key to file them under.
        if (e.result == KillLogEntry::resultDryRun || e.result == KillLogEntry::resultRefused ||
            e.result == KillLogEntry::resultFailed || !e.repoPath)
            continue;
        std::string key = *e.repoPath;
        if (key == "~")
            key = std::string(home);
        else if (key.starts_with("~/"))
            key = std::string(home) + key.substr(1);
        auto [it, inserted] = out.try_emplace(key, e.time);
        // Compares times instead of trusting file order, so a record appended late with an older
        // time cannot replace a newer one.
        if (!inserted && e.time > it->second) it->second = e.time;
    }
    return out;
}

std::uint64_t KillLog::freedBytes(Timestamp since) const {
    std::uint64_t sum = 0;
    for (const auto& e : entries(since))
        sum = saturatingAdd(sum, e.freedBytes);
    return sum;
}

std::string KillLog::csv(const std::vector<KillLogEntry>& entries) {
    // The columns below must stay in the order of this header. The two numbers skip csvField
    // because their digits never need quoting.
    std::string out = "time,pid,command,origin,repo,freed_bytes,signal,result,trigger\n";
    for (const auto& e : entries) {
        out += csvField(e.time.iso8601());
        out += ',' + std::to_string(e.pid);
        out += ',' + csvField(SecretMasker::maskCommandLine(e.command));
        out += ',' + csvField(e.origin.value_or(""));
        out += ',' + csvField(e.repo.value_or(""));
        out += ',' + std::to_string(e.freedBytes);
        out += ',' + csvField(e.signal);
        out += ',' + csvField(e.result);
        out += ',' + csvField(KillLogEntry::rawValue(e.trigger));
        out += '\n';
    }
    return out;
}

} // namespace havlorn
