// The time ranges offered for vitals history charts with their titles, and
// how many days of vitals history are kept. The system monitor asks keepDays
// with the stored "history.keepDays"; the settings offer keepChoices.
// Thread-safe: constants and pure functions.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace havlorn::HistoryPolicy {

inline constexpr std::array<double, 7> rangesHours = {1, 6, 12, 24, 168, 720, 8760};
inline constexpr std::array<int, 4> keepChoices = {30, 90, 180, 365};

// "1 Hour", "7 Days", "30 Days", "1 Year", else "<whole hours> Hours".
std::string title(double hours);
// The choice when it is one of keepChoices, else 365.
int keepDays(std::optional<int> chosen);

} // namespace havlorn::HistoryPolicy
