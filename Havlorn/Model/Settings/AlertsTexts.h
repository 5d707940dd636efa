// The words and numbers of the Alerts settings pane: agent-notification
// captions and choices, the hog limits (memory in units of 2^30 bytes), the
// disk-write and storm labels, and the outcome lines of an agent hook row.
// Thread-safe: pure functions.
#pragma once

#include "Havlorn/Model/Settings/StepperModel.h"

#include "HavlornCore/integrations/HookInstaller.h"
#include "HavlornLogic/agent-events/AgentNotifyRules.h"

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn::AlertsTexts {

// ---- agent notifications
std::string finishedCaption(const AgentNotifyRules& rules);
std::string approvalCaption(const AgentNotifyRules& rules);
std::string guessCaption(const AgentNotifyRules& rules);
// "No wait" for 0, else "15 s".
std::string approvalChoiceText(double seconds);
// The caption of "Only when I'm away from the terminal": while no frontmost
// window can be known on a Wayland session the switch holds nothing back, and
// says so. X11 without a window manager knows none either, but it is no Wayland.
std::string awayCaption(bool frontmostKnowable, bool waylandSession);
// Something of the desktop's windows is known: a frontmost pid or any window.
bool frontmostKnowable(bool frontmostKnown, bool anyWindowKnown);

// ---- hog alerts
inline constexpr double gibibyte = 1073741824.0;
inline constexpr StepperModel hogCPURange{50, 800, 50};
inline constexpr StepperModel hogMemoryRange{1, 64, 1};
double memoryUnits(std::uint64_t bytes);
// Units back to bytes; NaN and negatives give 0, the top saturates.
std::uint64_t memoryBytes(double units);
std::string cpuLimitText(double percent);         // "CPU above 150%"
std::string memoryLimitText(std::uint64_t bytes); // "Memory above 4 GB"
std::string energyLine(bool hasBattery);
// Every entry equal to `pattern` goes; the rest keep their order.
std::vector<std::string> withoutAllowRule(std::vector<std::string> rules, const std::string& pattern);

// ---- disk writes, storms
std::string thresholdText(std::uint64_t bytesPerMinute); // "500 MB/min"
inline constexpr StepperModel stormRange{50, 5000, 50};
std::string stormLimitText(double children); // "More than 200 children, 3 readings in a row"

// ---- an agent hook row
std::string hookInstalledMessage(std::string_view file);
std::string removalMessage(HookInstaller::RemovalResult result);
// The installers' own message when they have one, else "Couldn't change the file: " + what().
std::string hookErrorText(const std::exception& error);

} // namespace havlorn::AlertsTexts
