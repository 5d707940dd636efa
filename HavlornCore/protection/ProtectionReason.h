// ProtectionReason: why a process must never be signalled, with the short
// label the user reads. Produced by ProtectedList::reason; read by the ghost
// classifier (protected matches), the tree killer (refusals and skips), the
// session quit bridge, the dev-server list and the MCP quit stop.
// Thread-safe: plain value.
#pragma once

#include "HavlornCore/protection/ProtectedUserRule.h"

#include <optional>
#include <string>

namespace havlorn {

class ProtectionReason {
  public:
    // In the order the rules are asked; unseenProcess is no rule: it marks a
    // listener on the user's uid whose process cannot be seen (DevServerList::holder).
    enum class Kind {
        builtInDefault,
        userRule,
        systemProcess,
        otherUser,
        havlorn,
        frontmostApp,
        loginShell,
        unseenProcess
    };

    static ProtectionReason builtInDefault(std::string defaultLabel);
    static ProtectionReason userRule(ProtectedUserRule rule);
    static ProtectionReason systemProcess() { return ProtectionReason(Kind::systemProcess); }
    static ProtectionReason otherUser() { return ProtectionReason(Kind::otherUser); }
    static ProtectionReason havlorn() { return ProtectionReason(Kind::havlorn); }
    static ProtectionReason frontmostApp() { return ProtectionReason(Kind::frontmostApp); }
    static ProtectionReason loginShell() { return ProtectionReason(Kind::loginShell); }
    static ProtectionReason unseenProcess() { return ProtectionReason(Kind::unseenProcess); }

    Kind kind() const { return kind_; }
    // The built-in rule's label (builtInDefault only; empty otherwise).
    const std::string& defaultLabel() const { return defaultLabel_; }
    // The matching rule (userRule only).
    const std::optional<ProtectedUserRule>& rule() const { return rule_; }

    // "Protected by default: Docker Desktop", "Protected by your rule",
    // "System process", "Owned by another user", "Havlorn itself",
    // "The app you're using", "Your terminal shell", "Its process can't be seen".
    std::string label() const;

    bool operator==(const ProtectionReason&) const = default;

  private:
    explicit ProtectionReason(Kind kind) : kind_(kind) {}

    Kind kind_;
    std::string defaultLabel_;
    std::optional<ProtectedUserRule> rule_;
};

// "builtInDefault", "userRule", ... (the case names).
std::string_view toString(ProtectionReason::Kind kind);

} // namespace havlorn
