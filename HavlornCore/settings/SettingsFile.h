// SettingsFile: reads and (for the application only) saves settings.json
// through the JSON store. A missing file means the defaults, which are then
// right. A file that is there but cannot be used (not JSON, a value of the
// wrong type, a link, dangling or not, a FIFO, another user's file) is
// "unreadable": its readers go on with the defaults where that is harmless,
// say so, and never stop anything on their account, since the defaults may
// have dropped the user's "keep dry run". Before the first save replaces an
// unreadable file it is kept aside as settings.json.bad-<time> (bytes copied
// 0600; a link kept as the link it is), so a user's hand edit with one typo
// is never lost and a link is never replaced unnoticed. The command-line tool
// only calls read().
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
#include <string>

namespace havlorn {

class SettingsFile {
  public:
    static constexpr const char* firstRunFileName = "first-run.json";

    using FileState = DocumentState;

    // What a read found.
    struct Reading {
        FileState state = FileState::missing;
        HavlornSettings settings; // the file's when readable, else the defaults
        std::string problem;      // why, when unreadable
        bool unreadable() const { return state == FileState::unreadable; }
        // "settings.json cannot be read (it is not valid JSON)"; empty unless unreadable.
        std::string notice() const;
    };

    explicit SettingsFile(JSONStore store, std::function<Timestamp()> now = &Timestamp::now);

    Reading read() const;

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
