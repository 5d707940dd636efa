/*
 * Converts the two commands to and from their names; the match is exact, so "DisableSleep" gives
 * nullopt.
 */
#include "HavlornLogic/keep-awake/PmsetCommand.h"

namespace havlorn {

std::string pmsetCommand::rawValue(PmsetCommand command) {
    return command == PmsetCommand::disableSleep ? "disableSleep" : "restoreSleep";
}

std::optional<PmsetCommand> pmsetCommand::fromRawValue(std::string_view text) {
    if (text == "disableSleep") return PmsetCommand::disableSleep;
    if (text == "restoreSleep") return PmsetCommand::restoreSleep;
    return std::nullopt;
}

} // namespace havlorn
