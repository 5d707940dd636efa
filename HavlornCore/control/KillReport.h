// The outcome of one tree kill: why a process was not signalled (SkipReason),
// what happened to each member (MemberOutcome), and the verdict with the
// signals sent, the memory freed and the ports still held (KillReport). The
// tree killer builds it; the application turns it into a toast and the kill
// log into one line.
// Thread-safe: plain values.
#pragma once

#include "HavlornCore/ports/PortHolders.h"
#include "HavlornCore/process/ProcessIdentity.h"
#include "HavlornCore/protection/ProtectionReason.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace havlorn {

class SkipReason {
  public:
    enum class Kind { protected_, belowMinimumPID, gone, pidReused, otherUser, zombie };

    static SkipReason protectedBy(ProtectionReason reason) {
        return SkipReason(Kind::protected_, std::move(reason));
    }
    static SkipReason belowMinimumPID() { return SkipReason(Kind::belowMinimumPID); }
    static SkipReason gone() { return SkipReason(Kind::gone); }
    static SkipReason pidReused() { return SkipReason(Kind::pidReused); }
    static SkipReason otherUser() { return SkipReason(Kind::otherUser); }
    static SkipReason zombie() { return SkipReason(Kind::zombie); }

    Kind kind() const { return kind_; }
    // Present exactly for Kind::protected_.
    const std::optional<ProtectionReason>& protection() const { return protection_; }
    // "protected(<label>)", "belowMinimumPID", ...: for tests and diagnostics.
    std::string description() const;
    // The reason as the texts tell it: "owned by another user", "it already
    // stopped", "waiting for parent", "it's a system process", or the
    // protection's label in lower case.
    std::string text() const;
    // The process is still there: a protection rule keeps it, it is another
    // user's, or the signaller refused it (gone, reused and zombie are not).
    bool runsOn() const {
        return kind_ == Kind::protected_ || kind_ == Kind::otherUser || kind_ == Kind::belowMinimumPID;
    }

    bool operator==(const SkipReason&) const = default;

  private:
    explicit SkipReason(Kind kind, std::optional<ProtectionReason> protection = std::nullopt)
        : kind_(kind), protection_(std::move(protection)) {}
    Kind kind_;
    std::optional<ProtectionReason> protection_;
};

class MemberOutcome {
  public:
    enum class Kind { skipped, stoppedBySIGTERM, stoppedBySIGKILL, survived, notPermitted };

    static MemberOutcome skipped(SkipReason reason) {
        return MemberOutcome(Kind::skipped, std::move(reason));
    }
    static MemberOutcome stoppedBySIGTERM() { return MemberOutcome(Kind::stoppedBySIGTERM); }
    static MemberOutcome stoppedBySIGKILL() { return MemberOutcome(Kind::stoppedBySIGKILL); }
    static MemberOutcome survived() { return MemberOutcome(Kind::survived); }
    static MemberOutcome notPermitted() { return MemberOutcome(Kind::notPermitted); }

    Kind kind() const { return kind_; }
    // Present exactly for Kind::skipped.
    const std::optional<SkipReason>& skipReason() const { return skip_; }
    bool stopped() const { return kind_ == Kind::stoppedBySIGTERM || kind_ == Kind::stoppedBySIGKILL; }
    // Signalled in vain or not permitted: what makes a kill partial.
    bool makesPartial() const { return kind_ == Kind::survived || kind_ == Kind::notPermitted; }
    std::string description() const;

    bool operator==(const MemberOutcome&) const = default;

  private:
    explicit MemberOutcome(Kind kind, std::optional<SkipReason> skip = std::nullopt)
        : kind_(kind), skip_(std::move(skip)) {}
    Kind kind_;
    std::optional<SkipReason> skip_;
};

struct KillReport {
    class Status {
      public:
        enum class Kind { refused, done, partial };
        static Status refused(SkipReason reason) { return Status(Kind::refused, std::move(reason)); }
        static Status done() { return Status(Kind::done); }
        static Status partial() { return Status(Kind::partial); }

        Kind kind() const { return kind_; }
        // Present exactly for Kind::refused.
        const std::optional<SkipReason>& refusal() const { return refusal_; }
        std::string description() const;

        bool operator==(const Status&) const = default;

      private:
        explicit Status(Kind kind, std::optional<SkipReason> refusal = std::nullopt)
            : kind_(kind), refusal_(std::move(refusal)) {}
        Kind kind_;
        std::optional<SkipReason> refusal_;
    };

    ProcessIdentity target;
    Status status = Status::done();
    // One entry per member, the root included; empty when refused.
    std::unordered_map<ProcessIdentity, MemberOutcome> outcomes;
    // 15, then 9, each when it reached at least one process; SIGCONT is never listed.
    std::vector<std::int32_t> signalsSent;
    std::uint64_t freedBytes = 0;
    // The ports the tree listened on that something still listens on after
    // the kill, each with its holder now; any makes the kill partial.
    std::vector<PortHolder> heldPorts;
    // The members the kill passed over that run on (SkipReason::runsOn), in
    // member order, deepest first. They do not make the kill partial, but
    // every text of it names them.
    struct LeftRunning {
        ProcessIdentity identity;
        std::string name; // as read
        SkipReason reason;
        bool operator==(const LeftRunning&) const = default;
    };
    std::vector<LeftRunning> leftRunning;

    bool usedSIGKILL() const;
    bool usedSIGTERM() const;
    // "port 18672 is still held by python3 (pid 4321)", "port 3000 is still
    // in use" when the holder cannot be seen; one clause per port, joined by
    // "; ". Empty when no port is held. Names as read: escape for a terminal.
    std::string heldPortsText() const;
    // The same as a sentence: "Port 18672 is still held by python3 (pid 4321)."
    std::string heldPortsSentence() const;
    // "python3 (pid 4321), owned by another user", one clause per member
    // joined by "; "; empty when none. Names as read.
    std::string leftRunningText() const;
    // "Left running: python3 (pid 4321), owned by another user." or empty.
    std::string leftRunningSentence() const;
    bool stillHeld(std::uint16_t port) const;
    // Partial only because a port is still held: every member it signalled ended.
    bool portsOnlyHeld() const;

    // A report that signalled nothing.
    static KillReport refused(ProcessIdentity target, SkipReason reason);

    bool operator==(const KillReport&) const = default;
};

} // namespace havlorn
