// ProtectedRulesLoader: the one reader and writer of protected.json, shared by
// the application and the command-line tool. An unreadable file must never
// silently switch every user rule off while something may stop processes:
//  - the last rules read successfully stay in force while the file cannot be
//    read (the application keeps one loader for its life);
//  - a program without last good rules (the tool, the application at start)
//    gets the built-in rules only, for reports, and mustRefuseStopping() is
//    true while the file exists but cannot be read: reap, MCP quit requests
//    and every other path that stops processes refuse;
//  - takeNotice() hands out a message for the user once per spell of
//    unreadability;
//  - before save() replaces an unreadable file it keeps it aside as
//    protected.json.bad-<time> (a link stays a link there, its target is
//    neither copied nor touched); when that fails nothing is written.
// Unreadable is anything at the path that is not the user's own readable
// regular file of valid rules: a link (even a dangling one), a FIFO, a
// folder, another user's file. The file is never followed or waited on.
// Only nothing at all is missing, which is not an error: no user rules,
// every built-in rule on.
// Thread-safe: no; one owner (the application's main thread, the tool).
#pragma once

#include "HavlornCore/settings/JSONStore.h"
#include "HavlornCore/protection/ProtectionRules.h"
#include "HavlornLogic/foundation/Time.h"
#include "HavlornLogic/shared-files/FileStamp.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace havlorn {

class ProtectedRulesLoader {
  public:
    static constexpr std::string_view fileName = "protected.json";

    using FileState = DocumentState;

    explicit ProtectedRulesLoader(JSONStore store, std::function<Timestamp()> now = &Timestamp::now);

    // Reads the file now. Returns true when the rules in force changed.
    bool load();
    // Reads again only when the file's modification date (or its identity)
    // changed since the last read, or it appeared or vanished; the first call
    // always reads. Returns true when the rules in force changed.
    bool reloadIfChanged();

    // The rules in force: the file's; while it is unreadable the last good
    // ones; built-ins only (ProtectedRules{}) when there are none.
    const ProtectedRules& rules() const { return rules_; }
    ProtectedList list() const { return rules_.list(); }

    // What the last read found.
    FileState fileState() const { return state_; }
    bool hasLastGoodRules() const { return hasLastGood_; }
    // True while the file exists but cannot be read and no last good rules
    // are held: the rules in force are built-ins only, good for reports but
    // not for stopping anything.
    bool mustRefuseStopping() const { return state_ == FileState::unreadable && !hasLastGood_; }
    // Why stopping is refused, for the caller's refusal message.
    static std::string refusalMessage();

    // The message for the user, once per spell of unreadability; nullopt
    // otherwise. The spell ends when the file is readable or missing again.
    std::optional<std::string> takeNotice();

    // Replaces the file with `rules` (pretty, sorted, atomic, 0600), which
    // then are the rules in force. When the file on disk exists but cannot be
    // read, it is first copied aside (0600) to protected.json.bad-<time>.
    // Throws HavlornError; when the copy or the write fails the file is left
    // as it was and the rules in force do not change.
    void save(const ProtectedRules& rules);

    // Where the last save put an unreadable file, if it did.
    const std::optional<std::filesystem::path>& lastBadCopy() const { return lastBadCopy_; }
    std::filesystem::path filePath() const;

  private:
    std::optional<FileStamp> stamp() const;
    bool apply(LoadedDocument<ProtectedRules> read);

    JSONStore store_;
    std::function<Timestamp()> now_;
    ProtectedRules rules_;
    FileState state_ = FileState::missing;
    bool hasLastGood_ = false;
    bool loadedOnce_ = false;
    bool noticeGiven_ = false;
    std::optional<FileStamp> lastStamp_;
    std::string problem_; // why the file was refused, for the notice
    std::optional<std::filesystem::path> lastBadCopy_;
};

} // namespace havlorn
