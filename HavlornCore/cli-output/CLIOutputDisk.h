// The disk-scan document of the command-line tool (`havlorn disk scan`): one
// scan with its totals per safety level, every measured folder with its rule,
// sizes, reasons and the command that would clean it, the context folders and
// the places not scanned. Follows the common rules of CLIOutput.h, except
// that it carries dates: ISO 8601 in UTC to the whole second ("…Z"). An
// entry's atLeast says its sizes and count are lower bounds. Paths are
// written in "~" form against the scan's own home (context paths stay
// absolute). Enumerated members are plain strings, so decoding accepts any.
// Thread-safe: plain values and pure functions.
#pragma once

#include "HavlornCore/cli-output/CLIOutput.h"
#include "HavlornCore/disk/DiskScanResult.h"
#include "HavlornLogic/foundation/Json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace havlorn::CLIOutput {

struct Total {
    std::uint64_t bytes = 0; // sum of uniqueBytes
    std::int64_t count = 0;

    Json toJson() const;
    static Total fromJson(const Json& value);
    bool operator==(const Total&) const = default;
};

struct Totals {
    Total safe;
    Total review;
    Total reportOnly;

    Json toJson() const;
    static Totals fromJson(const Json& value);
    bool operator==(const Totals&) const = default;
};

struct DiskEntry {
    std::string id; // path + "#" + rule
    std::string rule;
    std::string label;
    std::string tool;
    std::string path;
    std::string category;
    std::string safety;
    std::uint64_t bytes = 0;
    std::uint64_t uniqueBytes = 0;
    std::uint64_t sharedBytes = 0;
    std::int64_t files = 0;
    // bytes, uniqueBytes and files are lower bounds: part of the tree could
    // not be read or measured (an unreadable folder, a tree deeper than the
    // longest path, a stopped scan).
    bool atLeast = false;
    std::optional<std::string> modified;
    bool verified = false;
    bool actionable = false;
    std::optional<std::string> blocked;
    std::vector<std::string> reasons;
    std::string action;
    std::optional<std::string> command; // masked words joined by single blanks
    std::optional<std::string> project;
    std::string ifRemoved;

    Json toJson() const;
    static DiskEntry fromJson(const Json& value);
    bool operator==(const DiskEntry&) const = default;
};

struct ContextEntry {
    std::string category;
    std::string path; // as measured, never in "~" form
    std::uint64_t bytes = 0;

    Json toJson() const;
    static ContextEntry fromJson(const Json& value);
    bool operator==(const ContextEntry&) const = default;
};

struct NotScannedEntry {
    std::string path;
    std::string reason;

    Json toJson() const;
    static NotScannedEntry fromJson(const Json& value);
    bool operator==(const NotScannedEntry&) const = default;
};

struct Scan {
    std::string id;
    std::string startedAt;
    std::string finishedAt;
    bool complete = false;
    std::optional<std::uint64_t> freeBytes;
    std::optional<std::uint64_t> trashBytes;
    std::string docker; // "running" or "notRunning"
    std::int64_t rulesVersion = 0;
    Totals totals;
    std::vector<DiskEntry> items;
    std::vector<ContextEntry> context;
    std::vector<NotScannedEntry> notScanned;

    Json toJson() const;
    static Scan fromJson(const Json& value);
    bool operator==(const Scan&) const = default;
};

struct DiskScan {
    std::int64_t schema = schemaVersion;
    Scan scan;

    Json toJson() const;
    static DiskScan fromJson(const Json& value); // throws DecodeError
    bool operator==(const DiskScan&) const = default;
};

// Depends only on the result: reads no clock, file or setting.
DiskScan diskScan(const DiskScanResult& result);

} // namespace havlorn::CLIOutput
