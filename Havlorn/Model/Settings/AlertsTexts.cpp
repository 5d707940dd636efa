/*
 * Words the rule values and limits of a settings pane, and converts memory limits between bytes
 * and the units its stepper uses. The functions hold no state and change no setting; even the
 * allow-list edit returns a new list. Most plain numbers pass through StepperModel::wholeText,
 * while durations and byte rates use helpers shared with other texts.
 */
#include "Havlorn/Model/Settings/AlertsTexts.h"

#include "HavlornCore/control/AgentToolText.h"
#include "HavlornCore/integrations/CodexNotifyInstaller.h"
#include "HavlornLogic/agent-events/AgentNotifyCopy.h"

#include <algorithm>
#include <cmath>

namespace havlorn::AlertsTexts {

std::string finishedCaption(const AgentNotifyRules& rules) {
    return "After the root process exits or goes idle " + AgentNotifyCopy::duration(rules.idleAfter);
}

std::string approvalCaption(const AgentNotifyRules& rules) {
    // Written as a negated comparison so that NaN, like zero and negatives, gets the caption
    // without seconds.
    if (!(rules.approvalDelay > 0)) return "Agent waiting on a prompt";
    return "Agent waiting on a prompt for " + StepperModel::wholeText(rules.approvalDelay) + " s";
}

std::string guessCaption(const AgentNotifyRules& rules) {
    return "A session that was busy and has been quiet for " + AgentNotifyCopy::duration(rules.idleAfter) +
           " \"looks done\". It is a guess and the alert says so.";
}

std::string approvalChoiceText(double seconds) {
    return seconds == 0 ? "No wait" : StepperModel::wholeText(seconds) + " s";
}

std::string awayCaption(bool frontmostKnowable, bool waylandSession) {
    return frontmostKnowable || !waylandSession
               ? "Skip if the terminal is frontmost"
               : "On Wayland Havlorn can't tell which window is in front, so this switch holds nothing back.";
}

bool frontmostKnowable(bool frontmostKnown, bool anyWindowKnown) { return frontmostKnown || anyWindowKnown; }

double memoryUnits(std::uint64_t bytes) { return static_cast<double>(bytes) / gibibyte; }

std::uint64_t memoryBytes(double units) {
    const double bytes = units * gibibyte;
    // The negated test also catches NaN. Converting NaN or an out-of-range double to an integer is
    // undefined, so both ends are handled before the cast.
    if (!(bytes > 0)) return 0;
    // As a double this literal rounds up to 2^64, so whatever passes is below it and fits. 4 units
    // give 4294967296 bytes.
    if (bytes >= 18446744073709551615.0) return UINT64_MAX;
    return static_cast<std::uint64_t>(bytes);
}

std::string cpuLimitText(double percent) { return "CPU above " + StepperModel::wholeText(percent) + "%"; }

std::string memoryLimitText(std::uint64_t bytes) {
    return "Memory above " + StepperModel::wholeText(memoryUnits(bytes)) + " GB";
}

std::string energyLine(bool hasBattery) {
    return hasBattery
               ? "Energy: in the top 3 of your processes with a High battery impact (estimated from CPU "
                 "time)"
               : "Energy: in the top 3 of your processes with High energy use (estimated from CPU time)";
}

std::vector<std::string> withoutAllowRule(std::vector<std::string> rules, const std::string& pattern) {
    // remove only shifts the kept entries forward; erase then drops the leftover tail. Without a
    // match the list comes back unchanged.
    rules.erase(std::remove(rules.begin(), rules.end(), pattern), rules.end());
    return rules;
}

std::string thresholdText(std::uint64_t bytesPerMinute) {
    return AgentToolText::byteText(static_cast<double>(bytesPerMinute)) + "/min";
}

std::string stormLimitText(double children) {
    return "More than " + StepperModel::wholeText(children) + " children, 3 readings in a row";
}

std::string hookInstalledMessage(std::string_view file) {
    return "Hooks installed. A backup of " + std::string(file) + " is next to it.";
}

std::string removalMessage(HookInstaller::RemovalResult result) {
    // Only removedEntryOnly gets the first text; any other result reads as a full restore.
    return result == HookInstaller::RemovalResult::removedEntryOnly
               ? "Removed Havlorn's lines. Your backup is kept."
               : "Uninstalled. Your file is back as it was.";
}

std::string hookErrorText(const std::exception& error) {
    // The pointer form of dynamic_cast gives null on a mismatch instead of throwing, so each
    // installer's error type is tried in turn before the general what() text.
    if (const auto* hook = dynamic_cast<const HookInstaller::HookError*>(&error)) return hook->message();
    if (const auto* codex = dynamic_cast<const CodexNotifyInstaller::InstallError*>(&error))
        return codex->message();
    return std::string("Couldn't change the file: ") + error.what();
}

} // namespace havlorn::AlertsTexts
