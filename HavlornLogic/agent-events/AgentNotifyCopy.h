// Every text of the agent notifications: titles and bodies for an approval
// request, a finished turn, a waiting agent, the idle guess and an ended
// session, plus the short duration text. English and fixed. The application
// picks the pair that matches what the notifier returned.
// Thread-safe: pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace havlorn::AgentNotifyCopy {

// Label of the clean-up rule that acts when an agent session has finished.
inline constexpr std::string_view cleanUpRule = "Session finished";

std::string approvalTitle(std::string_view agent); // "<agent> needs your approval"
std::string finishedTitle(std::string_view agent); // "<agent> finished"
std::string waitingTitle(std::string_view agent);  // "<agent> is waiting for you"
std::string guessTitle(std::string_view agent);    // "<agent> looks done (a guess)"

// Bodies read "<project> · <text>", or the text alone without a project.
// `waited`, `open`, `quietFor` and `ran` are seconds.
std::string approvalBody(const std::optional<std::string>& project, const std::optional<std::string>& message,
                         double waited);
std::string turnBody(const std::optional<std::string>& project, std::optional<double> open);
std::string waitingBody(const std::optional<std::string>& project, const std::optional<std::string>& message);
std::string guessBody(const std::optional<std::string>& project, double quietFor);
std::string endedBody(const std::optional<std::string>& project, double ran, std::int64_t leftovers,
                      std::uint64_t leftoverBytes);

// Events that found the inbox full and were not kept:
// "Agent notifications were lost", "3 agent events came while Havlorn's inbox
// was full and were not kept."
std::string lostTitle();
std::string lostBody(std::uint64_t count);

// Seconds rounded to whole minutes (halves away from zero): "under a minute",
// "59 min", "2 h", "1 h 31 min"; no upper unit.
std::string duration(double seconds);
// Process memory as the application's rows and toasts write it (memory style,
// units of 1,024), so a session's leftovers read as their ghost rows do.
std::string bytes(std::uint64_t count);

} // namespace havlorn::AgentNotifyCopy
