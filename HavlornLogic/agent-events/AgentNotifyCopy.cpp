/*
 * Builds the titles and bodies of agent notifications by joining strings, and keeps no state
 * between calls. Each body function composes its own sentence first and hands it to joined, which
 * puts the project in front when there is one. Times go through duration and leftover memory
 * through bytes, so a change to either shows in the bodies that use it.
 */
#include "HavlornLogic/agent-events/AgentNotifyCopy.h"

#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/widget-feed/ByteCountFormatter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace havlorn::AgentNotifyCopy {

namespace {

// `own` is taken by value so callers can move their text in and get it back without a copy when
// there is no project.
std::string joined(const std::optional<std::string>& project, std::string own) {
    if (!project) return own;
    return *project + " \u00B7 " + own;
}

// Keeps a message that already ends in a full stop from getting a second one: "Done" and "Done."
// both give "Done.". The empty test has to come first, because back() on an empty string is
// undefined.
std::string withFullStop(const std::string& message) {
    if (!message.empty() && message.back() == '.') return message;
    return message + ".";
}

} // namespace

std::string approvalTitle(std::string_view agent) { return std::string(agent) + " needs your approval"; }
std::string finishedTitle(std::string_view agent) { return std::string(agent) + " finished"; }
std::string waitingTitle(std::string_view agent) { return std::string(agent) + " is waiting for you"; }
std::string guessTitle(std::string_view agent) { return std::string(agent) + " looks done (a guess)"; }

std::string approvalBody(const std::optional<std::string>& project, const std::optional<std::string>& message,
                         double waited) {
    // An empty message counts as a missing one here. "Run make" after 90 seconds gives "Run make.
    // Waiting 2 min.", since 1.5 minutes round up.
    std::string own =
        message && !message->empty() ? withFullStop(*message) : std::string("Waiting on a prompt.");
    own += " Waiting " + duration(waited) + ".";
    return joined(project, std::move(own));
}

std::string turnBody(const std::optional<std::string>& project, std::optional<double> open) {
    std::string own = "Your turn.";
    // A missing time drops the sentence, while a time of 0 still prints "Session open under a
    // minute.".
    if (open) own += " Session open " + duration(*open) + ".";
    return joined(project, std::move(own));
}

std::string waitingBody(const std::optional<std::string>& project,
                        const std::optional<std::string>& message) {
    return joined(project, message ? withFullStop(*message) : std::string("Waiting for your input."));
}

std::string guessBody(const std::optional<std::string>& project, double quietFor) {
    return joined(project,
                  "Quiet for " + duration(quietFor) +
                      ", so it may be finished or waiting on you. Install hooks for an exact alert.");
}

std::string endedBody(const std::optional<std::string>& project, double ran, std::int64_t leftovers,
                      std::uint64_t leftoverBytes) {
    std::string own = duration(ran);
    // Zero or negative counts take the else branch, where leftoverBytes is ignored: 5,400 seconds
    // with no leftovers give "1 h 30 min, nothing left behind.".
    if (leftovers > 0) {
        own += ", " + text::counted(leftovers, "process", "processes") + " left behind";
        if (leftoverBytes != 0) own += " (" + bytes(leftoverBytes) + ")";
    } else {
        own += ", nothing left behind";
    }
    return joined(project, own + ".");
}

std::string duration(double seconds) {
    // 30 seconds already read "1 min", while 29 read "under a minute".
    const double rounded = std::round(seconds / 60.0); // halves away from zero
    // NaN and anything under one minute read the same; huge values saturate
    // rather than overflow the conversion.
    if (!(rounded >= 1)) return "under a minute";
    // The limit lies just below the largest int64 (about 9.22e18), so the cast only sees values
    // that fit.
    const std::int64_t minutes =
        rounded >= 9.2e18 ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(rounded);
    if (minutes < 60) return text::formatInt(minutes) + " min";
    // 5,430 seconds are 90.5 minutes, rounded to 91, which splits into 1 h and 31 min.
    const std::int64_t hours = minutes / 60;
    const std::int64_t rest = minutes % 60;
    if (rest == 0) return text::formatInt(hours) + " h";
    return text::formatInt(hours) + " h " + text::formatInt(rest) + " min";
}

std::string lostTitle() { return "Agent notifications were lost"; }

std::string lostBody(std::uint64_t count) {
    if (count == 1) return "1 agent event came while Havlorn's inbox was full and was not kept.";
    // Capped before the cast, because a count above INT64_MAX would otherwise turn negative. A
    // count of 0 also takes this plural form.
    return text::formatInt(static_cast<std::int64_t>(std::min<std::uint64_t>(count, INT64_MAX))) +
           " agent events came while Havlorn's inbox was full and were not kept.";
}

std::string bytes(std::uint64_t count) { return ByteCountFormatter::memoryString(count); }

} // namespace havlorn::AgentNotifyCopy
