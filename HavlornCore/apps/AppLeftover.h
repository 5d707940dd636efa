// One item directly inside one of the user folders the inventory cleans,
// attributed to an app ID, with how sure the match is; the unit of an app's
// leftovers and of orphans. Stored as JSON inside plans (dates ISO 8601).
// Thread-safe: plain values.
#pragma once

#include "HavlornCore/apps/InstalledApp.h"
#include "HavlornCore/apps/LibraryFolder.h"
#include "HavlornCore/disk/FileIdentity.h"
#include "HavlornLogic/foundation/Json.h"
#include "HavlornLogic/foundation/Time.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn {

struct AppLeftover {
    enum class Confidence { exact, likely, orphan };

    std::string path;
    LibraryFolder folder = LibraryFolder::config;
    Confidence confidence = Confidence::exact;
    std::string bundleID;
    std::optional<FileIdentity> identity;
    std::optional<std::uint64_t> bytes;
    std::optional<Timestamp> modified;

    std::string name() const;
    bool preTicked() const { return confidence == Confidence::exact; }
    std::string_view reason() const;
    const std::string& id() const { return path; }

    bool operator==(const AppLeftover&) const = default;
};

std::string_view toString(AppLeftover::Confidence confidence);
std::optional<AppLeftover::Confidence> confidenceFromString(std::string_view text);

Json toJson(const AppLeftover& leftover);
// Strict: DecodeError for a missing required key or an unknown folder or confidence.
AppLeftover appLeftoverFromJson(const Json& value);

struct AppLeftoverReport {
    InstalledApp app;
    std::vector<AppLeftover> leftovers;  // exact first, then by path
    std::vector<std::string> notRemoved; // system launchers that run the app
    std::vector<std::string> searchedFolders;
    // Why the app's files were not looked for; absent when they were.
    std::optional<std::string> notSearched;

    std::uint64_t totalBytes() const;
    bool operator==(const AppLeftoverReport&) const = default;
};

} // namespace havlorn
