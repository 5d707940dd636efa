/*
 * Builds the reason a process is protected and puts it into words. The factories set the kind and,
 * for two kinds, its detail; label gives the text for the user, while toString gives the case
 * name.
 */
#include "HavlornCore/protection/ProtectionReason.h"

namespace havlorn {

ProtectionReason ProtectionReason::builtInDefault(std::string defaultLabel) {
    ProtectionReason reason(Kind::builtInDefault);
    reason.defaultLabel_ = std::move(defaultLabel);
    return reason;
}

// The rule is held by value, so the reason stays valid after the user's rules are replaced.
ProtectionReason ProtectionReason::userRule(ProtectedUserRule rule) {
    ProtectionReason reason(Kind::userRule);
    reason.rule_ = std::move(rule);
    return reason;
}

// The user rule's text stays general; a caller that wants the pattern takes it from rule().
std::string ProtectionReason::label() const {
    switch (kind_) {
    case Kind::builtInDefault:
        return "Protected by default: " + defaultLabel_;
    case Kind::userRule:
        return "Protected by your rule";
    case Kind::systemProcess:
        return "System process";
    case Kind::otherUser:
        return "Owned by another user";
    case Kind::havlorn:
        return "Havlorn itself";
    case Kind::frontmostApp:
        return "The app you're using";
    case Kind::loginShell:
        return "Your terminal shell";
    case Kind::unseenProcess:
        return "Its process can't be seen";
    }
    // Reached just by a value outside the enum, which still reads as protected.
    return "System process";
}

std::string_view toString(ProtectionReason::Kind kind) {
    using Kind = ProtectionReason::Kind;
    switch (kind) {
    case Kind::builtInDefault:
        return "builtInDefault";
    case Kind::userRule:
        return "userRule";
    case Kind::systemProcess:
        return "systemProcess";
    case Kind::otherUser:
        return "otherUser";
    case Kind::havlorn:
        return "havlorn";
    case Kind::frontmostApp:
        return "frontmostApp";
    case Kind::loginShell:
        return "loginShell";
    case Kind::unseenProcess:
        return "unseenProcess";
    }
    return "systemProcess";
}

} // namespace havlorn
