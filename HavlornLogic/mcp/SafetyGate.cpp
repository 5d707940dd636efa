/*
 * Runs a fixed ladder of checks in which the first match decides, so ownership and system checks
 * outrank whatever the later ones would allow. Only a session or a single process that passes them
 * can end in "askFirst".
 */
#include "HavlornLogic/mcp/SafetyGate.h"

namespace havlorn::SafetyGate {

MCPSafetyVerdict verdict(const Input& input) {
    const auto leave = [&](std::string reason) {
        return MCPSafetyVerdict{"leaveAlone", std::move(reason), input.name};
    };
    if (!input.found) return MCPSafetyVerdict{"leaveAlone", "Nothing of yours matches.", std::nullopt};
    if (input.otherUser) return leave("Owned by another user.");
    if (input.system) return leave("System process. Havlorn leaves it alone.");
    if (input.havlorn) return leave("Havlorn itself.");
    if (input.isSession) {
        // The decision rests on the wording of the reason: a session protected by text containing
        // "AI agents" may still be asked about, so rewording that text changes the verdict. The
        // same reason on a process that is no session means "leaveAlone".
        if (!input.protectedReason || input.protectedReason->find("AI agents") != std::string::npos)
            return MCPSafetyVerdict{
                "askFirst",
                "This is a live agent session. Havlorn will ask you before quitting it and "
                "everything it started.",
                input.name};
        return leave(*input.protectedReason + ". Havlorn will not stop it.");
    }
    if (!input.protectedReason)
        return MCPSafetyVerdict{"askFirst", "Havlorn will ask you in the app before it stops anything.",
                                input.name};
    return leave(*input.protectedReason + ". Havlorn will not stop it.");
}

} // namespace havlorn::SafetyGate
