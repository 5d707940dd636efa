// The two things the privileged helper does to the system: turn sleep off
// (take a root-held logind block inhibitor on lid switch handling and sleep)
// and turn it back on (close that inhibitor). HelperRevertPolicy answers with
// one of them and the helper carries it out. The names are the contract's.
// Thread-safe: constants and pure functions.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace havlorn {

enum class PmsetCommand { disableSleep, restoreSleep };

namespace pmsetCommand {
inline constexpr std::array<PmsetCommand, 2> allCases{PmsetCommand::disableSleep, PmsetCommand::restoreSleep};

// The inhibitor that stands for "sleep disabled": what, who and mode of
// logind's Inhibit call.
inline constexpr std::string_view inhibitWhat = "sleep:handle-lid-switch";
inline constexpr std::string_view inhibitWho = "Havlorn";
inline constexpr std::string_view inhibitMode = "block";
inline constexpr std::string_view inhibitWhy =
    "Keeping the machine awake with the lid closed while agents work";

// true gives disableSleep, false restoreSleep.
inline PmsetCommand fromSleepDisabled(bool sleepDisabled) {
    return sleepDisabled ? PmsetCommand::disableSleep : PmsetCommand::restoreSleep;
}
std::string rawValue(PmsetCommand command); // "disableSleep", "restoreSleep"
std::optional<PmsetCommand> fromRawValue(std::string_view text);
} // namespace pmsetCommand

} // namespace havlorn
