// Stops one process tree: a fresh check of every member (same start time,
// same user, no protection rule, not a zombie), SIGTERM to the group when the
// live group is exactly the tree or to each member deepest first, polling
// through the grace period, a second check of the survivors, SIGKILL, and a
// report. Members are pinned at their first check and every later signal and
// look goes through the pin, so a pid reused mid-kill is never signalled.
// A stopped member is resumed (SIGCONT) just before its own SIGTERM, never on
// a refused tree and never when going straight to SIGKILL.
// With a port look (the system killer has one), the ports the members listen
// on right before the first signal are looked at again after the kill: one
// something still listens on (an heir a SIGTERM handler forked with the
// socket) makes the kill partial, with its holder in the report.
// With claims (the system killer has them), every member is claimed before
// its first check and held until the report: a stop that overlaps another
// over the same process waits for the other to finish, then finds it gone
// (the root: refused(gone); another member: skipped(gone); a zombie it left
// counts as gone) instead of counting the other's work as its own. A claim held longer than any kill
// lasts (claimWait) is passed over.
// Members passed over that run on (another user's, protected) are named in
// the report's leftRunning.
// Callers: the application's kill actions (from a worker thread, with a
// snapshot taken just before) and the reaper. Blocks for up to about the grace
// period plus 2 s, and up to claimWait more while another stop holds a
// member. Thread-safe: holds no state between calls; several kills may run
// at once, also on overlapping trees.
#pragma once

#include "HavlornCore/control/KillClaims.h"
#include "HavlornCore/control/KillClock.h"
#include "HavlornCore/control/KillOptions.h"
#include "HavlornCore/control/KillReport.h"
#include "HavlornCore/control/Signaller.h"
#include "HavlornCore/ports/PortHolders.h"
#include "HavlornCore/process/ProcessRecord.h"
#include "HavlornCore/process/ProcessSnapshot.h"
#include "HavlornCore/process/ProcessTableReader.h"
#include "HavlornCore/protection/ProtectionRules.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace havlorn {

class TreeKiller {
  public:
    // The longest another stop's claim is waited for: a kill at the longest
    // grace period, its SIGKILL wait, and room for its looks.
    static constexpr double claimWait =
        KillOptions::gracePeriodRange.upperBound + KillOptions::sigkillWait + 5.0;

    TreeKiller(std::shared_ptr<const Signaller> signaller, std::shared_ptr<const ProcessInspecting> inspector,
               ProtectedList protectedList, ProtectionContext context, std::shared_ptr<const KillClock> clock,
               std::shared_ptr<const PortHolders> ports = nullptr,
               std::shared_ptr<const KillClaims> claims = nullptr);
    // The system services (SystemSignaller, SystemProcessInspector,
    // SystemKillClock, PortHolders), reading the table through `reader` (none:
    // a reader of their own), and the claims beside the kill log in
    // killLogFolder, shared with every other program that stops processes.
    static TreeKiller system(ProtectedList protectedList, ProtectionContext context,
                             const std::filesystem::path& killLogFolder,
                             std::shared_ptr<const ProcessTableReader> reader = nullptr);

    // ports and repoPath serve only the root's first check (port and
    // repository rules); the ports looked at after the kill are the members'
    // own. Never throws: every problem ends up in the report.
    KillReport kill(const ProcessIdentity& target, const ProcessSnapshot& snapshot,
                    const std::vector<std::uint16_t>& ports, const std::optional<std::string>& repoPath,
                    const KillOptions& options) const;

    const Signaller& signaller() const { return *signaller_; }
    const ProcessInspecting& inspector() const { return *inspector_; }
    const ProtectedList& protectedList() const { return protectedList_; }
    const ProtectionContext& context() const { return context_; }
    const KillClock& clock() const { return *clock_; }

  private:
    struct Member;
    // One kill's stages: claims, first checks, SIGTERM and the grace period,
    // the survivors' SIGKILL, the report.
    struct Run;
    std::optional<SkipReason> check(Member& member, const ProtectionSubject& subject,
                                    const ProtectionCheck& check, bool second) const;
    bool alive(const Member& member) const;
    // Waits until the members have ended or `timeout` seconds have passed
    // since `since` (the clock's time the signal went).
    std::vector<Member*> wait(std::vector<Member*> members, double since, double timeout) const;

    std::shared_ptr<const Signaller> signaller_;
    std::shared_ptr<const ProcessInspecting> inspector_;
    ProtectedList protectedList_;
    ProtectionContext context_;
    std::shared_ptr<const KillClock> clock_;
    std::shared_ptr<const PortHolders> ports_;
    std::shared_ptr<const KillClaims> claims_;
};

} // namespace havlorn
