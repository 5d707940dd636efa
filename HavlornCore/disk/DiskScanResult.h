// One finished disk scan: when it ran, for which home, whether it ran to its
// end, the items found, the places measured only for context, the places left
// out and why, free space, the Trash's size, Docker's state and the rule-file
// version. The scanner makes it, disk-cache.json keeps the last one, and the
// tree, grouping, storage views and the command-line report read it.
// Thread-safe: plain values.
#pragma once

#include "HavlornCore/disk/DiskItem.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn {

struct DiskContext {
    DiskCategory category = DiskCategory::systemAndApps;
    std::string path;
    std::uint64_t bytes = 0;

    bool operator==(const DiskContext&) const = default;
};

struct NotScanned {
    enum class Reason { needsConsent, noAccess, otherVolume, cloud, personalMedia };

    std::string path;
    Reason reason = Reason::noAccess;

    bool operator==(const NotScanned&) const = default;
};

std::string_view toString(NotScanned::Reason reason);
std::optional<NotScanned::Reason> notScannedReasonFromString(std::string_view text);

enum class DockerDiskState { running, notRunning };

std::string_view toString(DockerDiskState state);
std::optional<DockerDiskState> dockerDiskStateFromString(std::string_view text);

struct DiskScanResult {
    std::string scanID;
    Timestamp startedAt;
    Timestamp finishedAt;
    std::string home;
    bool complete = false;
    std::vector<DiskItem> items;
    std::vector<DiskContext> context;
    std::vector<NotScanned> notScanned;
    std::optional<std::uint64_t> freeBytes;
    std::optional<std::uint64_t> trashBytes;
    DockerDiskState docker = DockerDiskState::notRunning;
    std::int64_t rulesVersion = 0;

    // The items of one safety: those with serverKilledAt first, then by
    // uniqueBytes, largest first; ties keep their order (stable).
    std::vector<DiskItem> itemsOf(DiskSafety safety) const;
    // Sum of uniqueBytes over itemsOf(safety).
    std::uint64_t total(DiskSafety safety) const;

    bool operator==(const DiskScanResult&) const = default;
};

Json toJson(const DiskScanResult& result);
// Strict: every key but freeBytes and trashBytes is required; one bad item
// fails the whole result with DecodeError.
DiskScanResult diskScanResultFromJson(const Json& value);

} // namespace havlorn
