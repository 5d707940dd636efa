/*
 * Fills the sheet's process label and effect line from one ghost, with a general sentence when
 * StopSummary has no line for its footprint and ports.
 */
#include "Havlorn/Model/KeyboardGhostSheetModel.h"

#include "HavlornCore/ghosts/GhostClassifier.h"
#include "HavlornLogic/agent-events/StopSummary.h"
#include "HavlornLogic/foundation/Text.h"

namespace havlorn {

KeyboardGhostSheetModel KeyboardGhostSheetModel::make(const Ghost& ghost) {
    KeyboardGhostSheetModel m;
    m.process = text::terminalSafe(GhostClassifier::summary(ghost.root));
    m.effect = StopSummary::line(ghost.footprint, ghost.ports).value_or("This frees the process.");
    return m;
}

} // namespace havlorn
