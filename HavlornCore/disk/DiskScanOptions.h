// What one disk scan is asked to do (DiskScanOptions) and the progress figures
// its caller receives (DiskScanProgress). The storage window and the
// command-line tool build the options; the scanner and its jobs read them.
// Thread-safe: plain values.
#pragma once

#include "HavlornCore/disk/DiskRules.h"
#include "HavlornLogic/foundation/Time.h"

#include <cstdint>
#include <map>
#include <string>

namespace havlorn {

struct DiskScanOptions {
    // Stores rules.normalized(), so maxWalkers is always within 1...8.
    DiskScanOptions(std::string home, DiskRules rules, bool allowLookups,
                    std::map<std::string, std::string> environment, std::uint64_t minimumProjectItemBytes,
                    Timestamp now, std::map<std::string, Timestamp> killedRepos);

    std::string home; // absolute, no trailing "/"
    DiskRules rules;
    bool allowLookups = false;
    // The path tokens' variables when lookups are off; ignored when on.
    std::map<std::string, std::string> environment;
    std::uint64_t minimumProjectItemBytes = 0;
    Timestamp now;
    std::map<std::string, Timestamp> killedRepos; // repository -> last dev-server kill

    bool operator==(const DiskScanOptions&) const = default;
};

struct DiskScanProgress {
    std::string root; // "~" form
    std::uint64_t bytesSoFar = 0;
    std::int64_t itemsFound = 0;

    bool operator==(const DiskScanProgress&) const = default;
};

} // namespace havlorn
