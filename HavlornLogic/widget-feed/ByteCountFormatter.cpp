#include "HavlornLogic/widget-feed/ByteCountFormatter.h"

#include "HavlornLogic/foundation/Text.h"

#include <array>
#include <cstddef>
#include <limits>
#include <string_view>

namespace havlorn::ByteCountFormatter {
namespace {

struct Unit {
    std::string_view name;
    int decimals;
};
constexpr std::array<Unit, 6> kUnits = {Unit{"KB", 0}, Unit{"MB", 1}, Unit{"GB", 2},
                                        Unit{"TB", 2}, Unit{"PB", 2}, Unit{"EB", 2}};

std::string dropTrailingZeros(std::string number) {
    if (number.find('.') == std::string::npos) return number;
    while (number.back() == '0')
        number.pop_back();
    if (number.back() == '.') number.pop_back();
    return number;
}

} // namespace

std::string memoryString(std::uint64_t bytes) {
    constexpr auto cap = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (bytes > cap) bytes = cap;
    if (bytes == 0) return "Zero KB";
    if (bytes == 1) return "1 byte";
    if (bytes < 1024) return text::formatUInt(bytes) + " bytes";

    std::size_t unit = 0;
    double value = static_cast<double>(bytes) / 1024.0;
    while (unit + 1 < kUnits.size() && value >= 1024.0) {
        value /= 1024.0;
        ++unit;
    }
    std::string number = text::formatFixed(value, kUnits[unit].decimals);
    // Rounding may reach 1024 of a unit ("1024 KB"): say it in the next one.
    // The value was below 1024, so only "1024" or "1024.0…" can come of it.
    const bool roundedUp = number.compare(0, 4, "1024") == 0 && (number.size() == 4 || number[4] == '.');
    if (unit + 1 < kUnits.size() && roundedUp) {
        ++unit;
        number = text::formatFixed(value / 1024.0, kUnits[unit].decimals);
    }
    return dropTrailingZeros(number) + " " + std::string(kUnits[unit].name);
}

} // namespace havlorn::ByteCountFormatter
