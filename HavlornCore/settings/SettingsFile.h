// SettingsFile: reads and (for the application only) saves settings.json
// through the JSON store. A file that cannot be decoded, or anything at the
// path that is not the user's own regular file (a link, dangling or not, a
// FIFO, another user's file), leaves its owner on the defaults; before the
// first save would replace it, it is kept aside as settings.json.bad-<time>
// (bytes copied 0600; a link kept as the link it is), so a user's hand edit
// with one typo is never lost and a link is never replaced unnoticed. The
// command-line tool only calls read().
// The first-run date lives beside it in first-run.json, written once by the
// application; the tool reads it to apply the reaper's first-week dry run.
// Thread-safe: no state beyond the folder; one owner saves.
#pragma once

#include "HavlornCore/settings/JSONStore.h"
#include "HavlornCore/settings/HavlornSettings.h"
#include "HavlornLogic/foundation/Time.h"

#include <filesystem>
#include <functional>
#include <optional>

namespace havlorn {

class SettingsFile {
  public:
    static constexpr const char* firstRunFileName = "first-run.json";

    explicit SettingsFile(JSONStore store, std::function<Timestamp()> now = &Timestamp::now);

    // The stored settings, or nullopt when the file is missing or unreadable
    // (callers then use HavlornSettings{}).
    std::optional<HavlornSettings> read() const;
    // read() or the defaults.
    HavlornSettings readOrDefaults() const { return read().value_or(HavlornSettings{}); }

    // Replaces settings.json with the whole value. When something is at the
    // path but does not read as settings, it is first kept aside (see above);
    // when that fails nothing is written. Throws HavlornError.
    void save(const HavlornSettings& settings);
    const std::optional<std::filesystem::path>& lastBadCopy() const { return lastBadCopy_; }

    // The date the application first ran, or nullopt (no file, unreadable).
    std::optional<Timestamp> firstRunDate() const;
    // Application only: writes today's date when no readable date exists yet;
    // returns the date in force. Throws HavlornError.
    Timestamp noteFirstRun();

    std::filesystem::path filePath() const { return store_.directory() / HavlornSettings::fileName; }

  private:
    JSONStore store_;
    std::function<Timestamp()> now_;
    std::optional<std::filesystem::path> lastBadCopy_;
};

} // namespace havlorn
