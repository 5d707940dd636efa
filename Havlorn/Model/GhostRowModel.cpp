/*
 * Builds the display values of one ghost's row from the ghost, the current time and the row's
 * interaction state. make fills the fields in a fixed order because later labels reuse earlier
 * ones: name, originLabel and pidText form accessibleLabel, which in turn forms killTileLabel.
 * metaLine and tooltipText gather their parts in a vector and join them at the end, so an absent
 * part leaves no stray separator.
 */
#include "Havlorn/Model/GhostRowModel.h"

#include "Havlorn/Model/KitTexts.h"
#include "HavlornCore/ghosts/GhostClassifier.h"
#include "HavlornLogic/foundation/SecretMasker.h"
#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/widget-feed/ByteCountFormatter.h"

#include <limits>

namespace havlorn {

Timestamp startDate(const ProcessRecord& record) {
    const auto us = record.identity.startTime;
    // The start time is unsigned. A value above the int64 maximum is pinned to that maximum, since
    // a plain cast would turn it negative and put the start before 1970.
    const auto clamped = us > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                             ? std::numeric_limits<std::int64_t>::max()
                             : static_cast<std::int64_t>(us);
    return Timestamp::fromMicrosSince1970(clamped);
}

std::string portsText(const std::vector<std::uint16_t>& ports, std::string_view separator) {
    std::vector<std::string> parts;
    for (auto port : ports)
        parts.push_back(std::string(":").append(std::to_string(port)));
    return text::joined(parts, separator);
}

std::string GhostRowModel::maskedCommandText(const ProcessRecord& root) {
    // Without an argv the name stands in as the only word. Masking gets the separate words, before
    // the join removes the boundaries between arguments.
    const std::vector<std::string> words = root.argv ? *root.argv : std::vector<std::string>{root.name};
    return text::joined(SecretMasker::mask(words), " ");
}

std::string GhostRowModel::metaLine(const Ghost& ghost, Timestamp now) {
    std::vector<std::string> parts{elapsedText(startDate(ghost.root), now)};
    // A footprint of 0 is left out instead of being shown as a size.
    if (ghost.footprint > 0) parts.push_back(ByteCountFormatter::memoryString(ghost.footprint));
    if (!ghost.ports.empty()) parts.push_back(portsText(ghost.ports));
    if (ghost.repo && ghost.repo->info())
        parts.push_back(text::terminalSafe(ghost.repo->info()->displayName()));
    return text::joined(parts, " \u00B7 ");
}

std::string GhostRowModel::tooltipText(const Ghost& ghost) {
    std::vector<std::string> lines{"PID " + std::to_string(ghost.root.pid()) + ", PPID " +
                                   std::to_string(ghost.root.ppid)};
    lines.push_back(text::terminalSafe(maskedCommandText(ghost.root)));
    if (!ghost.chainAtBirth.empty())
        lines.push_back("Started by: " + text::terminalSafe(text::joined(ghost.chainAtBirth, " < ")));
    // Other origin kinds add no line here.
    if (ghost.origin.kind() == Origin::Kind::exact)
        lines.push_back("Session PID " + std::to_string(ghost.origin.session().pid));
    else if (ghost.origin.kind() == Origin::Kind::likely)
        lines.push_back("Likely, from the " + ghost.origin.reason());
    if (ghost.members.size() >= 2)
        lines.push_back(std::to_string(ghost.members.size()) + " processes in this tree");
    if (!ghost.ports.empty()) lines.push_back("Ports: " + portsText(ghost.ports, ", "));
    return text::joined(lines, "\n");
}

GhostRowModel GhostRowModel::make(const Ghost& ghost, bool selected, bool hovering, bool killing,
                                  Timestamp now) {
    GhostRowModel m;
    m.name = text::terminalSafe(GhostClassifier::summary(ghost.root));
    m.originLabel = ghost.origin.label();
    m.meta = metaLine(ghost, now);
    m.tooltip = tooltipText(ghost);
    m.pidText = std::to_string(ghost.root.pid());
    m.accessibleLabel = m.name + ", " + m.originLabel + ", PID " + m.pidText;
    m.killTileLabel = "Kill " + m.accessibleLabel;
    m.killTileId = "killGhost-" + m.pidText;
    // A running kill outranks hover and selection, so the spinner replaces the kill tile until
    // `killing` is false again.
    m.trailing = killing ? Trailing::spinner : (hovering || selected) ? Trailing::killTile : Trailing::none;
    m.maskedCommand = maskedCommandText(ghost.root);
    m.protectCommand = ghost.root.commandLine();
    m.revealPath = ghost.root.cwd;
    m.selected = selected;
    m.menu = {
        {MenuAction::kill, "Kill"},
        {MenuAction::forceKill, "Kill now with SIGKILL"},
        {MenuAction::protect, "Protect"},
        {std::nullopt, {}},
        {MenuAction::copyCommand, "Copy command"},
        {MenuAction::copyPID, "Copy PID"},
    };
    // The reveal entry needs a working directory to open; without one the menu ends at "Copy PID".
    if (m.revealPath) m.menu.push_back({MenuAction::reveal, "Show in File Manager"});
    return m;
}

} // namespace havlorn
