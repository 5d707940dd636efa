// Rotation of a JSON Lines log that several processes share (the kill log,
// the MCP request log): each line is judged by the log's own rule, and the
// log is replaced atomically by the lines that rule keeps, as they were
// written (fields this version does not know stay). The whole log is read,
// in bounded pieces however large it is, so no record the rule keeps is
// lost. Lines that cannot be read are kept beside the log, the newest of
// them up to maxBadCopyBytes, in "<log>.bad-<time>" (badCopyPath), written
// before the log is replaced. Callers hold the log's lock (withLockFile).
// Thread-safe: a plain value; rotate() opens its own descriptors.
#pragma once

#include "HavlornLogic/foundation/Time.h"
#include "HavlornLogic/shared-files/LockedFile.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <limits>
#include <string_view>

namespace havlorn {

struct LogRotation {
    enum class Verdict { keep, drop, unreadable };

    // The log's rule for one line (without its line feed): a record it
    // keeps, a record it drops (too old), or a line that is no record.
    std::function<Verdict(std::string_view line)> judge;
    // Of the lines judged keep, only the newest this many stay.
    std::size_t maxKept = std::numeric_limits<std::size_t>::max();
    std::size_t maxBadCopyBytes = std::size_t{4} << 20;
    // Whether unreadable lines alone are reason to rewrite (and go aside);
    // otherwise the log is rewritten only when the rule drops a record.
    bool rewriteForUnreadable = false;

    // What reading the log found; a log that is missing or refused is left
    // as it is. Throws the HavlornError of a failed write (the log then
    // stays as it was), or what `judge` throws.
    StateFileRead::Found rotate(const std::filesystem::path& log, Timestamp now) const;
};

} // namespace havlorn
