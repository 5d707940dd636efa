/*
 * Builds the English for a keep-awake status by switching on its kind and reading the payload that
 * belongs to that kind. Where agent names are shown they are reduced to distinct ones first, but
 * the closing condition in detail() counts the raw list, since that holds one entry per session.
 * The functions keep no state, so a text depends on its arguments alone.
 */
#include "HavlornLogic/keep-awake/KeepAwakeCopy.h"

#include "HavlornLogic/foundation/Text.h"

#include <algorithm>

namespace havlorn::KeepAwakeCopy {

namespace {
std::string number(std::int64_t n) { return std::to_string(n); } // to_string of integers is locale-free
} // namespace

std::string list(const std::vector<std::string>& names) { return text::listed(names); }

// Each name is searched for in the output built so far, which keeps the order that sorting would
// lose: A, B, A gives A, B.
std::vector<std::string> unique(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const auto& name : names)
        if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
    return out;
}

namespace {
// The verb agrees with the names shown: two sessions of one agent read
// "Codex works".
std::string agentsWork(const std::vector<std::string>& agents) {
    // The verb must come from the reduced list: A, A becomes A, size 1, "A works", while A, B
    // gives "A and B work".
    const auto names = unique(agents);
    return list(names) + (names.size() == 1 ? " works" : " work");
}
} // namespace

std::string title(const KeepAwakeStatus& status) {
    using Kind = KeepAwakeStatus::Kind;
    switch (status.kind) {
    case Kind::holding:
        return "Awake for " + list(unique(status.agents));
    case Kind::releasedBattery:
        return "Let go at " + number(status.percent) + "% battery";
    case Kind::releasedThermal: {
        std::string label = thermal::label(status.level);
        // Lowers ASCII letters by arithmetic, so the locale has no say: 'S' is 83 - 65 + 97 = 115,
        // 's'. "Serious" then fits the middle of the sentence.
        std::transform(label.begin(), label.end(), label.begin(), [](unsigned char c) {
            return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        });
        return "Let go, the computer is " + label;
    }
    case Kind::off:
        return "Keep awake is off";
    case Kind::waiting:
        return "Ready, no agent is working";
    case Kind::failed:
        return "Can't keep the computer awake";
    }
    return {};
}

std::string detail(const KeepAwakeStatus& status, const KeepAwakeRules& rules) {
    using Kind = KeepAwakeStatus::Kind;
    // Shared by the holding and waiting texts, which tell what would happen under the current
    // rules. A battery release quotes status.floor instead, the floor that decision was made with.
    const std::string limits = "at " + number(rules.batteryFloor) + "% battery or if the computer gets hot";
    switch (status.kind) {
    case Kind::holding: {
        // Sessions, duplicates included: two sessions of one agent give "both sessions finish",
        // three give "all 3 sessions finish".
        const auto n = status.agents.size();
        const std::string finish = n == 1 ? "the session finishes"
                                   : n == 2
                                       ? "both sessions finish"
                                       : "all " + number(static_cast<std::int64_t>(n)) + " sessions finish";
        return "Display can sleep. Lets go when " + finish + ", " + limits + ".";
    }
    case Kind::releasedBattery:
        return "Below the " + number(status.floor) +
               "% floor, so your computer can sleep. Plug in to keep it awake again.";
    case Kind::releasedThermal:
        return "Your computer can sleep to cool down. Havlorn holds it again when it cools.";
    case Kind::off:
        return "Turn it on to keep the computer from idle sleep while any AI agent you run is working.";
    case Kind::waiting:
        return "Havlorn holds the computer awake when an agent session starts working, and lets go " +
               limits + ".";
    case Kind::failed: {
        // An empty answer drops the parentheses too, so the sentence never shows " ()".
        const std::string why = status.problem.empty() ? "" : " (" + status.problem + ")";
        return "The system refused Havlorn's sleep inhibitor" + why + ", so the computer may sleep while " +
               agentsWork(status.agents) + ". Havlorn tries again at every check.";
    }
    }
    return {};
}

std::string assertionReason(const std::vector<std::string>& agents) {
    return "Havlorn: keeping awake while " + agentsWork(agents);
}

} // namespace havlorn::KeepAwakeCopy
