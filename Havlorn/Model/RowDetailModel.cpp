/*
 * Turns facts about a process tree and an optional usage sample into the texts of a detail panel.
 * A ghost's facts come from ghostFacts; make then fills the figures, joins the identity line and
 * reuses both for the spoken label.
 */
#include "Havlorn/Model/RowDetailModel.h"

#include "Havlorn/Model/GhostRowModel.h"
#include "Havlorn/Model/KitTexts.h"
#include "Havlorn/Model/PopoverTexts.h"
#include "HavlornLogic/widget-feed/ByteCountFormatter.h"

#include <cctype>

namespace havlorn {

RowDetailModel::Facts RowDetailModel::ghostFacts(const Ghost& ghost) {
    Facts facts;
    facts.pid = ghost.root.pid();
    facts.ppid = ghost.root.ppid;
    facts.ports = ghost.ports;
    facts.startDate = startDate(ghost.root);
    facts.origin = ghost.origin.label();
    // The count comes from the member list, so the identity line mentions processes only from two
    // members up.
    facts.processCount = static_cast<std::int64_t>(ghost.members.size());
    return facts;
}

RowDetailModel RowDetailModel::make(const Facts& facts, const std::optional<TreeUsage>& usage,
                                    bool hasBattery, Timestamp now) {
    RowDetailModel m;
    m.cpu.label = "CPU";
    m.memory.label = "Memory";
    m.energy.label = hasBattery ? "Battery impact" : "Energy";
    // Kept without the sign because the visible figure uses "%" while the spoken label says
    // "percent".
    std::string cpuWhole;
    if (usage) {
        cpuWhole = std::to_string(roundedWhole(usage->cpuPercent));
        m.cpu.value = cpuWhole + "%";
        m.memory.value = ByteCountFormatter::memoryString(usage->footprint);
        m.energy.value = std::string(rawValue(usage->impact));
    }

    std::vector<std::string> parts{"PID " + std::to_string(facts.pid)};
    if (facts.ppid) parts.push_back("PPID " + std::to_string(*facts.ppid));
    if (!facts.ports.empty()) parts.push_back("Ports " + portsText(facts.ports));
    if (facts.startDate) parts.push_back("Age " + elapsedText(*facts.startDate, now));
    if (facts.processCount > 1) parts.push_back(std::to_string(facts.processCount) + " processes");
    if (facts.origin) parts.push_back("Origin: " + *facts.origin);
    // The separator goes only between parts, so skipped facts leave no gap: "PID 412 · PPID 1 · 3
    // processes".
    for (const auto& part : parts) {
        if (!m.identity.empty()) m.identity += " \u00B7 ";
        m.identity += part;
    }

    // The three values are set exactly when there is a sample, which is what makes dereferencing
    // them below valid.
    if (!usage) {
        m.accessibleLabel = "Measuring, " + m.identity;
    } else {
        std::string energyLabel = m.energy.label;
        // The cast to unsigned char is needed because std::tolower is undefined for negative
        // values other than EOF.
        for (auto& c : energyLabel)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        m.accessibleLabel = "CPU " + cpuWhole + " percent, memory " + *m.memory.value + ", " + energyLabel +
                            " " + *m.energy.value + ", " + m.identity;
    }
    return m;
}

} // namespace havlorn
