/*
 * Rotates a log by reading it twice, so that its lines are never all in memory at once. The first
 * pass settles whether anything must change and which line numbers matter; the second streams
 * those lines into the new log and the copy. Both passes must see the same lines and get the same
 * verdicts, so judge has to answer alike each time it is given a line.
 */
#include "HavlornLogic/shared-files/LogRotation.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

namespace havlorn {

StateFileRead::Found LogRotation::rotate(const std::filesystem::path& log, Timestamp now) const {
    // First pass: count what the rule keeps and drops, and pick the newest
    // unreadable lines that fit the copy (their numbers and sizes only).
    std::uint64_t lineNumber = 0;
    std::uint64_t kept = 0;
    std::uint64_t dropped = 0;
    std::uint64_t unreadable = 0;
    std::deque<std::pair<std::uint64_t, std::size_t>> aside;
    std::size_t asideBytes = 0;
    const auto count = [&](std::string_view line, bool whole) {
        const auto number = lineNumber++;
        switch (whole ? judge(line) : Verdict::unreadable) {
        case Verdict::keep:
            ++kept;
            return;
        case Verdict::drop:
            ++dropped;
            return;
        case Verdict::unreadable:
            break;
        }
        ++unreadable;
        // The extra byte is the line feed written after the line in the copy.
        if (!whole || line.size() + 1 > maxBadCopyBytes) return;
        aside.emplace_back(number, line.size() + 1);
        asideBytes += line.size() + 1;
        // Drops the oldest first: with a bound of 10 and sizes 4, 4, 4 the sum reaches 12, so the
        // first goes and 8 remain.
        while (asideBytes > maxBadCopyBytes) {
            asideBytes -= aside.front().second;
            aside.pop_front();
        }
    };
    const auto found = readStateLines(log, count).found;
    if (found != StateFileRead::Found::read) return found;
    // With 5 kept lines and maxKept 3 this is 2, so the second pass leaves out the two oldest.
    const std::uint64_t skipKept = kept > maxKept ? kept - maxKept : 0;
    if (dropped == 0 && skipKept == 0 && (unreadable == 0 || !rewriteForUnreadable)) return found;

    // Second pass, under the same lock so the same lines: write what stays.
    std::optional<AtomicFile> badCopy;
    if (!aside.empty()) badCopy.emplace(badCopyPath(log, now));
    AtomicFile replacement(log);
    // Numbering restarts to match the numbers noted in aside.
    lineNumber = 0;
    std::uint64_t keptSeen = 0;
    const auto read = readStateLines(log, [&](std::string_view line, bool whole) {
        const auto number = lineNumber++;
        const Verdict verdict = whole ? judge(line) : Verdict::unreadable;
        if (verdict == Verdict::keep && keptSeen++ >= skipKept) {
            replacement.write(line);
            replacement.write("\n");
        } else if (verdict == Verdict::unreadable && !aside.empty() && aside.front().first == number) {
            aside.pop_front();
            badCopy->write(line);
            badCopy->write("\n");
        }
    });
    if (read.found != StateFileRead::Found::read)
        throw HavlornError(ErrorCode::FileSystem,
                           "Havlorn could not read " + log.string() + " again to rotate it: " + read.problem);
    // If this commit throws, the replacement is destroyed uncommitted and the log still holds the
    // unreadable lines.
    if (badCopy) badCopy->commit();
    replacement.commit();
    return found;
}

} // namespace havlorn
