// reap.log in the application folder: what a reap from the command-line tool
// did not do, and why (nothing to reap, the session still running after the
// wait, another waiter on the session, a refusal, an error). The kill log
// holds what it did stop. Hooks run the tool with --quiet, which keeps the
// terminal empty, so this file is where a user finds out why a reap did
// nothing. One line per note, "<ISO time> <text>", appended under the log's
// lock, the text escaped as for a terminal (the log is read with cat and
// tail); past maxBytes the older half is dropped.
// Thread-safe: holds only its folder; each note takes the lock.
#pragma once

#include "HavlornCore/reaper/Reaper.h"
#include "HavlornLogic/foundation/Time.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn {

// What one reap from the tool did, and what it left and why.
struct ReapOutcome {
    // A ghost, or a protected match, that the reap leaves, with the reason.
    struct Left {
        std::int32_t pid = 0;
        std::string label;
        std::string origin;
        std::string why;
    };
    ReapResult result;
    std::vector<Left> left;
    std::size_t otherSessions = 0; // session end: ghosts other sessions left
    std::string settingsNotice;    // settings.json cannot be read: why this is a dry run
};

class ReapLog {
  public:
    static constexpr std::string_view fileName = "reap.log";
    static constexpr std::size_t maxBytes = 256 * 1024;

    explicit ReapLog(std::filesystem::path directory) : directory_(std::move(directory)) {}

    // Never throws: a note that cannot be written is lost, and the reap goes
    // on. Returns why it was lost, for a caller that can still tell someone.
    std::optional<std::string> note(std::string_view text, Timestamp now = Timestamp::now()) const noexcept;

    // The lines in file order; empty when the file is missing or unreadable.
    std::vector<std::string> lines() const;

    std::filesystem::path path() const { return directory_ / fileName; }

    // Left ghosts named in one line.
    static constexpr std::size_t leftInOneLine = 5;
    // The line of a reap: what it did, or why it did nothing, and what it left.
    static std::string summary(const ReapOutcome& outcome);
    // Why a reap stops nothing while the settings cannot be read, in one line.
    static std::string settingsRefusal(const std::string& notice);

  private:
    std::filesystem::path directory_;
};

} // namespace havlorn
