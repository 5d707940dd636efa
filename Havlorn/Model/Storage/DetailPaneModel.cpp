/*
 * Gathers everything the inspector shows for one disk item into ready-made texts and flags.
 * DetailPaneModel::of goes from the header through the reasons and the command to the list of
 * facts, and adds the settings hint for one rule only. Names and paths are escaped for display,
 * while the settings folder is kept as a plain path. The text for the setting itself comes from
 * reading, called separately once the value has been looked up.
 */
#include "Havlorn/Model/Storage/DetailPaneModel.h"

#include "Havlorn/Model/DateTexts.h"
#include "Havlorn/Model/Storage/CommandPreview.h"
#include "Havlorn/Model/Storage/StoragePalette.h"
#include "HavlornCore/cleanup/ClaudeSettings.h"
#include "HavlornCore/disk/DiskItemCommand.h"
#include "HavlornCore/disk/DiskSize.h"
#include "HavlornCore/disk/HomePath.h"
#include "HavlornLogic/foundation/Text.h"

#include <QLocale>

namespace havlorn {

namespace {

// Works on the text alone and does not touch the disk: "/a/b" gives "/a", "/a" gives "/", and a
// path without a slash gives an empty string.
std::string parentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

std::string DetailPaneModel::sizeText(const DiskItem& item) {
    std::string text =
        DiskSize::text(item.bytes) + " on disk, " + DiskSize::text(item.uniqueBytes) + " unique";
    if (const std::uint64_t shared = item.sharedBytes(); shared > 0)
        text += ", " + DiskSize::text(shared) + " shared";
    return text;
}

std::string DetailPaneModel::reading(std::optional<std::int64_t> days) {
    // Only a missing value counts as not set; a stored 0 is reported as a reading like any other
    // number.
    if (!days)
        return "Not set (Claude Code's default is " + std::to_string(ClaudeSettings::defaultDays) + " days)";
    return "Now: " + text::counted(*days, "day");
}

std::string DetailReason::symbol(Kind kind) {
    switch (kind) {
    case Kind::reason:
        return "checkmark.circle.fill";
    case Kind::unverified:
        return "questionmark.circle";
    case Kind::blocked:
        return "hand.raised.fill";
    }
    return "checkmark.circle.fill";
}

DetailPaneModel DetailPaneModel::of(const DiskItem& item, const std::string& home) {
    DetailPaneModel m;
    m.label = item.label;
    m.symbol = StoragePalette::symbolName(item);
    m.tint = StoragePalette::color(item.category);
    m.capsule = StoragePalette::capsuleText(item.safety);
    m.categoryTitle = std::string(title(item.category));
    m.figure = DiskSize::text(item.uniqueBytes);
    m.spokenHeader = m.label + ", " + std::string(title(item.safety)) + ", " + m.categoryTitle + ", " +
                     DiskSize::spoken(item.uniqueBytes) + ", " + figureCaption;
    m.onDisk = item.path.starts_with('/');
    // File names are shown escaped: a name may hold a line break or a control.
    m.path = item.path.starts_with("docker://") ? "Docker engine"
                                                : text::terminalSafe(HomePath::display(item.path, home));
    m.ifRemoved = item.ifRemoved;
    // A missing verification does not open this section by itself; it is added only beside a
    // reason or a block. The Rule fact below mentions it in either case.
    if (!item.reasons.empty() || item.blocked) {
        for (const std::string& reason : item.reasons)
            m.reasons.push_back({DetailReason::Kind::reason, reason});
        if (!item.verified) m.reasons.push_back({DetailReason::Kind::unverified, unverifiedText});
        if (item.blocked) m.reasons.push_back({DetailReason::Kind::blocked, "Blocked: " + *item.blocked});
    }
    m.commandHeading = item.clean.kind == CleanAction::Kind::trash ? "Action" : "Command";
    // Taken from the argument list and not from the heading, so it is true exactly when
    // commandPreview builds a command line.
    m.isCommand = commandArgv(item).has_value();
    m.preview = text::terminalSafe(commandPreview(item, home));
    m.note = item.clean.note;
    // An unset value means the step is not tied to a terminal.
    m.terminalOnly = item.clean.terminalOnly.value_or(false);
    m.actionable = item.isActionable();

    m.facts.emplace_back("Tool", item.tool);
    m.facts.emplace_back("Size", sizeText(item));
    // A count of 0 leaves the row out, just as the optional facts below are left out when they
    // have no value.
    if (item.fileCount > 0)
        m.facts.emplace_back("Files",
                             QLocale().toString(static_cast<qlonglong>(item.fileCount)).toStdString());
    if (item.modified)
        m.facts.emplace_back("Last modified", DateTexts::abbreviatedDateTime(*item.modified).toStdString());
    if (item.projectPath)
        m.facts.emplace_back("Project", text::terminalSafe(HomePath::display(*item.projectPath, home)));
    if (item.mainRepoPath)
        m.facts.emplace_back("Repo", text::terminalSafe(HomePath::display(*item.mainRepoPath, home)));
    m.facts.emplace_back("Rule", item.ruleID + (item.verified ? "" : " (not verified yet)"));

    // For "/home/me/.claude/projects/x" the two steps up give "/home/me/.claude", and the hint
    // names settings.json in that folder. For other rules configDir stays empty and chatHint
    // unset.
    if (item.ruleID == chatRule) {
        // The chats lie two levels below the agent's folder (its projects folder, then one per project).
        m.configDir = parentOf(parentOf(item.path));
        m.chatHint = "Add this to " +
                     text::terminalSafe(HomePath::display(m.configDir + "/settings.json", home)) + ":";
    }
    return m;
}

} // namespace havlorn
